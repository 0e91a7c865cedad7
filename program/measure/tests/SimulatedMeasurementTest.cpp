// The measurement's rules on simulated streams (testsupport/SimulatedStreams.h): the output passes
// through a synthetic room of known decay times into the input, on a clock of frames, so that a
// band of half a minute of sound runs in a fraction of a second and the faults of real devices
// (latency, clipping, a device that goes, a capture that stalls, a silent input) are made at will.
#include "program/measure/BandRun.h"
#include "program/measure/Measurement.h"
#include "program/measure/Streams.h"
#include "platform/sys/Sys.h"
#include "sound/Recorder.h"
#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/SimulatedStreams.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 16000;

testsupport::SyntheticRoom Room(double t)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [t](double) { return t; };
    room.seed = 5;
    return room;
}

testsupport::SimulatedRoom Simulated(double t)
{
    testsupport::SimulatedRoom sim;
    sim.rate = kRate;
    sim.response = testsupport::RoomImpulseResponse(Room(t));
    sim.clipLevel = snd::Recorder::kClipLevel;
    return sim;
}

std::vector<double> ReadOffs(const fs::path& file)
{
    std::vector<double> offs;
    std::ifstream in(file);
    for (double s; in >> s;) offs.push_back(s);
    return offs;
}

class SimulatedMeasurement : public ::testing::Test {
protected:
    measure::Settings Settings(std::vector<measure::BandId> bands)
    {
        measure::Settings s;
        s.bands = std::move(bands);
        s.outFolder = m_folder / "out";
        s.seed = 3;
        return s;
    }
    measure::NoiseSource Noise()
    {
        return [this](const measure::BandId& band) -> std::optional<std::string> {
            return testsupport::WriteBandNoise(m_folder.Path(), band.centreHz, band.fraction, kRate, 8.0);
        };
    }
    measure::Report Run(testsupport::SimulatedStreams& sim, const measure::Settings& settings,
                        const measure::Measurement::ProgressCallback& progress = {})
    {
        measure::Measurement run(settings);
        measure::PairStreams<testsupport::SimulatedStreams> streams(sim);
        return run.Run(streams, Noise(), [&](const measure::Progress& p) {
            if (progress) progress(p);
            if (m_stopAt && p.band == m_stopAt->first && p.decay == m_stopAt->second && p.phase == measure::Phase::On &&
                !m_stopped) {
                // From another thread, as a window's button or a signal's watch calls it; the run
                // waits here until it has been called, so that it stops at this very phase.
                std::thread([&run] { run.Stop(); }).join();
                m_stopped = true;
            }
        });
    }

    testsupport::TempFolder m_folder{"tess-sim-measure"};
    std::optional<std::pair<int, int>> m_stopAt; // (band, decay) whose ON phase Stop() is called in
    bool m_stopped = false;
};

const measure::BandId k1k{1000, 1, "1k"}, k2k{2000, 1, "2k"};

// The switch-offs are found where the room's input hears them, whatever the latency between the
// streams; the decay times are the room's.
class Latency : public SimulatedMeasurement, public ::testing::WithParamInterface<double> {};

