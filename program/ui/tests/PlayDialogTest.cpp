// The playback dialog on the virtual clock: every 500 ms tick at its exact time, a minute of
// timed play in milliseconds.
//
// What the dialog asks of the sound is recorded by the PlaySoundW defined below: an object file
// of the test that defines the function keeps the linker from taking the SDL one out of the
// static sound library. What that function does with the calls is tested as sound in
// PlayDialogSoundTest.cpp.
#include "program/ui/DialogPlay.h"

#include "program/ui/JobDialogTemplates.h"
#include "platform/headless/Headless.h"
#include "sound/PlaySound.h"
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SoundCall {
    std::uint64_t ms;  // platform clock
    std::wstring path; // empty: stop
    DWORD flags;

    bool operator==(const SoundCall&) const = default;
};
std::vector<SoundCall> g_soundCalls;

} // namespace

BOOL PlaySoundW(const wchar_t* pszSound, void*, DWORD fdwSound)
{
    g_soundCalls.push_back({plat::ClockNowMs(), pszSound ? pszSound : L"", fdwSound});
    return TRUE;
}

namespace {

constexpr DWORD kLoop = SND_FILENAME | SND_LOOP | SND_ASYNC;
constexpr std::int64_t kRed = RGB(255, 0, 0);
constexpr std::int64_t kBlue = RGB(0, 0, 255);
const std::wstring kFile = L"/data/Pink_Band5_-10dB.wav";

SoundCall Start(std::uint64_t ms) { return {ms, kFile, kLoop}; }
SoundCall Stop(std::uint64_t ms) { return {ms, L"", 0}; }

void PrintTo(const SoundCall& c, std::ostream* os)
{
    *os << (c.path.empty() ? "stop" : "start") << "@" << c.ms;
}

struct Colour {
    std::uint64_t ms;
    std::int64_t colour;
    bool operator==(const Colour&) const = default;
};
void PrintTo(const Colour& c, std::ostream* os)
{
    *os << (c.colour == kRed ? "red" : c.colour == kBlue ? "blue" : "other") << "@" << c.ms;
}

class PlayDialogTest : public ::testing::Test {
protected:
    void SetUp() override { g_soundCalls.clear(); }

    // Runs the dialog under the script and returns its result; m_endMs is when it closed.
    INT_PTR Run(plat::HeadlessRenderer& ui)
    {
        CDialogPlay dlg;
        dlg.m_pMain = &m_main;
        dlg.m_strPath = CString(kFile.c_str());
        const INT_PTR r = dlg.DoModal();
        m_endMs = plat::ClockNowMs();
        EXPECT_EQ(0u, dlg.m_nTimerId);
        EXPECT_EQ(0, dlg.m_bSounding);
        EXPECT_TRUE(ui.Failures().empty());
        for (const auto& b : ui.Backgrounds())
            m_colours.push_back({b.timeMs, b.colour});
        return r;
    }

