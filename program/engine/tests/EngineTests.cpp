// The settings file, the working folders, the cache names, the cut-offs, ToMultiByte and the WAV
// writer, against the byte layouts and examples they must produce.
#include "program/engine/tests/TestSupport.h"

#include "program/engine/Generation.h"
#include "platform/sys/Sys.h"

#include "platform/afx/Archive.h"
#include "platform/afx/File.h"

#include <array>
#include <cmath>
#include <limits>

using namespace enginetest;

namespace {

constexpr UINT kNoIcon = MB_ICONWARNING;  // what a box that asks for no icon shows
const std::wstring kError = L"エラー発生";

using Record = std::array<std::int32_t, 17>;  // format number, then the sixteen fields in file order
constexpr Record kDefaults = {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 3, 5, 0, 10};

// The settings file as the layout table describes it, built independently of the archive.
Bytes SettingsFile(const Record& values, bool wideTag = true, const char* tag = "Tessivandrel", std::size_t count = 17)
{
    Bytes b;
    const std::size_t n = std::strlen(tag);
    if (wideTag) {
        b = {0xFF, 0xFE, 0xFF, static_cast<unsigned char>(n)};
        for (std::size_t i = 0; i < n; ++i)
            PutLe(b, static_cast<unsigned char>(tag[i]), 2);
    } else {
        b = {static_cast<unsigned char>(n)};
        PutText(b, tag);
    }
    for (std::size_t i = 0; i < count; ++i)
        PutLe(b, static_cast<std::uint32_t>(values[i]), 4);
    return b;
}

Record Fields(const CMain& m)
{
    return {m.m_nFileVersion, m.m_nSource, m.m_nBand[0], m.m_nBand[1], m.m_nBand[2], m.m_nBand[3],
            m.m_nBand[4], m.m_nBand[5], m.m_nBand[6], m.m_nBand[7], m.m_nBand[8], m.m_nBand[9],
            m.m_nPlayMode, m.m_nBurstOnSec, m.m_nBurstOffSec, m.m_nLevelDb, m.m_nPlayMinutes};
}

void SetFields(CMain& m, const Record& r)
{
    m.m_nSource = r[1];
    for (int i = 0; i < 10; ++i)
        m.m_nBand[i] = r[2 + i];
    m.m_nPlayMode = r[12];
    m.m_nBurstOnSec = r[13];
    m.m_nBurstOffSec = r[14];
    m.m_nLevelDb = r[15];
    m.m_nPlayMinutes = r[16];
}

// As the main window saves and loads: a file, an archive with a 4096-byte buffer, Serialize.
void Store(CMain& m, const fs::path& p)
{
    CFile f;
    ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
    CArchive ar(&f, CArchive::store, 4096);
    m.Serialize(ar);
    ar.Close();
    ASSERT_TRUE(f.Close());
}

void Load(CMain& m, const fs::path& p)
{
    CFile f;
    ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeRead));
    CArchive ar(&f, CArchive::load, 4096);
    m.Serialize(ar);
    ar.Close();
    f.Close();
}

// Values unlike the defaults, so that "unchanged" and "read" can be told apart.
constexpr Record kOther = {1, 2, -1, -1, 0, 0, 0, -1, -1, -1, -1, -1, 1, 7, 9, -30, 360};

} // namespace

using Settings = EngineFixture;

TEST_F(Settings, DefaultsAreStoredByteForByte)
{
    CMain m;
    EXPECT_EQ(Fields(m), kDefaults);
    EXPECT_EQ(m.m_dSampleRate, 44100.0);
    const fs::path p = Dir() / "Tessivandrel.dat";
    Store(m, p);
    const Bytes got = ReadAll(p);
    ASSERT_EQ(got.size(), 96u);
    EXPECT_EQ(got, SettingsFile(kDefaults));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), (Bytes{0xFF, 0xFE, 0xFF, 0x0C, 'T', 0}));
    EXPECT_TRUE(m_boxes.Take().empty());
}