TEST_P(Latency, SwitchOffsAreFoundWhereTheInputHearsThemAndTIsTheRooms)
{
    const double t = 0.6;
    testsupport::SimulatedRoom room = Simulated(t);
    room.latencyFrames = static_cast<std::size_t>(GetParam() * kRate);
    testsupport::SimulatedStreams sim(room);
    std::set<std::pair<int, int>> phases;
    // The times the counted decays are played with, as the progress shows them; none before.
    std::set<std::pair<double, double>> probeTimes, countedTimes;
    const measure::Report report = Run(sim, Settings({k1k}), [&](const measure::Progress& p) {
        phases.insert({p.decay, static_cast<int>(p.phase)});
        if (p.phase == measure::Phase::On || p.phase == measure::Phase::Off)
            (p.decay == 0 ? probeTimes : countedTimes).insert({p.onSeconds, p.offSeconds});
    });
    ASSERT_EQ(measure::RunEnd::Done, report.end) << report.detail;
    ASSERT_EQ(1u, report.bands.size());
    const measure::BandOutcome& o = report.bands[0];
    ASSERT_EQ(measure::BandEnd::Measured, o.end);
    for (int d = 0; d <= 3; ++d) {
        EXPECT_TRUE(phases.count({d, static_cast<int>(measure::Phase::On)})) << d;
        EXPECT_TRUE(phases.count({d, static_cast<int>(measure::Phase::Off)})) << d;
    }

    // Where the saved recording begins in what the input delivered, and where the counted
    // switch-offs (the last three played) must lie in it.
    std::vector<float> saved;
    int savedRate = 0;
    ASSERT_TRUE(measure::ReadNoise(o.recording.string(), saved, savedRate));
    EXPECT_EQ(kRate, savedRate);
    const std::vector<float>& captured = sim.Captured();
    ASSERT_GT(saved.size(), 64u);
    const auto at = std::search(captured.begin(), captured.end(), saved.begin(), saved.begin() + 64);
    ASSERT_NE(captured.end(), at);
    const double begin = static_cast<double>(at - captured.begin());
    const std::vector<double> offs = ReadOffs(fs::path(o.recording).replace_extension(".offs.txt"));
    ASSERT_EQ(3u, offs.size());
    ASSERT_EQ(4u, sim.OffFrames().size());
    // The synthetic room has no direct sound of its own: the search finds its strongest early
    // path, within its first few tens of milliseconds (a latency left out would be all of it).
    for (std::size_t i = 0; i < 3; ++i) {
        const double truth = (static_cast<double>(sim.OffFrames()[i + 1]) + room.latencyFrames - begin) / kRate;
        EXPECT_GE(offs[i], truth - 0.002) << i;
        EXPECT_LE(offs[i], truth + 0.04) << i;
    }

    ASSERT_TRUE(o.band && o.band->t20Seconds && o.band->sigmaT20Seconds);
    const double t20 = testsupport::TrueDecayTime(Room(t), 1000, 1, -5, -25);
    EXPECT_NEAR(t20, *o.band->t20Seconds, std::max(3.0 * *o.band->sigmaT20Seconds, 0.05 * t20));
    EXPECT_DOUBLE_EQ(1.0, o.onSeconds);
    EXPECT_GE(o.offSeconds, 2.0 * 0.9 * t20 + 1.0);
    EXPECT_EQ(probeTimes, (std::set<std::pair<double, double>>{{0.0, 0.0}}));
    EXPECT_EQ(countedTimes, (std::set<std::pair<double, double>>{{o.onSeconds, o.offSeconds}}));
}

INSTANTIATE_TEST_SUITE_P(Seconds, Latency, ::testing::Values(0.0, 0.3, 1.1));

TEST_F(SimulatedMeasurement, SwitchOffSearchFindsAShiftedStretch)
{
    std::mt19937 gen(4);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> played(4000);
    for (float& x : played) x = normal(gen);
    for (std::size_t shift : {0u, 1u, 777u, 12000u}) {
        std::vector<float> recording(20000, 0.0f);
        for (std::size_t i = 0; i < played.size(); ++i) recording[500 + shift + i] = played[i];
        EXPECT_EQ(500 + shift, measure::Locate(recording, played, 500, 12000)) << shift;
    }
    EXPECT_FALSE(measure::Locate(std::vector<float>(1000), played, 0, 12000)) << "the recording is too short";
}

TEST_F(SimulatedMeasurement, AClippingInputEndsEachBandAndTheRunGoesOn)
{
    testsupport::SimulatedRoom room = Simulated(0.5);
    room.inputGain = 1000.0;
    testsupport::SimulatedStreams sim(room);
    const measure::Report report = Run(sim, Settings({k1k, k2k}));
    EXPECT_EQ(measure::RunEnd::Done, report.end);
    ASSERT_EQ(2u, report.bands.size());
    for (const measure::BandOutcome& o : report.bands) {
        EXPECT_EQ(measure::BandEnd::Clipped, o.end) << o.id.label;
        EXPECT_FALSE(measure::OutcomeText(o).empty());
    }
}

struct Fault {
    const char* name;
    bool stall;                 // else the devices go
    measure::RunEnd runEnd;
    measure::BandEnd bandEnd;
};

class FaultInSecondBand : public SimulatedMeasurement, public ::testing::WithParamInterface<Fault> {};

