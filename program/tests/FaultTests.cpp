// Faults under the whole program: the real main window with its engine, job dialogs and both
// libraries on the scripted renderer, while the disk fills, the process dies in a job, the
// settings file cannot be written or the files change under it. What must hold: one message
// where one is due, no cache file that is not complete, nothing lost, no crash, and the next
// request works once the fault is gone.
//
// Runs as root in CI, where permissions do not stop writes, so the faults are made without them:
// RLIMIT_FSIZE for a full disk, a file where a folder belongs, a killed child process.
#include "program/ui/TessivandrelDlg.h"

#include "program/tests/ProgramFolder.h"
#include "testsupport/Files.h"
#include "testsupport/MessageBoxes.h"
#include "platform/afx/AfxMessageBox.h"
#include "platform/headless/Headless.h"
#include "sound/PlaySound.h"
#include "platform/sys/Sys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using plat::HeadlessRenderer;
using namespace apptest;

using Box = testsupport::RecordedBox;

// The boxes shown; the engine's file messages end with the path, so only their first line.
std::vector<Box> Boxes(const HeadlessRenderer& ui)
{
    std::vector<Box> boxes = testsupport::RecordedBoxes(ui);
    for (Box& box : boxes) {
        if (box.caption == AfxGetAppName() && box.text.find(L'\n') != std::wstring::npos)
            box.text = box.text.substr(0, box.text.find(L'\n') + 1);
    }
    return boxes;
}

std::wstring DataPath(const char* name) { return sys::Utf8ToWide((DataFolder() / name).string()); }

// The bytes of a file; empty for a folder or nothing.
testsupport::Bytes Bytes(const fs::path& p) { return testsupport::ReadBytes(p); }

std::function<bool()> ActiveIs(const wchar_t* caption)
{
    return [caption] { return HeadlessRenderer::ActiveCaption() == caption; };
}

HeadlessRenderer& PlayAndStop(HeadlessRenderer& ui)
{
    return ui.Click(IDC_BUTTON_PLAY).WaitFor(ActiveIs(kPlayCaption), "playback dialog").PressEsc();
}

HeadlessRenderer& PlayIntoMessageBox(HeadlessRenderer& ui, std::size_t boxesBefore)
{
    return ui.Click(IDC_BUTTON_PLAY).WaitFor([&ui, boxesBefore] { return ui.MessageBoxes().size() > boxesBefore; },
                                             "message box");
}

float Peak(const std::vector<float>& v)
{
    float p = 0;
    for (float s : v)
        p = std::max(p, std::abs(s));
    return p;
}

using testsupport::FileSizeLimit;

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlayedSounds().clear();
        ResetProgramFolder();
    }
    void TearDown() override
    {
        // A file left where a folder belongs would break the next test's reset.
        std::error_code ec;
        fs::remove_all(DataFolder(), ec);
        fs::remove_all(TempFolder(), ec);
        fs::remove_all(SettingsFile(), ec);
        // A source a test replaced is written afresh by the next reset.
        fs::remove_all(Folder() / "Pink.wav", ec);
    }
    static HeadlessRenderer::Options Options()
    {
        HeadlessRenderer::Options o;
        o.stallTimeout = std::chrono::seconds(120); // a filter segment sends nothing meanwhile
        return o;
    }
    static void Run(HeadlessRenderer& ui, CTessivandrelDlg& dlg)
    {
        ui.Close();
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    }
};

// The level file is written while the disk is full: the level stage's message, no file under the
// cache name (nor a stray partial one), the 0 dB file untouched; once there is room again the
// same request derives the level file and plays it.
TEST_F(FaultTest, DiskFullWhileWritingCacheFileShowsMessageLeavesNoFileAndNextPlayRetries)
{
    fs::create_directories(DataFolder());
    WriteWave(DataFolder() / "Pink_AP.wav", Noise(kSourceFrames, 3));
    const auto base = Bytes(DataFolder() / "Pink_AP.wav");

    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    std::unique_ptr<FileSizeLimit> full;
    ui.Select(IDC_COMBO_LEVEL, 1).Do([&] { full = std::make_unique<FileSizeLimit>(4096); });
    PlayIntoMessageBox(ui, 0).ExpectActive(kMainCaption).Do([&] {
        full.reset();
        EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{"Pink_AP.wav"});
        EXPECT_TRUE(PlayedSounds().empty());
    });
    PlayAndStop(ui);
    Run(ui, dlg);

    EXPECT_EQ(Boxes(ui), (std::vector<Box>{{L"Waveファイル作成失敗(B).\n", L"レベル調整処理", MB_ICONERROR}}));
    EXPECT_EQ(PlayedSounds(), std::vector<std::wstring>{DataPath("Pink_AP_-2dB.wav")});
    EXPECT_EQ(Listing(DataFolder()), (std::vector<std::string>{"Pink_AP.wav", "Pink_AP_-2dB.wav"}));
    EXPECT_EQ(Bytes(DataFolder() / "Pink_AP.wav"), base);
    // Derived from the 0 dB file as loaded, that is normalised to a peak of 1.
    EXPECT_NEAR(Peak(ReadWave(DataFolder() / "Pink_AP_-2dB.wav")), std::pow(10.0, -2.0 / 20.0), 1e-6);
}

