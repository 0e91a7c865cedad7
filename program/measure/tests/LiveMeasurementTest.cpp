// The measurement through a real sound server and a synthetic room: the gated output plays into a
// private server's pipe sink, the fixture convolves what it plays with a room of known decay
// times (plus a quiet background) and feeds it into a pipe source, and the run records that
// source. The values must be the room's, which the test knows from the room's definition.
#include "program/measure/Measurement.h"
#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"
#include "testsupport/RoomSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

testsupport::SyntheticRoom Room() { return testsupport::LiveTestRoom(kRate); }

class LiveMeasurementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Available()) << m_server.Error();
        ASSERT_TRUE(testsupport::AddRoomSource(m_server, "room", Room()));
    }

    measure::NoiseSource Noise()
    {
        return [this](const measure::BandId& band) -> std::optional<std::string> {
            return testsupport::WriteBandNoise(m_folder.Path(), band.centreHz, 1, kRate, 8.0);
        };
    }

    soundtest::PulseServer m_server{kRate};
    testsupport::TempFolder m_folder{"tess-live-measure"};
};

// One smoke test on the real streams: a band measured, its first decay included, then the server
// stops answering in the next band (a capture that stalls, the devices' close blocked in the
// server's poll): the run ends by itself, keeping the band before. The rules and their faults
// are tested on simulated streams (SimulatedMeasurementTest), faster than real time.
TEST_F(LiveMeasurementTest, ABandGivesTheRoomsTAndAStalledServerEndsTheRun)
{
    measure::Settings settings;
    settings.bands = {{1000, 1, "1k"}, {2000, 1, "2k"}};
    settings.inputDevice = "room";
    settings.outFolder = m_folder / "out";
    settings.decays = 2;
    settings.seed = 5;
    measure::Measurement run(settings);
    std::atomic<bool> frozen{false}, ended{false}, thawed{false};
    std::thread guard([&] {
        // A run that does not end while the server is frozen is let go by thawing it 20 s on, so
        // that the test fails instead of hanging.
        while (!frozen.load() && !ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 1000 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended.load()) thawed = true;
        m_server.Thaw();
    });
    const measure::Report report = run.Run(Noise(), [&](const measure::Progress& p) {
        if (p.band == 1 && p.phase == measure::Phase::On && !frozen.load()) {
            m_server.Freeze();
            frozen = true;
        }
    });
    ended = true;
    guard.join();
    EXPECT_TRUE(frozen.load());
    EXPECT_FALSE(thawed.load()) << "the run waited on the frozen server";
    EXPECT_EQ(measure::RunEnd::InputStalled, report.end) << report.detail;
    ASSERT_EQ(2u, report.bands.size());
    EXPECT_EQ(measure::BandEnd::InputStalled, report.bands[1].end);
    EXPECT_FALSE(measure::RunEndText(report).empty());

    // The room's decay times follow from its construction (TrueDecayTime). The room is one
    // noise, so its own decays depart from them by the spread between rooms of the same T, which
    // two decays at one position do not average out: three deviations of the run's.
    const measure::BandOutcome& o = report.bands[0];
    ASSERT_EQ(measure::BandEnd::Measured, o.end);
    ASSERT_TRUE(o.band && o.band->t20Seconds && o.band->sigmaT20Seconds);
    const double t20 = testsupport::TrueDecayTime(Room(), 1000, 1, -5, -25);
    std::printf("1k Hz: T20 %.3f (true %.3f, sigma %.3f), ON %.1f s OFF %.1f s\n", *o.band->t20Seconds, t20,
                *o.band->sigmaT20Seconds, o.onSeconds, o.offSeconds);
    EXPECT_NEAR(t20, *o.band->t20Seconds, 3.0 * *o.band->sigmaT20Seconds);
    EXPECT_EQ(2, o.band->decays);
    EXPECT_GE(o.offSeconds, 2.0 * 0.8 * t20 + measure::Measurement::kBackgroundSeconds);
    ASSERT_TRUE(fs::exists(o.recording));
    const testsupport::Bytes json = testsupport::ReadBytes(settings.outFolder / "results.json");
    const std::string text(json.begin(), json.end());
    EXPECT_NE(std::string::npos, text.find("\"centre_hz\": 1000.0")) << text;
    EXPECT_EQ(std::string::npos, text.find("\"centre_hz\": 2000.0")) << text;
}

} // namespace
