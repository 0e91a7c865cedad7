// The playback dialog on the virtual clock with the real player underneath: the PlaySoundW below
// hands every call to the player and moves the virtual clock on by the real time the call took,
// so a start that held the UI thread shows as a late switch and a late answer to Cancel. The
// file is 20 minutes long, the length at which reading it at every burst ON stretched the OFF
// phases to three seconds. SDL's dummy driver plays it (nothing is heard; the player works as
// with any device).
#include "program/ui/DialogPlay.h"

#include "testsupport/SoundCapture.h"
#include "platform/headless/Headless.h"
#include "sound/Player.h"
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

struct Call {
    std::uint64_t ms; // virtual clock when the call was made
    bool start;
};
std::vector<Call> g_calls;

} // namespace

BOOL PlaySoundW(const wchar_t* pszSound, void*, DWORD fdwSound)
{
    g_calls.push_back({plat::ClockNowMs(), pszSound != nullptr});
    const auto t0 = std::chrono::steady_clock::now();
    BOOL r = TRUE;
    if (pszSound == nullptr)
        snd::detail::Stop();
    else
        r = snd::detail::Start(pszSound, fdwSound);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    plat::AdvanceVirtualClock(static_cast<std::uint64_t>(took.count()));
    return r;
}

namespace {

namespace fs = std::filesystem;

TEST(PlayDialogStart, BurstOnATwentyMinuteFileKeepsItsOffPhasesAndAnswersCancelAtTheSwitch)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    snd::ReleaseSoundDevice();
    const fs::path dir = fs::temp_directory_path() / ("tess_playstart_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr int kRate = 8000;
    ASSERT_TRUE(soundtest::WriteFloatWav((dir / "noise.wav").string(),
                                         soundtest::Noise(static_cast<std::size_t>(20 * 60) * kRate, 9), kRate));
    CMain main;
    main.m_nPlayMode = 1;
    main.m_nBurstOnSec = 1;
    main.m_nBurstOffSec = 1;
    plat::HeadlessRenderer ui;
    // Esc right at the third ON switch: the dialog must take it at once.
    ui.Wait(4000).PressEsc();
    CDialogPlay dlg;
    dlg.m_pMain = &main;
    dlg.m_strPath = CString((dir / "noise.wav").wstring().c_str());
    const std::uint64_t opened = plat::ClockNowMs();
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    const std::uint64_t closed = plat::ClockNowMs() - opened;
    snd::ReleaseSoundDevice();
    fs::remove_all(dir);
    EXPECT_TRUE(ui.Failures().empty());

    ASSERT_GE(g_calls.size(), 5u);
    for (std::size_t i = 1; i + 1 < g_calls.size(); ++i) {
        const std::uint64_t phase = g_calls[i + 1].ms - g_calls[i].ms;
        if (!g_calls[i].start) { // an OFF phase: from a stop to the next start
            EXPECT_GE(phase, 1000u) << "OFF phase " << i;
            EXPECT_LE(phase, 1500u) << "OFF phase " << i;
        }
    }
    // Esc came at 4000 ms, in the tick of the third start: answered within that tick.
    EXPECT_LT(closed, 4500u);
}

} // namespace