// The process dies (SIGKILL, no handler runs) while its band-filter job is writing. The next
// start finds no cache file and no Temp.wav it could mistake for a result; its request runs the
// job again and the cache file it makes is complete.
TEST_F(FaultTest, KilledInTheMiddleOfABandFilterJobNextStartServesNothingDamaged)
{
    // A source of six segments, so that the job still runs when its work file is seen, however
    // quick the filtering.
    const std::size_t frames = static_cast<std::size_t>(kSourceRate) * 60;
    WriteWave(Folder() / "Pink.wav", Noise(frames, 3));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The job's output is written under a name of its own in Temp/ until it is complete; its
        // appearance means the worker is inside its segment loop.
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        ui.Click(IDC_BUTTON_PLAY)
            .WaitFor(ActiveIs(kFilterCaption), "progress dialog")
            .WaitFor([] { return !Listing(TempFolder()).empty(); }, "work file")
            .Do([] { raise(SIGKILL); });
        dlg.DoModal();
        _exit(3); // not killed: the job ended before the work file was seen
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{});
    for (const std::string& name : Listing(TempFolder()))
        EXPECT_NE(name, "Temp.wav") << "an incomplete work file under the name the program reads";
    EXPECT_FALSE(Listing(TempFolder()).empty()) << "the killed job's work file stays until the next turn";

    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    PlayAndStop(ui);
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(PlayedSounds(), std::vector<std::wstring>{DataPath("Pink_AP.wav")});
    EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{"Pink_AP.wav"});
    EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{}) << "the dead process's work file is removed";
    const std::vector<float> made = ReadWave(DataFolder() / "Pink_AP.wav");
    EXPECT_EQ(made.size(), frames);
    EXPECT_FLOAT_EQ(Peak(made), 1.0f);
}

// The settings cannot be written when the window closes: nothing is reported, and the file the
// previous run saved stays as it was, whole.
struct SettingsFault {
    const char* name;
    std::function<void()> prepare;              // before the window opens
    std::function<std::function<void()>()> arm; // just before the close; returns the disarm
    bool previousFile;                          // a settings file of an earlier run exists
};

class UnwritableSettingsTest : public FaultTest, public ::testing::WithParamInterface<SettingsFault> {};

TEST_P(UnwritableSettingsTest, NothingReportedAndPreviousSettingsKept)
{
    const SettingsFault& c = GetParam();
    // An earlier run played White, 1 kHz, burst 2/3 s, -20 dB, 7 minutes.
    if (c.previousFile) {
        HeadlessRenderer ui(Options());
        CTessivandrelDlg dlg;
        fs::create_directories(DataFolder());
        WriteWave(DataFolder() / "White_Band5_-20dB.wav", Noise(4410, 4));
        ui.Click(IDC_RADIO_WHITE).Click(1016).Click(IDC_RADIO_BURST).Select(IDC_COMBO_ON_SEC, 1)
            .Select(IDC_COMBO_OFF_SEC, 2).Select(IDC_COMBO_LEVEL, 10).Type(IDC_EDIT_MINUTES, L"7");
        PlayAndStop(ui);
        Run(ui, dlg);
        ASSERT_EQ(ui.MessageBoxes().size(), 0u);
    }
    const auto previous = Bytes(SettingsFile());
    if (c.prepare)
        c.prepare();

    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    std::function<void()> disarm;
    fs::create_directories(DataFolder());
    WriteWave(DataFolder() / "Pink_AP_-60dB.wav", Noise(4410, 6));
    ui.Click(IDC_RADIO_PINK).Click(1020).Click(IDC_RADIO_CONTINUOUS).Select(IDC_COMBO_LEVEL, 30);
    PlayAndStop(ui);
    ui.Do([&] { disarm = c.arm(); });
    Run(ui, dlg);
    if (disarm)
        disarm();

    EXPECT_EQ(Boxes(ui), std::vector<Box>{});
    EXPECT_EQ(Bytes(SettingsFile()), previous);
    if (c.previousFile) {
        CTessivandrelDlg next;
        HeadlessRenderer ui2(Options());
        ui2.Do([] {
            EXPECT_TRUE(HeadlessRenderer::Checked(IDC_RADIO_WHITE));
            EXPECT_TRUE(HeadlessRenderer::Checked(IDC_RADIO_BURST));
            EXPECT_EQ(HeadlessRenderer::Selection(IDC_COMBO_LEVEL), 10);
            EXPECT_EQ(HeadlessRenderer::Text(IDC_EDIT_MINUTES), L"7");
        });
        Run(ui2, next);
        EXPECT_EQ(Boxes(ui2), std::vector<Box>{});
    }
    // Nothing half-written beside it either.
    for (const std::string& name : Listing(Folder()))
        EXPECT_TRUE(name.find("Tessivandrel.dat") == std::string::npos || name == "Tessivandrel.dat") << name;
}

