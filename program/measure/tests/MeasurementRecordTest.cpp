// What results.json records beside the values, on simulated streams (testsupport/SimulatedStreams.h):
// the set-up (date, program, devices, level, ON/OFF asked, calibration with its date), every
// position's bands with the ON and OFF played and the decay, and a band whose recording clipped
// kept in the results, flagged, instead of left out. And the calibration file keeping its date.
#include "program/measure/Calibration.h"
#include "program/measure/Measurement.h"
#include "program/measure/Record.h"
#include "program/measure/Streams.h"
#include "sound/Recorder.h"
#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/SimulatedStreams.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace {

constexpr int kRate = 16000;

testsupport::SimulatedRoom Simulated(double t)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [t](double) { return t; };
    room.seed = 5;
    testsupport::SimulatedRoom sim;
    sim.rate = kRate;
    sim.response = testsupport::RoomImpulseResponse(room);
    sim.clipLevel = snd::Recorder::kClipLevel;
    return sim;
}

struct Measured {
    measure::Report report;
    std::optional<reverb::Result> stored;   // results.json read back
    std::string text;
};

Measured Measure(testsupport::SimulatedRoom room, const testsupport::TempFolder& folder, const measure::Settings& settings)
{
    testsupport::SimulatedStreams sim(std::move(room));
    measure::PairStreams<testsupport::SimulatedStreams> streams(sim);
    measure::Measurement run(settings);
    Measured m;
    m.report = run.Run(streams, [&](const measure::BandId& band) -> std::optional<std::string> {
        return testsupport::WriteBandNoise(folder.Path(), band.centreHz, band.fraction, kRate, 8.0);
    }, {});
    std::ifstream in(settings.outFolder / "results.json", std::ios::binary);
    m.text.assign(std::istreambuf_iterator<char>(in), {});
    std::string error;
    m.stored = reverb::ParseJson(m.text, &error);
    EXPECT_TRUE(m.stored) << error << "\n" << m.text;
    return m;
}

measure::Settings Asked(const testsupport::TempFolder& folder, std::vector<measure::BandId> bands)
{
    measure::Settings s;
    s.bands = std::move(bands);
    s.outFolder = folder / "out";
    s.seed = 3;
    s.program = "tess-test";
    s.levelDb = -12;
    s.outputDevice = "Speakers \"A\"";
    s.outputChannels = snd::ChannelChoice::Left;
    s.inputChannel = 2;
    s.decays = 2;
    s.calibration = reverb::Calibration{-31.5, 94.0, "2026-12-31 18:05"};
    return s;
}

TEST(MeasurementRecord, ResultsJsonHoldsTheSetUpAndThePositionsBands)
{
    testsupport::TempFolder folder("tess-record");
    const measure::Settings settings = Asked(folder, {measure::BandId(1000, 1, "1k")});
    const Measured m = Measure(Simulated(0.5), folder, settings);
    ASSERT_EQ(measure::RunEnd::Done, m.report.end) << m.report.detail;
    ASSERT_TRUE(m.stored && m.stored->setUp);
    const reverb::SetUp& u = *m.stored->setUp;
    EXPECT_TRUE(std::regex_match(u.dateTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})"))) << u.dateTime;
    EXPECT_EQ("tess-test", u.program);
    EXPECT_EQ(measure::ProgramVersion(), u.version);
    EXPECT_FALSE(u.version.empty());
    EXPECT_EQ("Speakers \"A\"", u.outputDevice) << "a name with quotes survives the file";
    EXPECT_EQ("default", u.inputDevice);
    EXPECT_EQ("left", u.outputChannels);
    EXPECT_EQ(2, u.inputChannel);
    EXPECT_EQ(-12.0, u.levelDb);
    EXPECT_EQ(2, u.decays);
    EXPECT_FALSE(u.onSeconds) << "ON and OFF were fitted to the band";
    ASSERT_TRUE(m.stored->calibration);
    EXPECT_DOUBLE_EQ(-31.5, m.stored->calibration->dbfsAtReference);
    EXPECT_EQ("2026-12-31 18:05", m.stored->calibration->date);

    // The position's own band beside the combined one, with the ON and OFF played and its decay.
    ASSERT_EQ(1u, m.stored->positions.size());
    ASSERT_EQ(1u, m.stored->positions[0].bands.size());
    const reverb::BandResult& own = m.stored->positions[0].bands[0];
    const measure::BandOutcome& played = m.report.bands[0];
    ASSERT_TRUE(own.onSeconds && own.offSeconds);
    EXPECT_NEAR(played.onSeconds, *own.onSeconds, 0.0005);
    EXPECT_NEAR(played.offSeconds, *own.offSeconds, 0.0005);
    ASSERT_TRUE(own.t20Seconds && m.stored->bands[0].t20Seconds);
    EXPECT_NEAR(*m.report.result.positions[0].bands[0].t20Seconds, *own.t20Seconds, 0.0005);
    EXPECT_LE(own.curve.levelDb.size(), reverb::kStoredDecayPoints);
    EXPECT_GE(own.curve.levelDb.size(), reverb::kStoredDecayPoints / 2);
    ASSERT_TRUE(own.curve.t20);
    EXPECT_NEAR(60.0 / -own.curve.t20->slopeDbPerSecond, *own.t20Seconds, 0.002);
    // The stored decay's points lie on the analysed curve: at the T20 fit's middle the thinned
    // curve is within a dB of the line fitted to the full one.
    const double mid = 0.5 * (own.curve.t20->fromSeconds + own.curve.t20->toSeconds);
    const auto i = static_cast<std::size_t>((mid - own.curve.startSeconds) / own.curve.stepSeconds + 0.5);
    ASSERT_LT(i, own.curve.compensatedDb.size());
    EXPECT_NEAR(own.curve.t20->interceptDb + own.curve.t20->slopeDbPerSecond * mid, own.curve.compensatedDb[i], 1.0);
}