    CMain m_main;
    std::uint64_t m_endMs = 0;
    std::vector<Colour> m_colours;
};

// Red at the start, then a flip at every tick up to lastMs.
std::vector<Colour> Blinking(std::uint64_t lastMs)
{
    std::vector<Colour> v;
    for (std::uint64_t t = 0; t <= lastMs; t += 500)
        v.push_back({t, (t / 500) % 2 == 0 ? kRed : kBlue});
    return v;
}

TEST_F(PlayDialogTest, ContinuousBlinksEveryHalfSecondAndLeavesTheSoundAlone)
{
    m_main.m_nPlayMode = 0;
    m_main.m_nPlayMinutes = 0; // would end a timed play at the first tick
    plat::HeadlessRenderer ui;
    ui.Wait(2000).PressEnter().Wait(1200).Close();

    EXPECT_EQ(IDCANCEL, Run(ui));
    EXPECT_EQ(3200u, m_endMs) << "Enter does not end it; a close request does, at once, as Esc and Cancel";
    EXPECT_EQ((std::vector<SoundCall>{Start(0), Stop(3200)}), g_soundCalls);
    EXPECT_EQ(Blinking(3000), m_colours);
    ASSERT_FALSE(ui.DialogsShown().empty());
    EXPECT_EQ(IDD_DIALOG_PLAY, ui.DialogsShown()[0].templateId);
    EXPECT_EQ(L"再生中", ui.DialogsShown()[0].caption);
}

TEST_F(PlayDialogTest, BurstSwitchesAtTheFirstTickAtOrAfterEachPhaseAndRestartsTheFile)
{
    m_main.m_nPlayMode = 1;
    m_main.m_nBurstOnSec = 1;
    m_main.m_nBurstOffSec = 9;
    plat::HeadlessRenderer ui;
    ui.Wait(24300).Click(IDCANCEL); // in the third OFF phase

    EXPECT_EQ(IDCANCEL, Run(ui));
    EXPECT_EQ(24300u, m_endMs) << "Cancel in an OFF phase closes at once";
    EXPECT_EQ((std::vector<SoundCall>{Start(0), Stop(1000), Start(10000), Stop(11000), Start(20000), Stop(21000),
                                      Stop(24300)}),
              g_soundCalls);
    EXPECT_EQ((std::vector<Colour>{{0, kRed}, {1000, kBlue}, {10000, kRed}, {11000, kBlue}, {20000, kRed},
                                   {21000, kBlue}}),
              m_colours);
}

TEST_F(PlayDialogTest, ALateTickLengthensOnlyItsOwnPhase)
{
    // The first tick after the ON threshold comes 300 ms late (the UI thread was busy): the OFF
    // phase is timed from that switch, so it still lasts its full length.
    m_main.m_nPlayMode = 1;
    m_main.m_nBurstOnSec = 1;
    m_main.m_nBurstOffSec = 2;
    plat::HeadlessRenderer ui;
    ui.Wait(700).Do([] { plat::AdvanceVirtualClock(600); }).Wait(3000).PressEsc();

    Run(ui);
    ASSERT_GE(g_soundCalls.size(), 3u);
    const std::uint64_t off = g_soundCalls[1].ms;
    EXPECT_EQ(1300u, off);
    EXPECT_EQ(kFile, g_soundCalls[2].path);
    EXPECT_GE(g_soundCalls[2].ms, off + 2000);
    EXPECT_LT(g_soundCalls[2].ms, off + 2500);
}

// Timed play, and every play mode other than 0 and 1, which behaves as timed.
class TimedPlayTest : public PlayDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(TimedPlayTest, ClosesByItselfAfterTheMinutesAndStopsTheSound)
{
    m_main.m_nPlayMode = GetParam();
    m_main.m_nPlayMinutes = 1;
    plat::HeadlessRenderer ui; // no steps: only the dialog's own timer can end it

    EXPECT_EQ(IDCANCEL, Run(ui));
    EXPECT_GE(m_endMs, 60000u);
    EXPECT_LE(m_endMs, 60500u);
    EXPECT_EQ((std::vector<SoundCall>{Start(0), Stop(m_endMs)}), g_soundCalls);
    EXPECT_EQ(Blinking(m_endMs), m_colours);
}

INSTANTIATE_TEST_SUITE_P(Modes, TimedPlayTest, ::testing::Values(2, 3, -1));

TEST_F(PlayDialogTest, TimedPlayEndsEarlierByEsc)
{
    m_main.m_nPlayMode = 2;
    m_main.m_nPlayMinutes = 1;
    plat::HeadlessRenderer ui;
    ui.Wait(1700).PressEsc();

    EXPECT_EQ(IDCANCEL, Run(ui));
    EXPECT_EQ(1700u, m_endMs);
    EXPECT_EQ((std::vector<SoundCall>{Start(0), Stop(1700)}), g_soundCalls);
}

} // namespace