TEST_F(Settings, UnselectedBandsAndNegativeLevelsRoundTrip)
{
    CMain saved;
    SetFields(saved, kOther);
    saved.m_nLevelDb = -10;
    const fs::path p = Dir() / "Tessivandrel.dat";
    Store(saved, p);
    const Bytes got = ReadAll(p);
    ASSERT_EQ(got.size(), 96u);
    EXPECT_EQ(Bytes(got.begin() + 88, got.begin() + 92), (Bytes{0xF6, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(got.begin() + 36, got.begin() + 40), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    CMain loaded;
    Load(loaded, p);
    EXPECT_EQ(Fields(loaded), Fields(saved));
    EXPECT_TRUE(m_boxes.Take().empty());
}

TEST_F(Settings, AcceptedFiles)
{
    struct Case { const char* what; Bytes file; Record expected; };
    Record outOfRange = kOther;
    outOfRange[1] = 7;    // source
    outOfRange[15] = 4;   // +4 dB
    outOfRange[16] = 0;   // minutes
    Record newestFormat = kOther;
    newestFormat[0] = 10000;
    Bytes longer = SettingsFile(kOther);
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7});
    const std::vector<Case> cases = {
        {"single-byte tag", SettingsFile(kOther, false), kOther},
        {"format number 10000", SettingsFile(newestFormat), kOther},
        {"longer than 96 bytes", longer, kOther},
        {"out-of-range values", SettingsFile(outOfRange), outOfRange},
    };
    for (const Case& c : cases) {
        const fs::path p = Dir() / "Tessivandrel.dat";
        WriteAll(p, c.file);
        CMain m;
        Load(m, p);
        EXPECT_EQ(Fields(m), c.expected) << c.what;  // the format number read is never kept
        EXPECT_TRUE(m_boxes.Take().empty()) << c.what;
    }
}

TEST_F(Settings, RefusedFilesChangeNoField)
{
    Record format = kDefaults;
    struct Case { const char* what; Bytes file; };
    std::vector<Case> cases;
    cases.push_back({"tag in another case", SettingsFile(kDefaults, true, "tessivandrel")});
    cases.push_back({"single-byte tag in another case", SettingsFile(kDefaults, false, "TESSIVANDREL")});
    cases.push_back({"other tag", SettingsFile(kDefaults, true, "Tessivandre")});
    format[0] = 10001;
    cases.push_back({"format number 10001", SettingsFile(format)});
    format[0] = -1;
    cases.push_back({"negative format number", SettingsFile(format)});
    cases.push_back({"cut inside the tag", Bytes{0xFF, 0xFE, 0xFF, 0x0C, 'T', 0}});
    cases.push_back({"cut before the format number", SettingsFile(kDefaults, true, "Tessivandrel", 0)});
    cases.push_back({"empty file", Bytes{}});
    for (const Case& c : cases) {
        const fs::path p = Dir() / "Tessivandrel.dat";
        WriteAll(p, c.file);
        CMain m;
        SetFields(m, kOther);
        Load(m, p);
        EXPECT_EQ(Fields(m), kOther) << c.what;
        EXPECT_EQ(m_boxes.Take(), std::vector{Box(kError, kNoIcon)}) << c.what;
    }
}

TEST_F(Settings, FileCutAfterTheBandsKeepsWhatWasRead)
{
    const fs::path p = Dir() / "Tessivandrel.dat";
    Record file = kDefaults;
    file[1] = 1;                  // White
    file[2] = 0;                  // band 0 selected
    file[11] = -1;                // All Pass off
    WriteAll(p, SettingsFile(file, true, "Tessivandrel", 12));
    CMain m;
    SetFields(m, kOther);
    Load(m, p);
    Record expected = kOther;
    for (int i = 1; i < 12; ++i)
        expected[i] = file[i];
    EXPECT_EQ(Fields(m), expected);
    EXPECT_EQ(m_boxes.Take(), std::vector{Box(kError, kNoIcon)});
}

using Folders = EngineFixture;

TEST_F(Folders, FirstRunCreatesDataAndTempSilently)
{
    CMain m;
    Prepare(m);
    EXPECT_EQ(m.m_strAppFolder, CString(Folder()));
    EXPECT_EQ(m.m_strDataFolder, CString(Folder() + L"Data/"));
    EXPECT_EQ(m.m_strTempFolder, CString(Folder() + L"Temp/"));
    EXPECT_TRUE(fs::is_directory(Dir() / "Data"));
    EXPECT_TRUE(fs::is_directory(Dir() / "Temp"));
    Prepare(m);  // a second start finds them
    EXPECT_TRUE(m_boxes.Take().empty());
}

// A program folder the user may not write (a system-wide install) sends the program's files to
// the user's data folder, created with its missing parents on first use.
TEST_F(Folders, AProgramFolderTheUserCannotWriteGivesTheUsersDataFolder)
{
    const fs::path xdg = Dir() / "home" / "share";
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    struct Case { const char* what; fs::path programFolder; };
    std::vector<Case> cases = {{"a folder that is gone", Dir() / "gone"}};
    // A system-wide install is shared even for root, who may write into it.
    fs::create_directory(Dir() / "shared");
    WriteAll(Dir() / "shared" / "shared-install", {'x'});
    cases.push_back({"a folder marked as a shared install", Dir() / "shared"});
    // Root may write anywhere, so a read-only folder only shows for other users.
    if (::geteuid() != 0) {
        fs::create_directory(Dir() / "readonly");
        fs::permissions(Dir() / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"a read-only folder", Dir() / "readonly"});
    }
    for (const Case& c : cases) {
        fs::remove_all(xdg);
        CMain m;
        m.PrepareFoldersFor(Wide(c.programFolder / "Tessivandrel"));
        const std::wstring user = Wide(xdg / "tessivandrel") + L"/";
        EXPECT_EQ(CMain::ProgramFolderFor(Wide(c.programFolder / "tess-cli")), user) << c.what;
        EXPECT_EQ(m.m_strAppFolder, CString(user)) << c.what;
        EXPECT_EQ(m.m_strDataFolder, CString(user + L"Data/")) << c.what;
        EXPECT_EQ(m.m_strTempFolder, CString(user + L"Temp/")) << c.what;
        EXPECT_TRUE(fs::is_directory(xdg / "tessivandrel" / "Data")) << c.what;
        EXPECT_TRUE(fs::is_directory(xdg / "tessivandrel" / "Temp")) << c.what;
        EXPECT_TRUE(m_boxes.Take().empty()) << c.what;
    }
    if (::geteuid() != 0)
        fs::permissions(Dir() / "readonly", fs::perms::owner_all);
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // A folder the user may write stays the program folder, whatever the data folder says.
    EXPECT_EQ(CMain::ProgramFolderFor(Wide(Dir() / "Tessivandrel")), Folder());
}