// A fault during the second band ends the run within a few seconds of the output's clock,
// keeping the first band on disk with its values.
TEST_P(FaultInSecondBand, EndsTheRunAndKeepsTheFirstBand)
{
    const Fault f = GetParam();
    testsupport::SimulatedRoom room = Simulated(0.5);
    measure::Settings settings = Settings({k1k, k2k});
    settings.onSeconds = 1.0;
    settings.offSeconds = 2.0;
    settings.decays = 2;
    // The results on disk name the calibration their dB SPL came from, for what reads the
    // recordings later.
    settings.calibration = reverb::Calibration{-30.0, 94.0};
    // The first band takes 0.5 s of lead-in and two cycles of 3 s; the fault comes 2 s into the second.
    const std::uint64_t faultAt = static_cast<std::uint64_t>((0.5 + 6.0 + 0.5 + 2.0) * kRate) + 8 * 1024;
    (f.stall ? room.stallFrom : room.lostFrom) = faultAt;
    testsupport::SimulatedStreams sim(room);
    const measure::Report report = Run(sim, settings);
    EXPECT_EQ(f.runEnd, report.end);
    ASSERT_EQ(2u, report.bands.size());
    EXPECT_EQ(measure::BandEnd::Measured, report.bands[0].end);
    EXPECT_EQ(f.bandEnd, report.bands[1].end);
    EXPECT_FALSE(measure::RunEndText(report).empty());
    EXPECT_FALSE(measure::OutcomeText(report.bands[1]).empty());
    EXPECT_LT(sim.ClosedAt(), faultAt + 3 * kRate) << "ended within a few seconds of the fault";
    EXPECT_TRUE(fs::exists(report.bands[0].recording));
    const testsupport::Bytes json = testsupport::ReadBytes(settings.outFolder / "results.json");
    const std::string text(json.begin(), json.end());
    EXPECT_NE(std::string::npos, text.find("\"centre_hz\": 1000.0")) << text;
    EXPECT_EQ(std::string::npos, text.find("\"centre_hz\": 2000.0")) << text;
    const std::optional<reverb::Result> kept = reverb::ParseJson(text);
    ASSERT_TRUE(kept && kept->calibration) << text;
    EXPECT_EQ(-30.0, kept->calibration->dbfsAtReference);
    EXPECT_EQ(94.0, kept->calibration->referenceDbSpl);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInSecondBand,
                         ::testing::Values(Fault{"stall", true, measure::RunEnd::InputStalled, measure::BandEnd::InputStalled},
                                           Fault{"lost", false, measure::RunEnd::DeviceLost, measure::BandEnd::DeviceLost}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedMeasurement, StopEndsTheBandAndKeepsItsRecording)
{
    testsupport::SimulatedStreams sim(Simulated(0.5));
    m_stopAt = std::pair{0, 2};
    const measure::Report report = Run(sim, Settings({k1k, k2k}));
    EXPECT_EQ(measure::RunEnd::Stopped, report.end);
    ASSERT_EQ(1u, report.bands.size());
    EXPECT_EQ(measure::BandEnd::Stopped, report.bands[0].end);
    EXPECT_TRUE(fs::exists(report.bands[0].recording));
    EXPECT_EQ(1u, ReadOffs(fs::path(report.bands[0].recording).replace_extension(".offs.txt")).size())
        << "the decay played before the stop is kept";
}

// The position's source is kept in results.json. (A second run into the folder, which could
// replace a band's recording, is refused: ASecondRunNeverReplacesTheFirstsRecordings.)
TEST_F(SimulatedMeasurement, TheSourcePositionIsKeptInTheResults)
{
    testsupport::SimulatedStreams sim(Simulated(0.5));
    measure::Settings settings = Settings({k1k});
    settings.sourcePosition = 3;
    const measure::Report first = Run(sim, settings);
    ASSERT_EQ(measure::BandEnd::Measured, first.bands.at(0).end);
    std::ifstream json(settings.outFolder / "results.json");
    const std::string results((std::istreambuf_iterator<char>(json)), {});
    EXPECT_NE(std::string::npos, results.find("\"source_position\": 3")) << results;
}

// The typical mistakes, each said as what happened and what to do, and none leaves a value: an
// input channel that hears nothing, and OFF phases (given) shorter than the room's decay needs:
// T = 3.2 s with ON and OFF of 2 s needs an OFF of 2T + 1 = 7.4 s; T = 3 s with OFF 1 s, 7.0 s.
// Automatic ON/OFF in the same room copes.
struct Mistake {
    const char* name;
    double t;                      // the room's T, s
    bool silentInput;
    std::optional<double> on, off; // given ON and OFF, s
    measure::BandEnd end;
    double neededOff;              // 2T + 1 from the room's T, s (0: not concerned)
    const char* says;              // in the band's text, in any language
};

class Mistakes : public SimulatedMeasurement, public ::testing::WithParamInterface<Mistake> {};

TEST_P(Mistakes, AreExplainedAndGiveNoValue)
{
    const Mistake& m = GetParam();
    testsupport::SimulatedRoom room = Simulated(m.t);
    room.silentInput = m.silentInput;
    testsupport::SimulatedStreams sim(room);
    // Two bands where the run must go on after the first; one in the long rooms (the room's
    // response is what takes the time).
    const std::vector<measure::BandId> bands = m.t < 1 ? std::vector{k1k, k2k} : std::vector{k1k};
    measure::Settings settings = Settings(bands);
    settings.onSeconds = m.on;
    settings.offSeconds = m.off;
    const measure::Report report = Run(sim, settings);
    EXPECT_EQ(measure::RunEnd::Done, report.end);
    ASSERT_EQ(bands.size(), report.bands.size());
    for (const measure::BandOutcome& o : report.bands) {
        EXPECT_EQ(m.end, o.end) << o.id.label;
        if (m.end != measure::BandEnd::Measured) {
            EXPECT_FALSE(o.band) << "no values from such decays: " << o.id.label;
        } else {
            ASSERT_TRUE(o.band && o.band->t20Seconds);
            const double t20 = testsupport::TrueDecayTime(Room(m.t), o.id.centreHz, 1, -5, -25);
            EXPECT_NEAR(t20, *o.band->t20Seconds, std::max(3.0 * o.band->sigmaT20Seconds.value_or(0), 0.05 * t20));
        }
        if (m.neededOff > 0) {
            // An estimate from two tenths of a second of three decays of band noise: within a
            // tenth, enough to tell the user what OFF to use.
            EXPECT_NEAR(m.neededOff, o.neededOffSeconds, 0.1 * m.neededOff) << o.id.label;
        }
        EXPECT_TRUE(report.result.bands.empty() || m.end == measure::BandEnd::Measured);
        // The text says this mistake, not the band's being too quiet (in whatever language).
        const std::wstring text = measure::OutcomeText(o);
        measure::BandOutcome quiet = o;
        quiet.end = measure::BandEnd::TooQuiet;
        if (m.end != measure::BandEnd::Measured) {
            EXPECT_NE(measure::OutcomeText(quiet), text);
        }
        EXPECT_NE(std::wstring::npos, text.find(sys::Utf8ToWide(m.says))) << sys::WideToUtf8(text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, Mistakes,
    ::testing::Values(
        Mistake{"SilentInput", 0.5, true, {}, {}, measure::BandEnd::NoSignal, 0, "Hz"},
        Mistake{"SilentInputGivenTimes", 0.5, true, 1.0, 2.0, measure::BandEnd::NoSignal, 0, "Hz"},
        Mistake{"OffOf2sForT3s2", 3.2, false, 2.0, 2.0, measure::BandEnd::OffTooShort, 7.4,
                "2T + 1 = 7."},
        Mistake{"OffOf1sForT3s", 3.0, false, 3.0, 1.0, measure::BandEnd::OffTooShort, 7.0, "2T + 1 = "},
        Mistake{"AutomaticForT3s2", 3.2, false, {}, {}, measure::BandEnd::Measured, 0, ""}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

// The first decay of a room with a long tail still settles: OFF waits for the level to come down
// to the background, however long the room rings, up to its limit.
TEST_F(SimulatedMeasurement, AFirstDecayInALongRoomWaitsForTheLevelToSettle)
{
    const double t = 2.5;
    testsupport::SimulatedStreams sim(Simulated(t));
    const measure::Report report = Run(sim, Settings({k1k}));
    ASSERT_EQ(measure::RunEnd::Done, report.end);
    const measure::BandOutcome& o = report.bands[0];
    ASSERT_EQ(measure::BandEnd::Measured, o.end);
    const double t20 = testsupport::TrueDecayTime(Room(t), 1000, 1, -5, -25);
    ASSERT_TRUE(o.band->t20Seconds);
    EXPECT_NEAR(t20, *o.band->t20Seconds, std::max(3.0 * o.band->sigmaT20Seconds.value_or(0), 0.05 * t20));
    EXPECT_GE(o.offSeconds, 2.0 * 0.9 * t20 + 1.0);
}

// A disk that fills up: from the start, or once the first band is on disk. The file that could
// not be written is named, the run ends there, and what was written before stays.
struct FullDisk {
    const char* name;
    bool afterFirstBand;
    std::size_t bandsReported;
    const char* unsaved;
};

class DiskFillsUp : public SimulatedMeasurement, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(DiskFillsUp, NamesTheFileNotWrittenAndEndsTheRun)
{
    const FullDisk f = GetParam();
    measure::Settings settings = Settings({k1k, k2k});
    settings.onSeconds = 1.0;
    settings.offSeconds = 2.0;
    settings.decays = 1;
    // The noise files are made before the disk fills; a recording of a band is far larger than
    // the limit, results.json far smaller.
    std::map<std::string, std::string> noise;
    for (const measure::BandId& band : settings.bands)
        noise[band.label] = testsupport::WriteBandNoise(m_folder.Path(), band.centreHz, band.fraction, kRate, 8.0);
    std::optional<testsupport::FileSizeLimit> full;
    if (!f.afterFirstBand) full.emplace(64 * 1024);
    testsupport::SimulatedStreams sim(Simulated(0.5));
    measure::PairStreams<testsupport::SimulatedStreams> streams(sim);
    measure::Measurement run(settings);
    const measure::Report report = run.Run(
        streams, [&](const measure::BandId& band) -> std::optional<std::string> { return noise[band.label]; }, {},
        [&](const measure::Report&) {
            if (!full) full.emplace(64 * 1024);
        });
    full.reset();
    EXPECT_EQ(measure::RunEnd::NotSaved, report.end);
    ASSERT_EQ(f.bandsReported, report.bands.size());
    EXPECT_EQ(settings.outFolder / f.unsaved, report.unsaved);
    EXPECT_FALSE(fs::exists(report.unsaved)) << "complete or absent";
    const std::wstring text = measure::RunEndText(report);
    EXPECT_NE(std::wstring::npos, text.find(sys::Utf8ToWide(report.unsaved.string()))) << sys::WideToUtf8(text);
    // results.json holds every band analysed, the one whose recording is lost included.
    const testsupport::Bytes json = testsupport::ReadBytes(settings.outFolder / "results.json");
    const std::string kept(json.begin(), json.end());
    EXPECT_NE(std::string::npos, kept.find("\"centre_hz\": 1000.0")) << kept;
    if (f.afterFirstBand) {
        EXPECT_TRUE(fs::exists(settings.outFolder / "octave-1k.wav"));
        EXPECT_EQ(report.bands[0].recording, settings.outFolder / "octave-1k.wav");
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, DiskFillsUp,
                         ::testing::Values(FullDisk{"fromTheStart", false, 1, "octave-1k.wav"},
                                           FullDisk{"afterTheFirstBand", true, 2, "octave-2k.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second run into a folder that holds a measurement replaces nothing; a session's folder is
// its own even when two sessions start in the same second.
TEST_F(SimulatedMeasurement, ASecondRunNeverReplacesTheFirstsRecordings)
{
    measure::Settings settings = Settings({k1k});
    settings.onSeconds = 1.0;
    settings.offSeconds = 2.0;
    settings.decays = 1;
    testsupport::SimulatedStreams first(Simulated(0.5));
    ASSERT_EQ(measure::RunEnd::Done, Run(first, settings).end);
    const testsupport::Bytes recording = testsupport::ReadBytes(settings.outFolder / "octave-1k.wav");
    const testsupport::Bytes results = testsupport::ReadBytes(settings.outFolder / "results.json");
    ASSERT_FALSE(recording.empty());
    EXPECT_TRUE(measure::HoldsMeasurement(settings.outFolder));

    testsupport::SimulatedStreams second(Simulated(0.9));
    const measure::Report again = Run(second, settings);
    EXPECT_EQ(measure::RunEnd::Failed, again.end);
    EXPECT_TRUE(again.bands.empty());
    EXPECT_EQ(recording, testsupport::ReadBytes(settings.outFolder / "octave-1k.wav"));
    EXPECT_EQ(results, testsupport::ReadBytes(settings.outFolder / "results.json"));

    // A second run started into a fresh folder while the first one measures its first band,
    // before any recording of it is there: the folder is the first run's.
    measure::Settings fresh = settings;
    fresh.outFolder = m_folder / "fresh";
    testsupport::SimulatedStreams third(Simulated(0.5));
    std::optional<measure::Report> meanwhile;
    const measure::Report claimed = Run(third, fresh, [&](const measure::Progress& p) {
        if (meanwhile || p.phase != measure::Phase::On) return;
        testsupport::SimulatedStreams fourth(Simulated(0.9));
        meanwhile = Run(fourth, fresh);
    });
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(measure::RunEnd::Failed, meanwhile->end);
    EXPECT_EQ(measure::RunEnd::Done, claimed.end);
    ASSERT_EQ(1u, claimed.bands.size());
    EXPECT_EQ(measure::BandEnd::Measured, claimed.bands[0].end);

    const auto a = measure::CreateSessionFolder(m_folder / "Measurements", "rt-");
    const auto b = measure::CreateSessionFolder(m_folder / "Measurements", "rt-");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(fs::is_directory(*a) && fs::is_directory(*b));
    EXPECT_FALSE(measure::HoldsMeasurement(*a));
}

} // namespace
