// The program end to end: the real main window, job dialogs, engine, libCobrine.so and
// libSiltharrow.so, driven by the scripted renderer in a program folder of real source noises.
//
// The program folder is the folder of the executable (/proc/self/exe), so this test program is
// built into an output folder of its own (see CMakeLists.txt) and writes its sources, settings
// file and Data/Temp folders there; every test starts from a folder reset by
// apptest::ResetProgramFolder. The sources are 1.5 s of noise at 44100 Hz, so a real band-filter
// job (6 x rate taps) takes a few seconds at most.
//
// What the playback dialog plays is recorded by the PlaySoundW of PlayedSounds.cpp.
#include "program/ui/TessivandrelApp.h"
#include "program/ui/TessivandrelDlg.h"

#include "program/ui/JobDialogTemplates.h"
#include "program/tests/ProgramFolder.h"
#include "platform/afx/AfxMessageBox.h"
#include "platform/afx/Archive.h"
#include "platform/afx/File.h"
#include "platform/headless/Headless.h"
#include "sound/PlaySound.h"
#include "program/engine/Generation.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"
#include "testsupport/PulseServer.h"
#include "testsupport/Files.h"
#include "testsupport/MessageBoxes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using plat::HeadlessRenderer;
using namespace apptest;

using Box = testsupport::RecordedBox;

std::vector<Box> Boxes(const HeadlessRenderer& ui) { return testsupport::RecordedBoxes(ui); }

int CountDialogs(const HeadlessRenderer& ui, int templateId)
{
    int n = 0;
    for (const auto& d : ui.DialogsShown())
        n += d.templateId == templateId;
    return n;
}

std::wstring DataPath(const char* name) { return sys::Utf8ToWide((DataFolder() / name).string()); }

std::function<bool()> ActiveIs(const wchar_t* caption)
{
    return [caption] { return HeadlessRenderer::ActiveCaption() == caption; };
}
// Waits until n message boxes have been shown. A box that is up when this step comes is
// answered with OK by the renderer (a wait cannot be meant for it), so the command goes on.
HeadlessRenderer& WaitForBoxes(HeadlessRenderer& ui, std::size_t n)
{
    return ui.WaitFor([&ui, n] { return ui.MessageBoxes().size() >= n; }, "message box");
}

// Play, wait for the playback dialog and stop it.
HeadlessRenderer& PlayAndStop(HeadlessRenderer& ui)
{
    return ui.Click(IDC_BUTTON_PLAY).WaitFor(ActiveIs(kPlayCaption), "playback dialog").PressEsc();
}
// Play and answer the message box that ends the command.
HeadlessRenderer& PlayIntoMessageBox(HeadlessRenderer& ui)
{
    return WaitForBoxes(ui.Click(IDC_BUTTON_PLAY), ui.MessageBoxes().size() + 1);
}

float Peak(const std::vector<float>& v)
{
    float p = 0;
    for (float s : v)
        p = std::max(p, std::abs(s));
    return p;
}

struct Settings {
    int source, band[10], playMode, onSec, offSec, levelDb, minutes;
};
Settings LoadSettings()
{
    CMain m;
    CFile f;
    EXPECT_TRUE(f.Open(sys::Utf8ToWide(SettingsFile().string()).c_str(), CFile::modeRead));
    CArchive ar(&f, CArchive::load);
    m.Serialize(ar);
    ar.Close();
    f.Close();
    Settings s{m.m_nSource, {}, m.m_nPlayMode, m.m_nBurstOnSec, m.m_nBurstOffSec, m.m_nLevelDb, m.m_nPlayMinutes};
    std::copy(std::begin(m.m_nBand), std::end(m.m_nBand), s.band);
    return s;
}

std::vector<int> BandsOn()
{
    std::vector<int> on;
    for (int k = 0; k < engine::kBandFlagCount; ++k)
        if (HeadlessRenderer::Checked(IDC_RADIO_BAND_FIRST + k))
            on.push_back(k);
    return on;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window lists the output devices when it opens: no sound server of the machine's
        // (nor one started on demand) takes part unless a test starts its own.
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        PlayedSounds().clear();
        ResetProgramFolder();
    }
    static HeadlessRenderer::Options Options()
    {
        HeadlessRenderer::Options o;
        o.stallTimeout = std::chrono::seconds(60); // a filter segment sends nothing meanwhile
        return o;
    }
    // Runs a main window under the script; every step must have run.
    static void Run(HeadlessRenderer& ui, CTessivandrelDlg& dlg)
    {
        ui.Close();
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    }
};