INSTANTIATE_TEST_SUITE_P(
    AtClose, UnwritableSettingsTest,
    ::testing::Values(
        // The disk is full: the 96 bytes do not fit.
        SettingsFault{"DiskFull", nullptr,
                      [] {
                          auto limit = std::make_shared<FileSizeLimit>(40);
                          return std::function<void()>([limit]() mutable { limit.reset(); });
                      },
                      true},
        // A folder has taken the settings file's name: neither read at start nor replaced.
        SettingsFault{"FolderAtSettingsPath", [] { fs::create_directories(SettingsFile()); },
                      [] { return std::function<void()>(); }, false}),
    [](const ::testing::TestParamInfo<SettingsFault>& info) { return std::string(info.param.name); });

// The Data folder cannot be made or written (a file holds its name): the start reports it, the
// request still filters, and its normalisation stage reports that the file could not be made;
// the window stays usable and nothing is played.
TEST_F(FaultTest, UnwritableDataFolderShowsTheFolderAndWriteMessages)
{
    { std::ofstream(DataFolder()) << "not a folder"; }
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    PlayIntoMessageBox(ui, 1).ExpectActive(kMainCaption);
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), (std::vector<Box>{{L"データ保存フォルダが作成できませんでした.", AfxGetAppName(), MB_ICONWARNING},
                                           {L"Waveファイル作成失敗(A).\n", L"正規化処理", MB_ICONERROR}}));
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_TRUE(fs::is_regular_file(DataFolder()));
}

// A source noise is replaced after the start check by something the job cannot use: the filter
// stage's error message, no cache file, no crash; the window stays usable for the next request.
struct SourceFault {
    const char* name;
    std::function<void(const fs::path&)> replace;
};

class ReplacedSourceTest : public FaultTest, public ::testing::WithParamInterface<SourceFault> {};

TEST_P(ReplacedSourceTest, FilterStageReportsErrorAndNothingIsCached)
{
    const SourceFault& c = GetParam();
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Do([&] { c.replace(Folder() / "Pink.wav"); });
    PlayIntoMessageBox(ui, 0).ExpectActive(kMainCaption);
    Run(ui, dlg);
    EXPECT_EQ(Boxes(ui), (std::vector<Box>{{L"エラー発生.\n", L"フィルタ処理", MB_ICONERROR}}));
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(Listing(DataFolder()), std::vector<std::string>{});
    EXPECT_EQ(Listing(TempFolder()), std::vector<std::string>{});
}

void Truncate(const fs::path& p, std::uintmax_t size) { fs::resize_file(p, size); }

INSTANTIATE_TEST_SUITE_P(
    AfterStart, ReplacedSourceTest,
    ::testing::Values(
        SourceFault{"Empty", [](const fs::path& p) { Truncate(p, 0); }},
        SourceFault{"HeaderOnly", [](const fs::path& p) { Truncate(p, 30); }},
        // The data chunk announces more than the file holds.
        SourceFault{"DataCutShort", [](const fs::path& p) { Truncate(p, 44 + 4 * 100); }},
        SourceFault{"OtherRate", [](const fs::path& p) { WriteWave(p, Noise(kSourceFrames, 77), 48000); }},
        SourceFault{"FolderInItsPlace",
                    [](const fs::path& p) {
                        fs::remove(p);
                        fs::create_directory(p);
                    }},
        SourceFault{"RandomBytes",
                    [](const fs::path& p) {
                        std::ofstream out(p, std::ios::binary | std::ios::trunc);
                        unsigned x = 99;
                        for (int i = 0; i < 5000; ++i) {
                            x = x * 1103515245u + 12345u;
                            out.put(static_cast<char>(x >> 16));
                        }
                    }}),
    [](const ::testing::TestParamInfo<SourceFault>& info) { return std::string(info.param.name); });

} // namespace