// A data folder whose name is not valid UTF-8 would be written under another name (with
// replacement characters) and read back from the first: it is refused, with a message naming it,
// and nothing is made under either name.
TEST_F(Folders, ADataFolderNameThatIsNotUtf8IsRefusedByName)
{
    const std::string bad = (Dir() / "caf\xE9").string();   // Latin-1, not UTF-8
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", bad.c_str(), 1);
    CMain m;
    m.PrepareFoldersFor(Wide(Dir() / "gone" / "Tessivandrel"));
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    const std::wstring named = sys::Utf8ToWide((Dir() / "caf").string()) + L"\\xE9";
    // The program's own folder is gone too, so its Data/ and Temp/ fail as they always did.
    EXPECT_EQ(m_boxes.Take(), (std::vector{Box(L"フォルダー名が UTF-8 ではないため使えません:\n" + named, MB_ICONERROR),
                                           Box(L"データ保存フォルダが作成できませんでした.", kNoIcon),
                                           Box(L"作業フォルダが作成できませんでした.", kNoIcon)}));
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_FALSE(fs::exists(Dir() / "caf\xEF\xBF\xBD"));
    EXPECT_EQ(m.m_strAppFolder, CString(Wide(Dir() / "gone") + L"/"));
}

TEST_F(Folders, AFileInTheWayIsReportedAndStartUpGoesOn)
{
    struct Case { const char* blocker; const wchar_t* message; const char* created; };
    const Case cases[] = {
        {"Data", L"データ保存フォルダが作成できませんでした.", "Temp"},
        {"Temp", L"作業フォルダが作成できませんでした.", "Data"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Dir() / "Data");
        fs::remove_all(Dir() / "Temp");
        WriteAll(Dir() / c.blocker, {'x'});
        CMain m;
        Prepare(m);
        EXPECT_EQ(m_boxes.Take(), std::vector{Box(c.message, kNoIcon)}) << c.blocker;
        EXPECT_TRUE(fs::is_regular_file(Dir() / c.blocker));
        EXPECT_TRUE(fs::is_directory(Dir() / c.created));
        EXPECT_EQ(m.m_strDataFolder, CString(Folder() + L"Data/"));
        EXPECT_EQ(m.m_strTempFolder, CString(Folder() + L"Temp/"));
    }
}