TEST_F(ProgramTest, FirstStartShowsDefaultsIgnoresEnterAndEscAndSavesSettingsAtClose)
{
    HeadlessRenderer ui(Options());
    ui.Do([] {
        EXPECT_EQ(HeadlessRenderer::ActiveCaption(), kMainCaption);
        EXPECT_TRUE(HeadlessRenderer::Checked(IDC_RADIO_PINK));
        EXPECT_EQ(BandsOn(), std::vector<int>{9});
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_RANGE_FROM), 9);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_RANGE_TO), 9);
        EXPECT_TRUE(HeadlessRenderer::Checked(IDC_RADIO_CONTINUOUS));
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_ON_SEC), 2);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_OFF_SEC), 4);
        EXPECT_EQ(HeadlessRenderer::Text(IDC_EDIT_MINUTES), L"10");
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_LEVEL), 0);
        EXPECT_TRUE(HeadlessRenderer::Enabled(IDC_BUTTON_PLAY));

        const std::vector<std::wstring> range = {L"31.5Hz帯域", L"63Hz帯域", L"125Hz帯域", L"250Hz帯域",
                                                 L"500Hz帯域", L"1kHz帯域", L"2kHz帯域", L"4kHz帯域",
                                                 L"8kHz帯域", L"All Pass"};
        EXPECT_EQ(plat::GetListItems(HeadlessRenderer::Item(IDC_COMBO_RANGE_FROM)), range);
        EXPECT_EQ(plat::GetListItems(HeadlessRenderer::Item(IDC_COMBO_RANGE_TO)), range);
        const auto seconds = plat::GetListItems(HeadlessRenderer::Item(IDC_COMBO_ON_SEC));
        ASSERT_EQ(seconds.size(), 9u);
        EXPECT_EQ(seconds.front(), L"1 秒");
        EXPECT_EQ(seconds.back(), L"9 秒");
        EXPECT_EQ(plat::GetListItems(HeadlessRenderer::Item(IDC_COMBO_OFF_SEC)), seconds);
        const auto levels = plat::GetListItems(HeadlessRenderer::Item(IDC_COMBO_LEVEL));
        ASSERT_EQ(levels.size(), 31u);
        EXPECT_EQ(levels[0], L"0 dB");
        EXPECT_EQ(levels[5], L"-10 dB");
        EXPECT_EQ(levels[30], L"-60 dB");

        const std::vector<std::pair<UINT, std::wstring>> menu = {
            {0, L""}, {16, L"Tessivandrelについて(&A)..."}, {0, L"出力デバイス"}, {0, L"出力チャンネル"}, {IDM_MEASURE, L"残響時間の測定..."}};
        EXPECT_EQ(plat::GetSystemMenuItems(HeadlessRenderer::Active()), menu);
        EXPECT_EQ(plat::GetWindowIconId(HeadlessRenderer::Active()), IDR_MAINFRAME);
        EXPECT_TRUE(fs::is_directory(DataFolder()));
        EXPECT_TRUE(fs::is_directory(TempFolder()));
    });
    // Neither key may close the main window: the steps after them need it.
    ui.PressEnter().PressEsc().ExpectActive(kMainCaption);
    // The about item of the context menu opens the about box; its OK closes it.
    ui.SysCommand(IDM_ABOUTBOX).ExpectActive(L"Tessivandrel について").PressEnter().ExpectActive(kMainCaption);
    // Nothing is saved before the window closes.
    ui.Do([] { EXPECT_FALSE(fs::exists(SettingsFile())); });
    ui.Close();

    CTessivandrelApp app;
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(CountDialogs(ui, IDD_ABOUTBOX), 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);

    ASSERT_TRUE(fs::is_regular_file(SettingsFile()));
    EXPECT_EQ(fs::file_size(SettingsFile()), 96u);
    const Settings s = LoadSettings();
    EXPECT_EQ(s.source, 0);
    EXPECT_EQ(s.band[9], 0);
    EXPECT_EQ(s.onSec, 3);
    EXPECT_EQ(s.offSec, 5);
    EXPECT_EQ(s.levelDb, 0);
    EXPECT_EQ(s.minutes, 10);
}

TEST_F(ProgramTest, MissingSourceIsReportedAtStartAndDisablesPlayOnly)
{
    fs::remove(Folder() / "Other.wav");
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    // The start's messages are answered (a wait cannot be meant for them) before the checks.
    ui.WaitFor(ActiveIs(kMainCaption), "main window").Do([] {
        EXPECT_FALSE(HeadlessRenderer::Enabled(IDC_BUTTON_PLAY));
        EXPECT_TRUE(HeadlessRenderer::Enabled(IDC_RADIO_OTHER));
        EXPECT_TRUE(HeadlessRenderer::Enabled(IDC_COMBO_LEVEL));
    });
    ui.Click(IDC_BUTTON_PLAY); // ignored: the button is disabled
    Run(ui, dlg);
    ASSERT_FALSE(ui.MessageBoxes().empty());
    EXPECT_EQ(ui.MessageBoxes()[0].caption, AfxGetAppName());
    EXPECT_EQ(CountDialogs(ui, IDD_DIALOG_BANDFILTER), 0);
    EXPECT_TRUE(PlayedSounds().empty());
}

