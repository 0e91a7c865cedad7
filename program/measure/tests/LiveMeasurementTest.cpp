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

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

TEST_F(LiveMeasurementTest, ThreeOctaveBandsGiveTheRoomsDecayTimes)
{
    measure::Settings settings;
    settings.bands = {{500, 1, "500"}, {1000, 1, "1k"}, {2000, 1, "2k"}};
    settings.inputDevice = "room";
    settings.outFolder = m_folder / "out";
    settings.seed = 5;
    measure::Measurement run(settings);
    std::set<std::pair<int, int>> phasesSeen; // (decay, phase)
    std::vector<std::size_t> curvesSoFar;     // after each band: the bands with a decay curve
    const measure::Report report = run.Run(
        Noise(), [&](const measure::Progress& p) { phasesSeen.insert({p.decay, static_cast<int>(p.phase)}); },
        [&](const measure::Report& soFar) {
            std::size_t curves = 0;
            for (const reverb::PositionResult& position : soFar.result.positions)
                for (const reverb::BandResult& b : position.bands) curves += b.curve.levelDb.empty() ? 0 : 1;
            curvesSoFar.push_back(curves);
        });
    ASSERT_EQ(measure::RunEnd::Done, report.end) << report.detail;
    ASSERT_EQ(3u, report.bands.size());
    EXPECT_EQ(curvesSoFar, (std::vector<std::size_t>{1, 2, 3})) << "each band is reported as it ends, with its curve";
    for (int d = 0; d <= 3; ++d) {
        EXPECT_TRUE(phasesSeen.count({d, static_cast<int>(measure::Phase::On)})) << "decay " << d;
        EXPECT_TRUE(phasesSeen.count({d, static_cast<int>(measure::Phase::Off)})) << "decay " << d;
    }

    // The room's decay times follow from its construction (TrueDecayTime). The room is one
    // noise, so its own decays depart from them by the spread between rooms of the same T, which
    // three decays at one position do not average out: three deviations of the run's.
    const testsupport::SyntheticRoom room = Room();
    for (const measure::BandOutcome& o : report.bands) {
        ASSERT_EQ(measure::BandEnd::Measured, o.end) << o.id.label;
        ASSERT_TRUE(o.band);
        const reverb::BandResult& b = *o.band;
        const double t20 = testsupport::TrueDecayTime(room, o.id.centreHz, 1, -5, -25);
        const double t30 = testsupport::TrueDecayTime(room, o.id.centreHz, 1, -5, -35);
        std::printf("%s Hz: T20 %.3f (true %.3f, sigma %.3f), T30 %s (true %.3f), range %.1f dB, ON %.1f s OFF %.1f s\n",
                    o.id.label.c_str(), b.t20Seconds.value_or(-1), t20, b.sigmaT20Seconds.value_or(-1),
                    b.t30Seconds ? std::to_string(*b.t30Seconds).c_str() : "null", t30, b.rangeDb, o.onSeconds,
                    o.offSeconds);
        EXPECT_EQ(3, b.decays);
        ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds) << o.id.label;
        EXPECT_NEAR(t20, *b.t20Seconds, 3.0 * *b.sigmaT20Seconds) << o.id.label;
        if (b.t30Seconds) {
            EXPECT_NEAR(t30, *b.t30Seconds, 3.0 * *b.sigmaT30Seconds) << o.id.label;
        }
        // ON at least max(1 s, T); OFF at least 2 T and the background's time.
        EXPECT_GE(o.onSeconds, std::max(1.0, 0.8 * t20));
        EXPECT_GE(o.offSeconds, 2.0 * 0.8 * t20 + measure::Measurement::kBackgroundSeconds);
        ASSERT_TRUE(fs::exists(o.recording));
        std::ifstream offs(fs::path(o.recording).replace_extension(".offs.txt"));
        int lines = 0;
        for (std::string line; std::getline(offs, line);) ++lines;
        EXPECT_EQ(3, lines);
    }
    EXPECT_TRUE(fs::exists(settings.outFolder / "results.json"));
}

TEST_F(LiveMeasurementTest, AnInputThatVanishesEndsTheRunAndKeepsTheBandsMeasured)
{
    measure::Settings settings;
    settings.bands = {{1000, 1, "1k"}, {2000, 1, "2k"}};
    settings.inputDevice = "room";
    settings.outFolder = m_folder / "out";
    settings.decays = 1;
    settings.onSeconds = 1.0;
    settings.offSeconds = 2.5;
    settings.calibration = reverb::Calibration{-30.0, 94.0};
    measure::Measurement run(settings);
    bool removed = false;
    const measure::Report report = run.Run(Noise(), [&](const measure::Progress& p) {
        if (p.band == 1 && p.phase == measure::Phase::On && !removed) {
            removed = true;
            m_server.RemovePipeSource();
        }
    });
    EXPECT_TRUE(removed);
    EXPECT_EQ(measure::RunEnd::DeviceLost, report.end);
    ASSERT_EQ(2u, report.bands.size());
    EXPECT_EQ(measure::BandEnd::Measured, report.bands[0].end);
    EXPECT_EQ(measure::BandEnd::DeviceLost, report.bands[1].end);
    EXPECT_FALSE(measure::RunEndText(report).empty());
    EXPECT_FALSE(measure::OutcomeText(report.bands[1]).empty());
    // The first band is on disk: its recording and its values.
    EXPECT_TRUE(fs::exists(report.bands[0].recording));
    const testsupport::Bytes json = testsupport::ReadBytes(settings.outFolder / "results.json");
    const std::string text(json.begin(), json.end());
    EXPECT_NE(std::string::npos, text.find("\"centre_hz\": 1000.0")) << text;
    // Calibrated: levels in dB SPL, the input's dBFS moved by 94 - (-30) dB.
    EXPECT_NE(std::string::npos, text.find("\"level_unit\": \"dB SPL\"")) << text;
    ASSERT_TRUE(report.bands[0].band);
    EXPECT_GT(report.bands[0].band->steadyDb, 124.0 - 40.0);
    EXPECT_EQ(std::string::npos, text.find("\"centre_hz\": 2000.0")) << text;
}

} // namespace