TEST(Naming, NamesAndRanges)
{
    struct Case {
        int source;
        std::vector<int> selected;  // band indices switched on (0); the rest hold -1
        bool allPass;
        int level;
        const wchar_t* name;
        int first, last;
    };
    const Case cases[] = {
        {0, {}, true, 0, L"Pink_AP.wav", 9, 9},
        {0, {3, 4}, true, -20, L"Pink_AP_-20dB.wav", 9, 9},  // All Pass ignores the bands
        {1, {3}, false, -20, L"White_Band3_-20dB.wav", 3, 3},
        {2, {2, 3, 4, 5}, false, -6, L"Other_Band25_-6dB.wav", 2, 5},
        {0, {0}, false, -60, L"Pink_Band0_-60dB.wav", 0, 0},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0, L"Pink_Band08.wav", 0, 8},
        {0, {2, 6}, false, 0, L"Pink_Band26.wav", 2, 6},  // a gap is the range between
        {0, {}, false, 0, L"Pink_Band0.wav", 0, 0},       // nothing selected: band 0
        {1, {8}, false, 0, L"White_Band8.wav", 8, 8},
        {5, {}, true, 0, L"Other_AP.wav", 9, 9},
        {-1, {7}, false, -2, L"Other_Band7_-2dB.wav", 7, 7},
        {0, {}, true, 2, L"Pink_AP_2dB.wav", 9, 9},
    };
    for (const Case& c : cases) {
        CMain m;
        m.m_nSource = c.source;
        for (int& b : m.m_nBand)
            b = -1;
        for (int i : c.selected)
            m.m_nBand[i] = 0;
        m.m_nBand[9] = c.allPass ? 0 : -1;
        m.m_nLevelDb = c.level;
        CString name;
        EXPECT_TRUE(m.MakeFileName(name));
        EXPECT_EQ(name, CString(c.name));
        // The same name from the level given, the selection's level untouched.
        m.m_nLevelDb = 0;
        CString byLevel;
        EXPECT_TRUE(m.MakeFileName(byLevel, c.level));
        EXPECT_EQ(byLevel, CString(c.name));
        EXPECT_EQ(m.m_nLevelDb, 0);
        int first = -7, last = -7, firstExp = 99, lastExp = 99;
        m.GetBandRange(first, last, firstExp, lastExp);
        EXPECT_EQ(first, c.first) << sys::WideToUtf8(c.name);
        EXPECT_EQ(last, c.last) << sys::WideToUtf8(c.name);
        if (!c.allPass) {
            EXPECT_EQ(firstExp, c.first - 5);
            EXPECT_EQ(lastExp, c.last - 5);
        }
    }
    CMain defaults;  // bands "not selected" as 1, as the defaults hold them
    CString name;
    defaults.m_nBand[9] = 1;
    defaults.m_nBand[4] = 0;
    defaults.MakeFileName(name);
    EXPECT_EQ(name, L"Pink_Band4.wav");
}