// One real job serves all three roads: filtered and normalised at 0 dB, a level derived from the
// stored 0 dB file, and the same request again from the cache without writing.
TEST_F(ProgramTest, FilteredThenLeveledFromTheZeroDbFileThenPlayedFromCache)
{
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Click(1016); // 1 kHz alone
    PlayAndStop(ui);
    ui.Do([] {
        EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{"Pink_Band5.wav"});
        EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{}) << "the work file goes once read";
    });
    fs::file_time_type baseTime, levelTime;
    ui.Select(IDC_COMBO_LEVEL, 5) // -10 dB
        .Do([&] { baseTime = fs::last_write_time(DataFolder() / "Pink_Band5.wav"); });
    PlayAndStop(ui);
    ui.Do([&] { levelTime = fs::last_write_time(DataFolder() / "Pink_Band5_-10dB.wav"); });
    PlayAndStop(ui);
    Run(ui, dlg);

    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(CountDialogs(ui, IDD_DIALOG_BANDFILTER), 1);
    EXPECT_EQ(CountDialogs(ui, IDD_DIALOG_PLAY), 3);
    EXPECT_EQ(PlayedSounds(), (std::vector<std::wstring>{DataPath("Pink_Band5.wav"), DataPath("Pink_Band5_-10dB.wav"),
                                                    DataPath("Pink_Band5_-10dB.wav")}));
    EXPECT_EQ(Listing(DataFolder()), (std::vector<std::string>{"Pink_Band5.wav", "Pink_Band5_-10dB.wav"}));
    EXPECT_EQ(fs::last_write_time(DataFolder() / "Pink_Band5.wav"), baseTime);
    EXPECT_EQ(fs::last_write_time(DataFolder() / "Pink_Band5_-10dB.wav"), levelTime);

    const std::vector<float> base = ReadWave(DataFolder() / "Pink_Band5.wav");
    const std::vector<float> level = ReadWave(DataFolder() / "Pink_Band5_-10dB.wav");
    ASSERT_EQ(base.size(), static_cast<std::size_t>(kSourceFrames));
    ASSERT_EQ(level.size(), base.size());
    EXPECT_FLOAT_EQ(Peak(base), 1.0f);
    const double gain = std::pow(10.0, -10.0 / 20.0);
    for (std::size_t i = 0; i < base.size(); i += 97)
        ASSERT_NEAR(level[i], base[i] * gain, 1e-6) << "sample " << i;

    // The snapshot: the selected band 0, every other band as read back from its button.
    EXPECT_EQ(std::vector<int>(std::begin(dlg.m_main.m_nBand), std::end(dlg.m_main.m_nBand)),
              (std::vector<int>{-1, -1, -1, -1, -1, 0, -1, -1, -1, -1}));
    EXPECT_EQ(dlg.m_main.m_nLevelDb, -10);
}

// A level other than 0 straight from the job: both files, the level file played.
TEST_F(ProgramTest, FilteredNormalisedAndLeveledInOneRequest)
{
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Click(IDC_RADIO_WHITE).Click(1013).ShiftClick(1016).Select(IDC_COMBO_LEVEL, 3); // 125 Hz .. 1 kHz, -6 dB
    PlayAndStop(ui);
    Run(ui, dlg);

    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(PlayedSounds(), std::vector<std::wstring>{DataPath("White_Band25_-6dB.wav")});
    EXPECT_EQ(Listing(DataFolder()), (std::vector<std::string>{"White_Band25.wav", "White_Band25_-6dB.wav"}));
    EXPECT_FLOAT_EQ(Peak(ReadWave(DataFolder() / "White_Band25.wav")), 1.0f);
    EXPECT_NEAR(Peak(ReadWave(DataFolder() / "White_Band25_-6dB.wav")), std::pow(10.0, -6.0 / 20.0), 1e-6);
}

