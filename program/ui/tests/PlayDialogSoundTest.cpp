// The playback dialog checked as sound, in real time: SDL's disk driver records what the device
// would have played while a burst of 1 s ON / 1 s OFF runs for about 2.8 s.
#include "DialogPlay.h"

#include "SoundCapture.h"
#include "headless/Headless.h"
#include "sound/PlaySound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

constexpr int kRate = 44100;

TEST(PlayDialogSound, BurstPlaysTheFileFromItsStartInEachOnPhaseAndSilenceInEachOffPhase)
{
    const fs::path dir = fs::temp_directory_path() / ("tess_playsound_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string raw = (dir / "capture.raw").string();
    UseDiskDriver(raw);
    snd::ReleaseSoundDevice();
    // A quarter-second file: each ON phase loops it about four times.
    const std::vector<float> file = Ramp(kRate / 4);
    ASSERT_TRUE(WriteFloatWav((dir / "noise.wav").string(), file, kRate));

    CMain main;
    main.m_nPlayMode = 1;
    main.m_nBurstOnSec = 1;
    main.m_nBurstOffSec = 1;
    plat::HeadlessRenderer::Options options;
    options.virtualClock = false;
    plat::HeadlessRenderer ui(options);
    // ON, OFF, then part of the second ON phase. On a real clock a phase ends at the tick after
    // its threshold when the switch itself came a little after its tick, so OFF may take 1.5 s.
    ui.Wait(2800).PressEsc();

    CDialogPlay dlg;
    dlg.m_pMain = &main;
    dlg.m_strPath = CString((dir / "noise.wav").wstring().c_str());
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // silence after the stop
    snd::ReleaseSoundDevice();
    EXPECT_TRUE(ui.Failures().empty());

    const std::vector<float> capture = ReadCapture(raw);
    std::vector<Stretch> stretches = SplitStretches(capture);
    DropOpeningSilence(stretches, kRate / 20);
    std::string layout;
    for (const Stretch& s : stretches)
        layout += (s.sound ? " sound " : " silence ") + std::to_string(s.begin) + "+" + std::to_string(s.length);
    ASSERT_EQ(4u, stretches.size()) << "expected ON, OFF, ON, then silence; got" << layout;
    const auto seconds = [](const Stretch& s) { return static_cast<double>(s.length) / kRate; };
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_EQ(i % 2 == 0, stretches[i].sound) << "stretch " << i;
    for (std::size_t i : {0u, 2u})
        EXPECT_EQ(stretches[i].length, FirstMismatchAgainstLoop(capture, stretches[i], file, kRate))
            << "ON phase " << i / 2 << " is not the file looped from its start";
    // An ON or OFF phase of 1 s lasts until the first 500 ms tick at or after 1 s (exactly so on
    // the virtual clock, PlayDialogTest.cpp). Here the disk driver paces its buffers by sleeping,
    // so on a loaded machine samples and wall time drift apart: the bounds only tell a phase
    // from a buffer's worth of noise.
    EXPECT_GT(seconds(stretches[0]), 0.6);
    EXPECT_LT(seconds(stretches[0]), 2.0);
    EXPECT_GT(seconds(stretches[1]), 0.6);
    EXPECT_LT(seconds(stretches[1]), 2.0);
    EXPECT_GT(seconds(stretches[2]), 0.1);
    EXPECT_GT(seconds(stretches[3]), 0.05);
    fs::remove_all(dir);
}

} // namespace