// The road's request for a selection: the source, the cut-offs, both cache files, and a work file
// of this process's own beside the program folder's lock.
TEST(Naming, OctaveRequestOfASelection)
{
    CMain m;
    m.m_strAppFolder = L"/p/";
    m.m_strDataFolder = L"/p/Data/";
    m.m_strTempFolder = L"/p/Temp/";
    m.m_dSampleRate = 48000;
    m.m_nSource = 1;
    for (int& b : m.m_nBand)
        b = -1;
    m.m_nBand[2] = m.m_nBand[5] = 0;
    m.m_nLevelDb = -6;
    const generation::Request r = generation::OctaveRequest(m);
    EXPECT_EQ(r.sourcePath, L"/p/White.wav");
    EXPECT_EQ(r.sampleRate, 48000);
    double low = 0, high = 0;
    m.GetCutoffFrequencies(low, high);
    EXPECT_EQ(r.lowHz, low);
    EXPECT_EQ(r.highHz, high);
    EXPECT_EQ(r.basePath, L"/p/Data/White_Band25.wav");
    EXPECT_EQ(r.levelPath, L"/p/Data/White_Band25_-6dB.wav");
    EXPECT_EQ(r.levelDb, -6);
    EXPECT_EQ(r.workPath, CString(L"/p/Temp/Temp." + std::to_wstring(sys::ProcessId()) + L".White_Band25.wav"));
    EXPECT_EQ(r.lockPath.Str().rfind(L"/p/", 0), 0u);
    EXPECT_EQ(m.m_nLevelDb, -6);
    m.m_nLevelDb = 0;
    EXPECT_EQ(generation::OctaveRequest(m).levelPath, r.basePath);
}

// Any selection the same way: the cut-offs given, the selection's names, the work file named
// after the 0 dB name, the same folder lock as the window's bands.
TEST(Naming, RequestOfGivenCutoffsAndTheSelectionsNames)
{
    CMain m;
    m.m_strAppFolder = L"/p/";
    m.m_strDataFolder = L"/p/Data/";
    m.m_strTempFolder = L"/p/Temp/";
    m.m_dSampleRate = 44100;
    const engine::Selection third{engine::Source::Other, engine::BandSelection::Thirds(16, 16), -4};
    const generation::Request r = generation::RequestFor(m, third, 891.1, 1122.1);
    EXPECT_EQ(r.sourcePath, L"/p/Other.wav");
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.lowHz, 891.1);
    EXPECT_EQ(r.highHz, 1122.1);
    EXPECT_EQ(r.basePath, L"/p/Data/Other_T1000.wav");
    EXPECT_EQ(r.levelPath, L"/p/Data/Other_T1000_-4dB.wav");
    EXPECT_EQ(r.levelDb, -4);
    EXPECT_EQ(r.workPath, CString(L"/p/Temp/Temp." + std::to_wstring(sys::ProcessId()) + L".Other_T1000.wav"));
    EXPECT_EQ(r.lockPath, generation::OctaveRequest(m).lockPath);
}