// Files under cache names that are no usable wave (a damaged 0 dB file, a level file of text) are
// not served: both are made anew, the 0 dB file by the band filter.
TEST_F(ProgramTest, CachedFilesThatAreNoWaveAreMadeAnew)
{
    fs::create_directories(DataFolder());
    { std::ofstream(DataFolder() / "Pink_AP.wav") << "garbage"; }
    { std::ofstream(DataFolder() / "Pink_AP_-4dB.wav") << "not a wave file"; }
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Select(IDC_COMBO_LEVEL, 2);
    PlayAndStop(ui);
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(CountDialogs(ui, IDD_DIALOG_BANDFILTER), 1);
    EXPECT_EQ(PlayedSounds(), std::vector<std::wstring>{DataPath("Pink_AP_-4dB.wav")});
    EXPECT_EQ(Listing(DataFolder()), (std::vector<std::string>{"Pink_AP.wav", "Pink_AP_-4dB.wav"}));
    EXPECT_FLOAT_EQ(Peak(ReadWave(DataFolder() / "Pink_AP.wav")), 1.0f);
    EXPECT_NEAR(Peak(ReadWave(DataFolder() / "Pink_AP_-4dB.wav")), std::pow(10.0, -4.0 / 20.0), 1e-6);
    EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{});
}

TEST_F(ProgramTest, CancelInTheProgressDialogShowsTheNoticeAndLeavesNoFile)
{
    // A source of many segments (21, a few tenths of a second of filtering on a quick machine),
    // so that Esc, pressed as soon as the progress dialog is idle, reaches the worker long
    // before its last segment.
    WriteWave(Folder() / "Pink.wav", Noise(static_cast<std::size_t>(kSourceRate) * 240, 1));
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    // Esc only after the first progress message: the worker clears the stop request when it
    // begins, so a request made before that would be lost.
    ui.Click(IDC_BUTTON_PLAY)
        .WaitFor([] { return HeadlessRenderer::ActiveCaption() == kFilterCaption &&
                             HeadlessRenderer::Text(IDC_STATIC_STATUS).find(L"分割処理中") != std::wstring::npos; },
                 "first progress message")
        .PressEsc();
    WaitForBoxes(ui, 1).ExpectActive(kMainCaption);
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), (std::vector<Box>{{L"キャンセルしました.\n", L"フィルタ処理", MB_ICONINFORMATION}}));
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{});
    EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{});
}

// The program folder's generation lock, as the engine names it.
std::wstring LockPath()
{
    CMain main;
    main.m_strAppFolder = CString(sys::Utf8ToWide(Folder().string() + "/").c_str());
    return generation::OctaveRequest(main).lockPath.Str();
}

// While another process generates in the folder, the progress dialog says so and stays
// responsive: Esc ends the wait as a cancel; once the other process is done, the job runs.
TEST_F(ProgramTest, WhileAnotherProcessGeneratesTheProgressDialogWaitsVisibly)
{
    sys::FileLock other;
    ASSERT_TRUE(other.Lock(LockPath()));
    const auto waiting = [] {
        return HeadlessRenderer::ActiveCaption() == kFilterCaption &&
               HeadlessRenderer::Text(IDC_STATIC_STATUS) == generation::kWaitingText;
    };
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Click(1016).Click(IDC_BUTTON_PLAY).WaitFor(waiting, "waiting status").Do([] {
        EXPECT_TRUE(HeadlessRenderer::Enabled(IDCANCEL));
    });
    ui.PressEsc();
    WaitForBoxes(ui, 1).ExpectActive(kMainCaption);
    ui.Click(IDC_BUTTON_PLAY).WaitFor(waiting, "waiting status").Do([&] { other.Unlock(); });
    ui.WaitFor(ActiveIs(kPlayCaption), "playback dialog").PressEsc();
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), (std::vector<Box>{{L"キャンセルしました.\n", L"フィルタ処理", MB_ICONINFORMATION}}));
    EXPECT_EQ(CountDialogs(ui, IDD_DIALOG_BANDFILTER), 2);
    EXPECT_EQ(PlayedSounds(), std::vector<std::wstring>{DataPath("Pink_Band5.wav")});
    EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{"Pink_Band5.wav"});
    EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{});
}

// tess-cli copied into folder, whose sources and Data/ it then uses. Only the executable: it
// finds the build's libraries by its run path, and a library copied beside this test program
// would be the one this process has loaded (overwriting it would crash this process).
fs::path InstallCli(const fs::path& folder)
{
    fs::copy_file(TESS_CLI_EXE, folder / "tess-cli", fs::copy_options::overwrite_existing);
    return folder / "tess-cli";
}

// Starts a shell command line without waiting for it.
pid_t Start(const std::string& command)
{
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    return pid;
}

int Finish(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> DataFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder / "Data")) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return files;
}

