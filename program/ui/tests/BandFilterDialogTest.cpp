// The band-filter dialog with the real libCobrine.so under the scripted renderer.
//
// Jobs run at 1000 Hz on a 100000-frame source: the dialog's six-second filter is then 6000 taps
// and the worker cuts the file into a few 32768-frame segments, which keeps each job well under a
// second while every path of the dialog is the one the program takes.
#include "program/ui/DialogBandFilter.h"

#include "program/ui/JobDialogTemplates.h"
#include "testsupport/SoundCapture.h"
#include "platform/headless/Headless.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>

extern "C" short Cobrine_DLL_GethStatus();

using Kind = generation::JobEnd::Kind;

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 1000;
constexpr int kFrames = 100000;

// The dialog with hooks: its own message map chains to the dialog's and records what the user
// would see after each job message.
class ObservedBandFilter : public CDialogBandFilter {
public:
    std::wstring initStatus, initNote;
    std::vector<std::wstring> progressTexts;
    std::vector<std::wstring> endTexts;
    std::function<void(ObservedBandFilter&, int segment)> onProgress;
    std::function<void(ObservedBandFilter&)> onEnd; // after the dialog's own handler

    BOOL OnInitDialog() override
    {
        const BOOL r = CDialogBandFilter::OnInitDialog();
        initStatus = StatusText();
        initNote = ::GetWindowTextW(::GetDlgItem(m_hWnd, IDC_STATIC_NOTE));
        return r;
    }
    std::wstring StatusText() const { return ::GetWindowTextW(::GetDlgItem(m_hWnd, IDC_STATIC_STATUS)); }

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

private:
    LRESULT Progress(WPARAM wParam, LPARAM lParam)
    {
        const LRESULT r = OnFilterProgress(wParam, lParam);
        progressTexts.push_back(StatusText());
        if (onProgress)
            onProgress(*this, static_cast<int>(wParam));
        return r;
    }
    LRESULT End(WPARAM wParam, LPARAM lParam)
    {
        const LRESULT r = OnFilterEnd(wParam, lParam);
        endTexts.push_back(StatusText());
        if (onEnd)
            onEnd(*this);
        return r;
    }
};

const afx::MessageMap ObservedBandFilter::messageMap = afx::MessageMap::Of<ObservedBandFilter, CDialogBandFilter>(
    afx::Message(generation::kJobProgressMessage, &ObservedBandFilter::Progress),
    afx::Message(generation::kJobEndMessage, &ObservedBandFilter::End));

class BandFilterDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("tess_bandfilter_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "Temp");
        m_main.m_strAppFolder = CString((m_dir.wstring() + L"/").c_str());
        m_main.m_strTempFolder = CString((m_dir.wstring() + L"/Temp/").c_str());
        m_main.m_dSampleRate = kRate;
        m_main.m_nSource = 0;
        SelectBand(0); // 31.5 Hz: 22 to 45 Hz, inside 1000 Hz's band
        ASSERT_TRUE(WriteNoise("Pink.wav", kRate));
    }
    void TearDown() override
    {
        WaitForWorkerEnd();
        fs::remove_all(m_dir);
    }

    void SelectBand(int index)
    {
        for (int& b : m_main.m_nBand)
            b = 1;
        m_main.m_nBand[index] = 0;
    }
    bool WriteNoise(const char* name, int rate)
    {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> samples(kFrames);
        for (float& s : samples)
            s = uniform(rng);
        return soundtest::WriteFloatWav((m_dir / name).string(), samples, rate);
    }
    // A work file left by an earlier job, which the library leaves alone when a job does not
    // finish: the dialog must remove it.
    void PlantStaleWorkFile()
    {
        std::FILE* f = std::fopen(WorkFile().c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs("stale", f);
        std::fclose(f);
    }
    // The work file of the job the dialog makes from m_main, in the test's Temp/.
    std::string WorkFile() const { return sys::WideToUtf8(generation::OctaveRequest(m_main).workPath.Str()); }
    // Runs dlg as the road does, on the job of m_main's selection; the job gives its turn up on
    // return.
    generation::JobEnd Run(CDialogBandFilter& dlg) const
    {
        generation::FilterJob job(generation::OctaveRequest(m_main));
        return dlg.RunFilter(job);
    }
    bool WorkFileExists() const { return fs::is_regular_file(WorkFile()); }

    // A worker that the test left running (a dialog that closed before the job's end) must be
    // gone before the next job is set up.
    static void WaitForWorkerEnd()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const short s = Cobrine_DLL_GethStatus();
            if (s != 0 && s != 1)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the worker did not end";
    }

    fs::path m_dir;
    CMain m_main;
};

std::wstring ProgressText(int segment, int segments)
{
    return std::to_wstring(segment) + L" / " + std::to_wstring(segments) + L" 分割処理中";
}