TEST(CutoffFrequencies, EdgesOfTheSelectedBands)
{
    const double eps = std::numeric_limits<double>::epsilon();
    auto centre = [](int index) { return 1000.0 * std::pow(10.0, 0.3 * (index - 5)); };
    struct Case { std::vector<int> selected; bool allPass; double low, high; };
    const Case cases[] = {
        {{5}, false, 1000.0 / std::sqrt(2.0), 1000.0 * std::sqrt(2.0)},
        {{0}, false, centre(0) / std::sqrt(2.0), centre(0) * std::sqrt(2.0)},
        {{}, false, centre(0) / std::sqrt(2.0), centre(0) * std::sqrt(2.0)},
        {{2, 6}, false, centre(2) / std::sqrt(2.0), centre(6) * std::sqrt(2.0)},
        {{8}, false, centre(8) / std::sqrt(2.0), centre(8) * std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        CMain m;
        for (int& b : m.m_nBand)
            b = -1;
        for (int i : c.selected)
            m.m_nBand[i] = 0;
        double low = 0, high = 0;
        m.GetCutoffFrequencies(low, high);
        EXPECT_NEAR(low, c.low, 8 * eps * c.low);
        EXPECT_NEAR(high, c.high, 8 * eps * c.high);
    }
    CMain band0;
    band0.m_nBand[9] = 1;
    band0.m_nBand[0] = 0;
    double low = 0, high = 0;
    band0.GetCutoffFrequencies(low, high);
    EXPECT_NEAR(low, 22.36, 0.01);
    EXPECT_NEAR(high, 44.72, 0.01);

    CMain allPass;
    for (int& b : allPass.m_nBand)
        b = 0;  // All Pass wins whatever the bands hold
    allPass.GetCutoffFrequencies(low, high);
    EXPECT_EQ(low, 20.0);
    EXPECT_EQ(high, 20000.0);
}

TEST(ToMultiByteConversion, CodePage932Bytes)
{
    struct Case { const wchar_t* path; std::string bytes; };
    const Case cases[] = {
        {L"/home/u/bin/Temp/Temp.wav", "/home/u/bin/Temp/Temp.wav"},
        {L"/データ/Pink.wav", "/\x83\x66\x81\x5B\x83\x5E/Pink.wav"},
        {L"/a～b", "/a\x81\x60" "b"},
        {L"", ""},
        {L"/x/\U0001F600.wav", ""},  // no code page 932 form: the empty path
        // Code page 932 forms that read back as other characters would name another file (the
        // yen sign as a backslash) or none: the empty path, so the open fails.
        {L"/home/u/yen\u00a5dir/Pink.wav", ""},
        {L"/a\u301cb/Pink.wav", ""},
        {L"/a\u2014b/Pink.wav", ""},
        {L"/\u00a2\u00ac\u2016\u2212/Pink.wav", ""},
        {L"/a\u2016/Pink.wav", ""},
    };
    for (const Case& c : cases) {
        char* out = reinterpret_cast<char*>(1);
        ASSERT_TRUE(ToMultiByte(CString(c.path), &out));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), c.bytes) << sys::WideToUtf8(c.path);
        delete[] out;
    }
    EXPECT_FALSE(ToMultiByte(CString(L"x"), nullptr));
}

using Writer = EngineFixture;

namespace {

Bytes FloatBytes(const std::vector<float>& s)
{
    Bytes b;
    for (float v : s) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        PutLe(b, u, 4);
    }
    return b;
}

std::vector<float> FloatsAfterHeader(const Bytes& file)
{
    std::vector<float> s((file.size() - 44) / 4);
    std::memcpy(s.data(), file.data() + 44, s.size() * 4);
    return s;
}

} // namespace

TEST_F(Writer, HeaderBytes)
{
    const std::vector<float> samples = {0.5f, -1.0f, 0.25f};
    const fs::path p = Dir() / "a.wav";
    ASSERT_TRUE(CMain::WriteFloatWave(WidePath(p), 48000, samples.size(), samples.data()));
    const Bytes header = {
        'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E',     // RIFF size 3 x 4 + 36
        'f', 'm', 't', ' ', 16, 0, 0, 0,
        3, 0, 1, 0,                                              // IEEE float, mono
        0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0,                   // 48000 Hz, 192000 bytes/s
        4, 0, 32, 0,
        'd', 'a', 't', 'a', 12, 0, 0, 0};
    Bytes expected = header;
    const Bytes data = FloatBytes(samples);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(ReadAll(p), expected);
}