// The window's Play and tess-cli started together on the program folder, many times, of the same
// selection and of another: both succeed and every cached file is the one made alone.
TEST_F(ProgramTest, WindowAndCommandLineStartedTogetherBothMakeTheSeriallyMadeFiles)
{
    const std::string same = "--source pink --band 1k --level -6", another = "--source white --band 125";
    const fs::path serial = Folder() / "serial";
    fs::remove_all(serial);
    fs::create_directories(serial);
    for (const char* source : {"Pink.wav", "White.wav", "Other.wav"})
        fs::copy_file(Folder() / source, serial / source);
    const fs::path serialCli = InstallCli(serial);
    for (const std::string& args : {same, another})
        ASSERT_EQ(std::system((serialCli.string() + " generate " + args + " >/dev/null 2>&1").c_str()), 0) << args;
    const auto expected = DataFiles(serial);
    fs::remove_all(serial);
    const fs::path cli = InstallCli(Folder());

    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Click(1016).Select(IDC_COMBO_LEVEL, 3); // 1 kHz, -6 dB
    constexpr int kRounds = 6;
    pid_t running = -1;
    for (int round = 0; round < kRounds; ++round) {
        const std::string& args = round % 2 == 0 ? same : another;
        ui.Do([&, args] {
            fs::remove_all(DataFolder());
            fs::create_directories(DataFolder());
            running = Start(cli.string() + " generate " + args + " >/dev/null 2>&1");
            ASSERT_NE(running, -1);
        });
        PlayAndStop(ui);
        ui.Do([&, round] {
            SCOPED_TRACE("round " + std::to_string(round));
            EXPECT_EQ(Finish(running), 0);
            const auto made = DataFiles(Folder());
            EXPECT_TRUE(made.count("Pink_Band5_-6dB.wav"));
            for (const auto& [name, bytes] : made) {
                ASSERT_TRUE(expected.count(name)) << name;
                EXPECT_TRUE(expected.at(name) == bytes) << name << " differs from the serially made file";
            }
            EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{});
        });
    }
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(PlayedSounds().size(), static_cast<std::size_t>(kRounds));
}

// Failures on every stage that a user's files can cause. Each ends the command with one box and
// leaves the window usable (Close, the last step, needs it).
struct FailureCase {
    const char* name;
    std::function<void()> prepare;   // before the window opens
    std::function<void()> afterStart; // once the sources were checked
    int levelIndex;
    std::vector<Box> boxes;          // empty caption: the application's name
    std::vector<std::string> data;   // the Data folder afterwards
    bool jobRuns;
};

class PlayFailureTest : public ProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PlayFailureTest, EndsTheCommandWithItsMessage)
{
    const FailureCase& c = GetParam();
    if (c.prepare)
        c.prepare();
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    if (c.afterStart)
        ui.Do(c.afterStart);
    ui.Select(IDC_COMBO_LEVEL, c.levelIndex);
    PlayIntoMessageBox(ui).ExpectActive(kMainCaption);
    Run(ui, dlg);

    std::vector<Box> expected = c.boxes;
    for (Box& b : expected)
        if (b.caption.empty())
            b.caption = AfxGetAppName();
    std::vector<Box> shown = Boxes(ui);
    // The engine's file messages end with the path; compare their first line.
    for (Box& b : shown)
        if (b.caption == AfxGetAppName())
            b.text = b.text.substr(0, b.text.find(L'\n') + 1);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(CountDialogs(ui, IDD_DIALOG_BANDFILTER), c.jobRuns ? 1 : 0);
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(Listing(DataFolder()), c.data);
}

void WriteBase(const char* name) { fs::create_directories(DataFolder()); WriteWave(DataFolder() / name, Noise(4410, 9)); }