// A finished job at a rate whose six-fold is even and at one where it is odd (1000.5 Hz: the
// order 6003 must go to the library as 6004, which it would refuse otherwise).
class FinishedJobTest : public BandFilterDialogTest, public ::testing::WithParamInterface<double> {};

TEST_P(FinishedJobTest, EndsWithTheWorkersResultAndKeepsTheWorkFile)
{
    m_main.m_dSampleRate = GetParam();
    plat::HeadlessRenderer ui;
    ui.PressEnter(); // does not close the dialog while the job runs

    ObservedBandFilter dlg;
    EXPECT_EQ(Kind::Finished, Run(dlg).kind);
    EXPECT_EQ(2, dlg.m_nResult);
    EXPECT_TRUE(WorkFileExists());
    EXPECT_TRUE(generation::IsServable(CString(sys::Utf8ToWide(WorkFile())), kRate));

    EXPECT_EQ(L"処理中", dlg.initStatus);
    EXPECT_EQ(L"処理開始", dlg.initNote);
    const int segments = static_cast<int>(dlg.progressTexts.size());
    ASSERT_GE(segments, 2);
    for (int k = 1; k <= segments; ++k)
        EXPECT_EQ(ProgressText(k, segments), dlg.progressTexts[k - 1]);
    EXPECT_EQ(std::vector<std::wstring>{L"終了"}, dlg.endTexts);

    ASSERT_EQ(1u, ui.DialogsShown().size());
    EXPECT_EQ(IDD_DIALOG_BANDFILTER, ui.DialogsShown()[0].templateId);
    EXPECT_EQ(L"バンドフィルタ処理", ui.DialogsShown()[0].caption);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_TRUE(ui.Failures().empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, FinishedJobTest, ::testing::Values(1000.0, 1000.5));

// The Cancel button, and the window manager's close (close box, Alt+F4) which is the same.
TEST_F(BandFilterDialogTest, CancelGreysTheButtonAtOnceAndEndsWhenTheWorkerAnswers)
{
    const std::pair<const char*, void (*)(HWND)> inputs[] = {
        {"Cancel", [](HWND hDlg) { plat::UserClick(::GetDlgItem(hDlg, IDCANCEL)); }},
        {"close", [](HWND hDlg) { plat::UserClose(hDlg); }},
    };
    for (const auto& [name, input] : inputs) {
        PlantStaleWorkFile();
        plat::HeadlessRenderer ui;
        ObservedBandFilter dlg;
        bool checkedWhileRunning = false;
        // The input lands while the worker waits for the first progress message to be handled,
        // so the worker has not seen the stop request yet.
        dlg.onProgress = [&, input = input](ObservedBandFilter& d, int segment) {
            if (segment != 1)
                return;
            const HWND cancel = ::GetDlgItem(d.m_hWnd, IDCANCEL);
            input(d.m_hWnd);
            EXPECT_FALSE(::IsWindowEnabled(cancel));
            EXPECT_EQ(-1, d.m_nResult);
            EXPECT_EQ(d.progressTexts.back(), d.StatusText()); // not "キャンセル" yet
            EXPECT_TRUE(::IsWindow(d.m_hWnd));
            checkedWhileRunning = true;
        };
        dlg.onEnd = [&](ObservedBandFilter&) { EXPECT_FALSE(WorkFileExists()); };

        EXPECT_EQ(Kind::Cancelled, Run(dlg).kind) << name;
        EXPECT_TRUE(checkedWhileRunning) << name;
        EXPECT_EQ(-1, dlg.m_nResult) << name;
        EXPECT_EQ(std::vector<std::wstring>{L"キャンセル"}, dlg.endTexts) << name;
        EXPECT_EQ(1u, dlg.progressTexts.size()) << name << ": the worker stops after the segment it was in";
        EXPECT_FALSE(WorkFileExists()) << name;
        EXPECT_TRUE(ui.MessageBoxes().empty()) << name;
        EXPECT_TRUE(ui.Failures().empty()) << name;
    }
}

TEST_F(BandFilterDialogTest, AFailedJobEndsWithItsCodeAndDeletesTheWorkFile)
{
    struct Case {
        const char* what;
        int source;
        int fileRate;
    } cases[] = {
        {"missing source (Other.wav, for source 2)", 2, 0},
        {"missing source (Other.wav, for an unknown source 7)", 7, 0},
        {"source at another rate than the engine's", 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileRate != 0) {
            ASSERT_TRUE(WriteNoise("White.wav", c.fileRate));
        }
        PlantStaleWorkFile();
        m_main.m_nSource = c.source;
        plat::HeadlessRenderer ui;
        ObservedBandFilter dlg;
    
        EXPECT_EQ(Kind::Failed, Run(dlg).kind);
        EXPECT_EQ(-2, dlg.m_nResult);
        EXPECT_EQ(std::vector<std::wstring>{L"エラー発生"}, dlg.endTexts);
        EXPECT_FALSE(WorkFileExists());
        EXPECT_TRUE(ui.MessageBoxes().empty());
        WaitForWorkerEnd();
    }
}

TEST_F(BandFilterDialogTest, ASetUpRefusalClosesTheDialogWhenShown)
{
    struct Case {
        const char* what;
        double rate;
        int band;
        int expected;
    } cases[] = {
        {"rate 0 refused by SetChNum", 0.0, 0, -10},
        {"negative rate refused by SetChNum", -44100.0, 0, -10},
        {"All Pass above the Nyquist frequency of 1000 Hz", 1000.0, 9, -11},
        {"8 kHz band above the Nyquist frequency of 1000 Hz", 1000.0, 8, -11},
        {"a rate whose filter order does not fit an int", 1e12, 0, -11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_main.m_dSampleRate = c.rate;
        SelectBand(c.band);
        PlantStaleWorkFile(); // under the name of this selection's job
        plat::HeadlessRenderer ui;
        ObservedBandFilter dlg;
    
        const generation::JobEnd end = Run(dlg);
        EXPECT_EQ(Kind::Refused, end.kind);
        EXPECT_EQ(c.expected, static_cast<int>(end.refusal));
        EXPECT_EQ(c.expected, dlg.m_nResult);
        EXPECT_EQ(L"エラー発生", dlg.initStatus);
        EXPECT_EQ(L"エラー発生", dlg.m_strStatus);
        EXPECT_TRUE(dlg.progressTexts.empty());
        EXPECT_TRUE(dlg.endTexts.empty());
        EXPECT_TRUE(WorkFileExists()) << "no job ran, so nothing is deleted";
        ASSERT_EQ(1u, ui.DialogsShown().size()) << "the dialog is shown, then closes itself";
        EXPECT_TRUE(ui.MessageBoxes().empty());
        EXPECT_TRUE(ui.Failures().empty());
    }
}

TEST_F(BandFilterDialogTest, AnEndMessageOfZeroClosesWithZeroAndDeletesTheWorkFile)
{
    PlantStaleWorkFile();
    plat::HeadlessRenderer ui;
    ObservedBandFilter dlg;
    // A library that ends its job with 0: delivered in place of the first progress step.
    dlg.onProgress = [](ObservedBandFilter& d, int segment) {
        if (segment == 1) {
            d.SendMessage(generation::kJobEndMessage, 0, 0);
            generation::FilterJob::Stop(); // the real worker is no longer listened to
        }
    };

    EXPECT_EQ(Kind::NoResult, Run(dlg).kind);
    EXPECT_EQ(0, dlg.m_nResult);
    ASSERT_FALSE(dlg.endTexts.empty());
    EXPECT_EQ(L"エラー発生", dlg.endTexts.front());
    EXPECT_FALSE(WorkFileExists());
}

TEST_F(BandFilterDialogTest, WithoutAJobTheDialogClosesWithNoResult)
{
    plat::HeadlessRenderer ui;
    ObservedBandFilter dlg;
    EXPECT_EQ(0, dlg.DoModal());
    EXPECT_EQ(0, dlg.m_nResult);
    EXPECT_TRUE(ui.Failures().empty());
}

// Another holder of the folder's turn: the dialog shows that it waits, from a helper thread, and
// either Esc ends the wait as a cancel (no job ran, nothing deleted) or the job runs once the
// turn is free.
TEST_F(BandFilterDialogTest, WaitsVisiblyForTheFoldersTurn)
{
    const auto waiting = [] { return plat::HeadlessRenderer::Text(IDC_STATIC_STATUS) == generation::kWaitingText; };
    sys::FileLock other;
    ASSERT_TRUE(other.Lock(generation::OctaveRequest(m_main).lockPath.Str()));
    {
        PlantStaleWorkFile();
        plat::HeadlessRenderer ui;
        ui.WaitFor(waiting, "waiting status").PressEsc();
        ObservedBandFilter dlg;
            EXPECT_EQ(Kind::Cancelled, Run(dlg).kind);
        EXPECT_EQ(-1, dlg.m_nResult);
        EXPECT_EQ(std::wstring(generation::kWaitingText), dlg.initStatus);
        EXPECT_TRUE(dlg.progressTexts.empty());
        EXPECT_TRUE(WorkFileExists()) << "no job ran, so nothing is deleted";
        EXPECT_TRUE(ui.Failures().empty());
    }
    {
        plat::HeadlessRenderer ui;
        ui.WaitFor(waiting, "waiting status").Do([&] { other.Unlock(); });
        ObservedBandFilter dlg;
            EXPECT_EQ(Kind::Finished, Run(dlg).kind);
        EXPECT_EQ(2, dlg.m_nResult);
        EXPECT_FALSE(dlg.progressTexts.empty());
        EXPECT_EQ(std::vector<std::wstring>{L"終了"}, dlg.endTexts);
        EXPECT_TRUE(WorkFileExists());
        EXPECT_TRUE(ui.Failures().empty());
    }
}

} // namespace
