// The playback dialog heard through a real sound server (a private one, testsupport/PulseServer.h)
// in real time: burst 1 s ON / 1 s OFF on a 20-minute file, the length at which
// a start that read the whole file made the OFF phases three times too long and Cancel wait.
#include "program/ui/DialogPlay.h"

#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"
#include "platform/headless/Headless.h"
#include "sound/PlaySound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

// A low rate keeps 20 minutes of float samples at 38 MB.
constexpr int kRate = 8000;

TEST(PlayDialogSound, BurstOnALongFileKeepsItsPhasesAndAnswersCancelAtOnce)
{
    PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    const fs::path dir = fs::temp_directory_path() / ("tess_playsound_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<float> file = Noise(static_cast<std::size_t>(20 * 60) * kRate, 5);
    ASSERT_TRUE(WriteFloatWav((dir / "noise.wav").string(), file, kRate));

    CMain main;
    main.m_nPlayMode = 1;
    main.m_nBurstOnSec = 1;
    main.m_nBurstOffSec = 1;
    plat::HeadlessRenderer::Options options;
    options.virtualClock = false;
    plat::HeadlessRenderer ui(options);
    // ON, OFF, then Esc in the second ON phase, which restarted the file kept from the first:
    // pressed once the server has heard a tenth of a second of that phase (looked at whenever
    // the dialog's loop is idle, at its ticks), however late a busy machine brought it.
    const auto secondOnHeard = [&] {
        std::vector<Stretch> heard = MergeDropouts(SplitStretches(server.Capture()), kRate / 5);
        if (!heard.empty() && !heard.front().sound)
            heard.erase(heard.begin());
        return heard.size() >= 3 && heard[2].sound && heard[2].length >= kRate / 10;
    };
    std::chrono::steady_clock::time_point escAt;
    ui.WaitFor(secondOnHeard, "the second ON phase heard")
        .Do([&] { escAt = std::chrono::steady_clock::now(); })
        .PressEsc();

    CDialogPlay dlg;
    dlg.m_pMain = &main;
    dlg.m_strPath = CString((dir / "noise.wav").wstring().c_str());
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    const double closeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - escAt).count();
    EXPECT_TRUE(ui.Failures().empty());
    ASSERT_TRUE(server.WaitForSilence(kRate / 2)) << "sound after the stop";
    snd::ReleaseSoundDevice();

    // Esc is answered at once: a dialog held by the file's reading would have answered it
    // seconds later (a start that held it shows too as a longer OFF phase, below). The bound is
    // generous: the machine may be busy.
    EXPECT_LT(closeSeconds, 1.4);

    const std::vector<float> capture = server.Capture();
    std::vector<Stretch> stretches = MergeDropouts(SplitStretches(capture), kRate / 5);
    ASSERT_FALSE(stretches.empty());
    if (!stretches.front().sound)
        stretches.erase(stretches.begin()); // the server's silence before the dialog opened
    std::string layout;
    for (const Stretch& s : stretches)
        layout += (s.sound ? " sound " : " silence ") + std::to_string(s.begin) + "+" + std::to_string(s.length);
    ASSERT_EQ(4u, stretches.size()) << "expected ON, OFF, ON, then silence; got" << layout;
    for (std::size_t i : {0u, 2u}) {
        ASSERT_TRUE(stretches[i].sound);
        const std::vector<float> heard = Heard(capture, stretches[i]);
        EXPECT_EQ(heard.size(), FirstMismatchAgainstLoop(heard, Stretch{true, 0, heard.size()}, file, kRate))
            << "ON phase " << i / 2 << " is not the file from its first sample";
    }
    // A phase of 1 s lasts until the first 500 ms tick at or after 1 s: 1.0 to 1.5 s, widened by
    // a device buffer at each end for where the server's clock cut it.
    const auto seconds = [](const Stretch& s) { return static_cast<double>(s.length) / kRate; };
    EXPECT_GT(seconds(stretches[0]), 0.85);
    EXPECT_LT(seconds(stretches[0]), 1.65);
    EXPECT_GT(seconds(stretches[1]), 0.85);
    EXPECT_LT(seconds(stretches[1]), 1.65) << "the OFF phase grew: the restart held the dialog";
    EXPECT_GT(seconds(stretches[2]), 0.1);
    fs::remove_all(dir);
}

} // namespace