INSTANTIATE_TEST_SUITE_P(
    Roads, PlayFailureTest,
    ::testing::Values(
        // The source became unreadable after the start check: the job is refused or fails.
        FailureCase{"SourceBroken", nullptr,
                    [] { std::ofstream(Folder() / "Pink.wav", std::ios::trunc) << "garbage"; }, 0,
                    {{L"エラー発生.\n", L"フィルタ処理", MB_ICONERROR}}, {}, true},
        // A silent source filters to silence, which cannot be normalised.
        FailureCase{"SilentResult", nullptr,
                    [] { WriteWave(Folder() / "Pink.wav", std::vector<float>(kSourceFrames, 0.0f)); }, 0,
                    {{L"Waveファイルのデータが読み込めませんでした.\n", L"", MB_ICONERROR}}, {}, true},
        // A directory where the 0 dB file belongs is no cache hit, and cannot be replaced.
        FailureCase{"DirectoryAtZeroDbPath", [] { fs::create_directories(DataFolder() / "Pink_AP.wav"); }, nullptr,
                    0, {{L"Waveファイル作成失敗(A).\n", L"正規化処理", MB_ICONERROR}}, {"Pink_AP.wav"}, true},
        FailureCase{"DirectoryAtLevelPath",
                    [] {
                        WriteBase("Pink_AP.wav");
                        fs::create_directories(DataFolder() / "Pink_AP_-2dB.wav");
                    },
                    nullptr, 1, {{L"Waveファイル作成失敗(B).\n", L"レベル調整処理", MB_ICONERROR}},
                    {"Pink_AP.wav", "Pink_AP_-2dB.wav"}, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The minutes field is read last: a refused value shows the framework's message, leaves every
// other selection read and the request runs with the minutes held before.
struct MinutesCase {
    const char* name;
    std::wstring typed;
    std::wstring message;
};
class MinutesTest : public ProgramTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesTest, RefusedValueKeepsThePreviousMinutes)
{
    const MinutesCase& c = GetParam();
    fs::create_directories(DataFolder());
    WriteWave(DataFolder() / "White_Band3_-2dB.wav", Noise(4410, 5));
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Type(IDC_EDIT_MINUTES, c.typed)
        .Click(1014); // the band click validates too, applies the band and puts the focus in the field
    WaitForBoxes(ui, 1)
        .Do([] {
            EXPECT_EQ(BandsOn(), std::vector<int>{3});
            EXPECT_EQ(::GetFocus(), HeadlessRenderer::Item(IDC_EDIT_MINUTES));
            // Writing the members back shows the minutes last read.
            EXPECT_EQ(HeadlessRenderer::Text(IDC_EDIT_MINUTES), L"10");
        });
    ui.Type(IDC_EDIT_MINUTES, c.typed).Click(IDC_RADIO_WHITE).Click(IDC_RADIO_TIMED).Select(IDC_COMBO_LEVEL, 1);
    WaitForBoxes(ui.Click(IDC_BUTTON_PLAY), 2);
    ui.WaitFor(ActiveIs(kPlayCaption), "playback dialog").PressEsc();
    Run(ui, dlg);

    const Box refused{c.message, AfxGetAppName(), MB_ICONWARNING};
    EXPECT_EQ(Boxes(ui), (std::vector<Box>{refused, refused}));
    EXPECT_EQ(PlayedSounds(), std::vector<std::wstring>{DataPath("White_Band3_-2dB.wav")});
    EXPECT_EQ(dlg.m_main.m_nPlayMinutes, 10);
    EXPECT_EQ(dlg.m_main.m_nPlayMode, 2);
    EXPECT_EQ(dlg.m_main.m_nSource, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Field, MinutesTest,
    ::testing::Values(MinutesCase{"Empty", L"", L"整数を入力してください。"},
                      MinutesCase{"NotANumber", L"abc", L"整数を入力してください。"},
                      MinutesCase{"Zero", L"0", L"1 から 360 までの整数を入力してください。"},
                      MinutesCase{"AboveRange", L"361", L"1 から 360 までの整数を入力してください。"}),
    [](const ::testing::TestParamInfo<MinutesCase>& info) { return std::string(info.param.name); });

// The band buttons and the range lists, each case a sequence of user actions from the first
// start (All Pass) and what the window shows afterwards.
struct BandAction {
    enum Kind { Click, ShiftClick, SelectFrom, SelectTo } kind;
    int band;
};
struct BandCase {
    const char* name;
    std::vector<BandAction> actions;
    std::vector<int> on;
    int from, to;
};
class BandRuleTest : public ProgramTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandRuleTest, SelectionIsAllPassOrOneRun)
{
    const BandCase& c = GetParam();
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    for (const BandAction& a : c.actions) {
        switch (a.kind) {
        case BandAction::Click: ui.Click(IDC_RADIO_BAND_FIRST + a.band); break;
        case BandAction::ShiftClick: ui.ShiftClick(IDC_RADIO_BAND_FIRST + a.band); break;
        case BandAction::SelectFrom: ui.Select(IDC_COMBO_RANGE_FROM, a.band); break;
        case BandAction::SelectTo: ui.Select(IDC_COMBO_RANGE_TO, a.band); break;
        }
    }
    ui.Do([&] {
        EXPECT_EQ(BandsOn(), c.on);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_RANGE_FROM), c.from);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_RANGE_TO), c.to);
    });
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
}