TEST(MeasurementRecord, AClippedBandStaysInTheResultsFlagged)
{
    testsupport::TempFolder folder("tess-record");
    testsupport::SimulatedRoom room = Simulated(0.5);
    room.inputGain = 1000.0;
    const Measured m = Measure(room, folder, Asked(folder, {measure::BandId(1000, 1, "1k"), measure::BandId(2000, 1, "2k")}));
    ASSERT_EQ(measure::RunEnd::Done, m.report.end);
    ASSERT_TRUE(m.stored);
    ASSERT_EQ(2u, m.stored->bands.size()) << m.text;
    for (const reverb::BandResult& b : m.stored->bands) {
        EXPECT_EQ(reverb::kFlagClipped, b.flags) << b.centreHz;
        EXPECT_EQ(std::vector<std::string>{"clipped"}, reverb::FlagNames(b.flags));
        EXPECT_FALSE(b.t20Seconds || b.t30Seconds || b.edtSeconds);
        EXPECT_EQ(0, b.decays);
    }
    EXPECT_EQ("1k", reverb::BandLabel(m.stored->bands[0].fraction, m.stored->bands[0].exponent));
    EXPECT_NE(std::string::npos, reverb::FormatCsv(*m.stored).find(",clipped,1k,dB SPL,")) << reverb::FormatCsv(*m.stored);
}

TEST(MeasurementRecord, TheCalibrationFileKeepsWhenTheCalibratorWasRead)
{
    testsupport::TempFolder folder("tess-record");
    const auto file = folder / measure::kCalibrationFileName;
    // A file written before dates were kept: its calibration stands, with no date.
    {
        std::ofstream out(file);
        out << "-30.00\t94.0\told mic\n";
    }
    ASSERT_TRUE(measure::SaveCalibration(file, "new mic", reverb::Calibration{-28.0, 114.0}));
    const auto old = measure::LoadCalibration(file, "old mic");
    ASSERT_TRUE(old);
    EXPECT_DOUBLE_EQ(-30.0, old->dbfsAtReference);
    EXPECT_EQ("", old->date);
    const auto fresh = measure::LoadCalibration(file, "new mic");
    ASSERT_TRUE(fresh);
    EXPECT_DOUBLE_EQ(114.0, fresh->referenceDbSpl);
    EXPECT_TRUE(std::regex_match(fresh->date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << fresh->date;
    // A date the caller gives is kept as given.
    ASSERT_TRUE(measure::SaveCalibration(file, "old mic", reverb::Calibration{-29.0, 94.0, "2026-06-01 10:00"}));
    EXPECT_EQ("2026-06-01 10:00", measure::LoadCalibration(file, "old mic")->date);
    EXPECT_EQ(fresh->date, measure::LoadCalibration(file, "new mic")->date);
}

} // namespace