TEST_F(Writer, OneSecondReplacesALongerFileCompletely)
{
    const fs::path p = Dir() / "b.wav";
    WriteAll(p, Bytes(500000, 0x55));
    const std::vector<float> samples = SomeSamples(44100);
    ASSERT_TRUE(CMain::WriteFloatWave(WidePath(p), 44100, samples.size(), samples.data()));
    const Bytes got = ReadAll(p);
    ASSERT_EQ(got.size(), 44u + 44100u * 4u);
    std::uint32_t riff = 0, byteRate = 0;
    std::memcpy(&riff, got.data() + 4, 4);
    std::memcpy(&byteRate, got.data() + 28, 4);
    EXPECT_EQ(riff, 44100u * 4u + 36u);
    EXPECT_EQ(byteRate, 44100u * 4u);
    EXPECT_EQ(FloatsAfterHeader(got), samples);
    EXPECT_EQ(Entries(), std::vector<std::string>{"b.wav"});
}

TEST_F(Writer, RefusalsLeaveNoFile)
{
    const float one = 1.0f;
    EXPECT_FALSE(CMain::WriteFloatWave(WidePath(Dir() / "empty.wav"), 44100, 0, &one));
    EXPECT_FALSE(CMain::WriteFloatWave(WidePath(Dir() / "missing" / "x.wav"), 44100, 1, &one));
    fs::create_directory(Dir() / "folder.wav");
    EXPECT_FALSE(CMain::WriteFloatWave(WidePath(Dir() / "folder.wav"), 44100, 1, &one));
    EXPECT_TRUE(fs::is_empty(Dir() / "folder.wav"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder.wav"});
}

TEST_F(Writer, AFailedWriteLeavesNoFileUnderTheName)
{
    // The disk "fills" at `limit` bytes: inside the sample block, or only when the buffered
    // header and sample reach the disk at close.
    struct Case { rlim_t limit; std::size_t samples; };
    const Case cases[] = {{1000, 1000}, {20, 1}, {44, 1}};
    for (const Case& c : cases) {
        const std::vector<float> samples = SomeSamples(c.samples);
        BOOL ok = TRUE;
        {
            FileSizeLimit full(c.limit);
            ok = CMain::WriteFloatWave(WidePath(Dir() / "Pink_AP.wav"), 44100, samples.size(), samples.data());
        }
        EXPECT_FALSE(ok) << c.limit;
        EXPECT_TRUE(Entries().empty()) << c.limit;
    }
}

TEST_F(Writer, LevelsInSinglePrecision)
{
    const std::vector<float> normalised = {1.0f, -0.5f, 0.25f, -1.0f, 0.1f};
    for (int level : {0, -6, -20, -60}) {
        CMain m;
        m.m_vSamples = normalised;
        m.m_dSampleRate = 48000.9;  // truncated for the header
        const fs::path p = Dir() / ("l" + std::to_string(-level) + ".wav");
        ASSERT_TRUE(m.WriteLeveledWave(WidePath(p), level));
        std::vector<float> expected = normalised;
        if (level != 0) {
            const float gain = static_cast<float>(std::pow(10.0, level / 20.0));
            for (float& s : expected)
                s *= gain;
        }
        EXPECT_EQ(m.m_vSamples, expected) << level;  // the buffer keeps the leveled samples
        const Bytes file = ReadAll(p);
        EXPECT_EQ(FloatsAfterHeader(file), expected) << level;
        std::uint32_t rate = 0;
        std::memcpy(&rate, file.data() + 24, 4);
        EXPECT_EQ(rate, 48000u);
    }
    CMain m;
    m.m_vSamples = {1.0f};
    ASSERT_TRUE(m.WriteLeveledWave(WidePath(Dir() / "m20.wav"), -20));
    EXPECT_EQ(m.m_vSamples[0], static_cast<float>(0.1));
    ASSERT_TRUE(m.WriteLeveledWave(WidePath(Dir() / "m40.wav"), -40));
    EXPECT_NEAR(m.m_vSamples[0], 0.001f, 1e-9f);
}