using A = BandAction;
INSTANTIATE_TEST_SUITE_P(
    Rules, BandRuleTest,
    ::testing::Values(
        BandCase{"ShiftClickExtendsUp", {{A::Click, 2}, {A::ShiftClick, 5}}, {2, 3, 4, 5}, 2, 5},
        BandCase{"ShiftClickExtendsDown", {{A::Click, 5}, {A::ShiftClick, 1}}, {1, 2, 3, 4, 5}, 1, 5},
        BandCase{"ShiftClickInsideARunKeepsIt", {{A::Click, 2}, {A::ShiftClick, 6}, {A::ShiftClick, 4}},
                 {2, 3, 4, 5, 6}, 2, 6},
        BandCase{"PlainClickAfterARunSelectsOneBand", {{A::Click, 2}, {A::ShiftClick, 5}, {A::Click, 6}}, {6}, 6, 6},
        BandCase{"ShiftClickOverAllPassSelectsJustThatBand", {{A::ShiftClick, 7}}, {7}, 7, 7},
        BandCase{"AllPassClearsARun", {{A::Click, 2}, {A::ShiftClick, 5}, {A::Click, 9}}, {9}, 9, 9},
        BandCase{"ShiftClickOnAllPassIsAllPass", {{A::Click, 3}, {A::ShiftClick, 9}}, {9}, 9, 9},
        BandCase{"ReversedRangeLists", {{A::SelectFrom, 7}, {A::SelectTo, 3}}, {3, 4, 5, 6, 7}, 7, 3},
        BandCase{"SameBandInBothLists", {{A::SelectFrom, 6}, {A::SelectTo, 6}}, {6}, 6, 6},
        BandCase{"AllPassInEitherListWins", {{A::SelectFrom, 4}, {A::SelectTo, 6}, {A::SelectTo, 9}}, {9}, 4, 9},
        BandCase{"RangeListsThenShiftClick", {{A::SelectFrom, 1}, {A::SelectTo, 2}, {A::ShiftClick, 8}},
                 {1, 2, 3, 4, 5, 6, 7, 8}, 1, 8}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

// What is saved is the snapshot of the last Play, not what the window shows at close; the next
// start shows it.
TEST_F(ProgramTest, SettingsComeFromTheLastPlayAndAreShownAtTheNextStart)
{
    fs::create_directories(DataFolder());
    WriteWave(DataFolder() / "White_Band4_-4dB.wav", Noise(4410, 6));
    {
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        ui.Click(IDC_RADIO_WHITE).Click(1015).Select(IDC_COMBO_LEVEL, 2).Click(IDC_RADIO_BURST);
        ui.Select(IDC_COMBO_ON_SEC, 0).Select(IDC_COMBO_OFF_SEC, 8).Type(IDC_EDIT_MINUTES, L"45");
        PlayAndStop(ui);
        // Changed after the last Play: not saved.
        ui.Click(IDC_RADIO_OTHER).Click(1011).Select(IDC_COMBO_LEVEL, 7).Type(IDC_EDIT_MINUTES, L"3");
        Run(ui, dlg);
    }
    const Settings s = LoadSettings();
    EXPECT_EQ(s.source, 1);
    EXPECT_EQ(std::vector<int>(std::begin(s.band), std::end(s.band)),
              (std::vector<int>{-1, -1, -1, -1, 0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(s.playMode, 1);
    EXPECT_EQ(s.onSec, 1);
    EXPECT_EQ(s.offSec, 9);
    EXPECT_EQ(s.levelDb, -4);
    EXPECT_EQ(s.minutes, 45);

    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Do([] {
        EXPECT_TRUE(HeadlessRenderer::Checked(IDC_RADIO_WHITE));
        EXPECT_EQ(BandsOn(), std::vector<int>{4});
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_RANGE_FROM), 4);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_RANGE_TO), 4);
        EXPECT_TRUE(HeadlessRenderer::Checked(IDC_RADIO_BURST));
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_ON_SEC), 0);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_OFF_SEC), 8);
        EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_LEVEL), 2);
        EXPECT_EQ(HeadlessRenderer::Text(IDC_EDIT_MINUTES), L"45");
    });
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
}

// The output-device submenu: the default first, then what the sound server offers when the menu
// opens; beside it the output channels. The choice is kept in a file of its own beside the
// settings file (whose record keeps its 96 bytes) and shown again at the next start; the check
// mark is on the device a play would open now: a kept device that is gone shows (and plays) as
// the default, and is checked again once it is plugged back in.
TEST_F(ProgramTest, OutputDeviceMenuShowsTheDevicesAsTheyAreAndKeepsTheChoiceBesideTheSettings)
{
    soundtest::PulseServer server(44100, {"Second"});
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    const fs::path choiceFile = SettingsFile().parent_path() / "OutputDevice.txt";
    const auto items = [](const wchar_t* submenu) {
        return plat::GetSystemSubMenuItems(HeadlessRenderer::Active(), submenu);
    };
    const auto checked = [&](const wchar_t* submenu) {
        std::wstring text;
        for (const auto& item : items(submenu))
            if (item.checked) text += item.text;
        return text;
    };
    const auto choose = [&](const wchar_t* submenu, const std::wstring& text) {
        for (const auto& item : items(submenu))
            if (item.text == text) plat::UserSysCommand(HeadlessRenderer::Active(), item.command);
    };
    // Opens the context menu until the device is listed (or no longer is): the server announces
    // a new output to its clients a few milliseconds after it was plugged in.
    const auto listedWhenOpened = [&](const std::wstring& device, bool listed) {
        for (int i = 0; i < 250; ++i) {
            plat::UserOpenSystemMenu(HeadlessRenderer::Active());
            const auto list = items(L"出力デバイス");
            if (listed == (std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.text == device; }) !=
                           list.end()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    const auto readFile = [&] {
        std::ifstream in(choiceFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        ui.Do([&] {
            const auto devices = items(L"出力デバイス");
            ASSERT_GE(devices.size(), 3u);
            EXPECT_EQ(devices[0].text, L"既定のデバイス");
            EXPECT_EQ(devices[0].command, IDM_DEVICE_DEFAULT);
            EXPECT_EQ(checked(L"出力デバイス"), L"既定のデバイス");
            EXPECT_NE(std::find_if(devices.begin(), devices.end(), [](const auto& i) { return i.text == L"Second"; }),
                      devices.end());
            const auto channels = items(L"出力チャンネル");
            ASSERT_EQ(channels.size(), 3u);
            EXPECT_EQ(checked(L"出力チャンネル"), L"左右両方");
        });
        ui.Do([&] {
            choose(L"出力デバイス", L"Second");
            choose(L"出力チャンネル", L"右のみ");
            EXPECT_EQ(checked(L"出力デバイス"), L"Second");
            EXPECT_EQ(checked(L"出力チャンネル"), L"右のみ");
        });
        Run(ui, dlg);
    }
    EXPECT_EQ(readFile(), "Second\nright\n");
    EXPECT_EQ(fs::file_size(SettingsFile()), 96u);

    // A file of the earlier version, one line: that device, both channels.
    std::ofstream(choiceFile) << "Second\n";
    {
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        ui.Do([&] {
            EXPECT_EQ(checked(L"出力デバイス"), L"Second");
            EXPECT_EQ(checked(L"出力チャンネル"), L"左右両方");
        });
        Run(ui, dlg);
    }

    // Kept, absent at the start, plugged in later, unplugged again.
    std::ofstream(choiceFile) << "Later\n";
    {
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        int module = -1;
        ui.Do([&] { EXPECT_EQ(checked(L"出力デバイス"), L"既定のデバイス"); })
            .Do([&] {
                module = server.LoadSink("Later");
                ASSERT_TRUE(listedWhenOpened(L"Later", true)) << "the new device is not in the menu";
                EXPECT_EQ(checked(L"出力デバイス"), L"Later");
                EXPECT_TRUE(server.UnloadModule(module));
                ASSERT_TRUE(listedWhenOpened(L"Later", false)) << "the device is still in the menu";
                EXPECT_EQ(checked(L"出力デバイス"), L"既定のデバイス");
                // Choosing the default removes the file.
                plat::UserSysCommand(HeadlessRenderer::Active(), IDM_DEVICE_DEFAULT);
            });
        Run(ui, dlg);
        EXPECT_GE(module, 0);
    }
    EXPECT_FALSE(fs::exists(choiceFile));
    snd::ReleaseSoundDevice();
}

// SIGTERM, SIGINT and SIGHUP close the window as the window manager's close does: whatever
// dialog is open is cancelled first (a running job stops and leaves no file), then the window
// ends and its settings are saved.
TEST_F(ProgramTest, TerminationSignalsCloseTheWindowCancellingWhatRunsAndSaveTheSettings)
{
    fs::create_directories(DataFolder());
    WriteWave(DataFolder() / "Pink_AllPass_0dB.wav", Noise(4410, 3));
    struct Case {
        const char* what;
        int signal;
        bool job; // a band-filter job runs when the signal comes; otherwise the playback dialog
    } cases[] = {{"SIGTERM during playback", SIGTERM, false},
                 {"SIGINT during a job", SIGINT, true},
                 {"SIGHUP during playback", SIGHUP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(SettingsFile());
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        if (c.job) {
            ui.Click(1015).Click(IDC_BUTTON_PLAY).WaitFor(ActiveIs(kFilterCaption), "progress dialog");
        } else {
            ui.Click(IDC_BUTTON_PLAY).WaitFor(ActiveIs(kPlayCaption), "playback dialog");
        }
        ui.Do([&c] { ::raise(c.signal); });
        ui.WaitFor([] { return HeadlessRenderer::ActiveCaption() == kMainCaption; }, "dialogs cancelled");
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
        ASSERT_TRUE(fs::is_regular_file(SettingsFile()));
        EXPECT_EQ(LoadSettings().band[c.job ? 4 : 9], 0);
        if (c.job) {
            EXPECT_FALSE(fs::exists(DataFolder() / "Pink_Band4_0dB.wav"));
        }
    }
    // After the window, the signals are the process's again (default action): not tested by
    // raising one, which would end this test program.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
