// The analysis against rooms whose reverberation time is known: the synthetic room's closed form
// and exact exponential tone decays. Every expected figure here comes from the room, never from
// the analysis.
#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace reverb;
using testsupport::SyntheticRoom;

// A gently falling reverberation time, as in a furnished room: 1.35 s at 50 Hz, 0.79 s at 10 kHz.
double RoomT(double hz)
{
    return std::pow(hz / 1000.0, -0.1);
}

struct Measured {
    SyntheticRoom room;
    testsupport::Excitation excitation;
    std::vector<float> recording;
};

// Six decays of white noise (1.5 s ON, 3 s OFF) in the room, 27.5 s at 48 kHz.
const Measured& RoomRecording()
{
    static const Measured m = [] {
        Measured r;
        r.room.reverbTime = RoomT;
        r.room.seed = 7;
        testsupport::InterruptedNoise noise;
        noise.cycles = 6;
        noise.seed = 11;
        r.excitation = testsupport::MakeInterruptedNoise(noise);
        r.recording = testsupport::ConvolveWithRoom(r.excitation.samples, testsupport::RoomImpulseResponse(r.room));
        r.recording.resize(r.excitation.samples.size());
        return r;
    }();
    return m;
}

Recording AsRecording(std::vector<float> samples, double rate)
{
    Recording r;
    r.samples = std::move(samples);
    r.sampleRate = rate;
    return r;
}

// How far measured values lie from the truth, in standard deviations of the standard.
struct Deviation {
    int within1 = 0, count = 0;
    double sum = 0.0;
    void Add(double z)
    {
        within1 += std::abs(z) <= 1.0;
        sum += z;
        ++count;
    }
    // As a standard deviation should scatter: most values within one of it, and no bias (the
    // mean of n independent unit deviations has a spread of 1 / sqrt n; neighbouring bands share
    // noise, so a looser bound).
    void ExpectHonestScatter() const
    {
        std::printf("%d of %d within one sigma, mean deviation %+.2f sigma\n", within1, count, sum / count);
        EXPECT_GE(within1, count / 2) << within1 << " of " << count << " within one sigma";
        EXPECT_LE(std::abs(sum / count), 0.75) << "mean deviation " << sum / count << " sigma";
    }
};

// Checks every band's T20 and T30 against the truth and prints the table of both. One sigma is
// a standard deviation: about a third of honest values lie outside it, so each value is held to
// three (a fault, not chance, breaks that) and the scatter as a whole to ExpectHonestScatter.
void ExpectWithinSigma(const Result& result, const SyntheticRoom& room, bool t30Expected, Deviation& d)
{
    for (const BandResult& b : result.bands) {
        const double t20 = testsupport::TrueDecayTime(room, b.centreHz, b.fraction, -5, -25);
        const double t30 = testsupport::TrueDecayTime(room, b.centreHz, b.fraction, -5, -35);
        std::printf("%6s  T20 true %.3f meas %s sigma %s   T30 true %.3f meas %s sigma %s  range %.1f  %s\n",
                    BandLabel(b.fraction, b.exponent).c_str(), t20,
                    b.t20Seconds ? std::to_string(*b.t20Seconds).c_str() : "-",
                    b.sigmaT20Seconds ? std::to_string(*b.sigmaT20Seconds).c_str() : "-", t30,
                    b.t30Seconds ? std::to_string(*b.t30Seconds).c_str() : "-",
                    b.sigmaT30Seconds ? std::to_string(*b.sigmaT30Seconds).c_str() : "-", b.rangeDb,
                    b.flags ? FlagNames(b.flags).front().c_str() : "");
        ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds) << b.centreHz;
        const double z20 = (*b.t20Seconds - t20) / *b.sigmaT20Seconds;
        EXPECT_LE(std::abs(z20), 3.0) << "T20 at " << b.centreHz << " Hz: " << *b.t20Seconds << " s, true " << t20;
        d.Add(z20);
        if (t30Expected) {
            ASSERT_TRUE(b.t30Seconds && b.sigmaT30Seconds) << b.centreHz;
            const double z30 = (*b.t30Seconds - t30) / *b.sigmaT30Seconds;
            EXPECT_LE(std::abs(z30), 3.0) << "T30 at " << b.centreHz << " Hz: " << *b.t30Seconds << " s, true " << t30;
            d.Add(z30);
        }
    }
}

TEST(SyntheticRoom, ThirdOctavesWithinTheStandardDeviation)
{
    const Measured& m = RoomRecording();
    Options options;
    options.fraction = 3;
    const std::optional<Result> result = Analyze({AsRecording(m.recording, 48000)}, options);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->bands.size(), 18u);   // 100 Hz .. 5 kHz
    Deviation d;
    ExpectWithinSigma(*result, m.room, true, d);
    d.ExpectHonestScatter();
    for (const BandResult& b : result->bands) {
        EXPECT_EQ(b.decays, 6);
        EXPECT_EQ(b.flags & (kFlagRange | kFlagShort), 0u) << b.centreHz;
    }
}

TEST(SyntheticRoom, OctavesWithinTheStandardDeviation)
{
    const Measured& m = RoomRecording();
    Options options;
    options.first = kOctaveFirst;
    options.last = kOctaveLast;
    const std::optional<Result> result = Analyze({AsRecording(m.recording, 48000)}, options);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->bands.size(), 8u);   // 63 Hz .. 8 kHz
    Deviation d;
    ExpectWithinSigma(*result, m.room, true, d);
    d.ExpectHonestScatter();
}

TEST(SyntheticRoom, BackgroundFortyDecibelsDownNullsT30AndKeepsT20)
{
    const Measured& m = RoomRecording();
    std::vector<float> noisy = m.recording;
    // The steady level over the last second of the first ON phase.
    const auto off = static_cast<std::size_t>(m.excitation.offs[0] * 48000);
    const double steady = testsupport::MeanSquare(noisy, off - 48000, off);
    testsupport::AddWhiteNoise(noisy, std::sqrt(steady) * std::pow(10.0, -40.0 / 20.0), 5);
    Options options;
    options.fraction = 3;
    const std::optional<Result> result = Analyze({AsRecording(noisy, 48000)}, options);
    ASSERT_TRUE(result);
    for (const BandResult& b : result->bands) {
        EXPECT_NEAR(b.rangeDb, 40.0, 4.0) << b.centreHz;
        EXPECT_FALSE(b.t30Seconds) << b.centreHz;
        EXPECT_TRUE(b.flags & kFlagRange) << b.centreHz;
    }
    Deviation d;
    ExpectWithinSigma(*result, m.room, false, d);
    d.ExpectHonestScatter();
}

TEST(SyntheticRoom, SwitchOffsFoundAsTheyWereMade)
{
    const Measured& m = RoomRecording();
    const std::vector<double> found = FindSwitchOffs(AsRecording(m.recording, 48000));
    ASSERT_EQ(found.size(), m.excitation.offs.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], m.excitation.offs[i], 0.005) << i;

    // Given offs and found ones give the same values, to a small part of their uncertainty.
    Recording given = AsRecording(m.recording, 48000);
    given.offs = m.excitation.offs;
    Options options;
    const std::optional<Result> a = Analyze({given}, options);
    const std::optional<Result> b = Analyze({AsRecording(m.recording, 48000)}, options);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->positions[0].offs, m.excitation.offs);
    for (std::size_t i = 0; i < a->bands.size(); ++i)
        EXPECT_NEAR(*a->bands[i].t20Seconds, *b->bands[i].t20Seconds, 0.25 * *a->bands[i].sigmaT20Seconds);
}

TEST(SyntheticRoom, BackgroundOfALongDecayIsTheRoomsFloorNotTheNextOnPhase)
{
    // A long T in a low band and a floor 85 dB down, as a measurement of band noise gives it:
    // the room's sound builds up slowly at each ON phase (half its steady energy after 0.08 s),
    // which must not make the OFF phase before it look longer than it is. The floor is white
    // noise whose share in the octave (its bandwidth 0.71 x 125.9 Hz of the 24 kHz) the test
    // knows; a window reaching into the next ON phase read it up to 23 dB too high.
    SyntheticRoom room;
    room.reverbTime = [](double) { return 1.6; };
    room.lengthSeconds = 3.0;
    const std::vector<float> h = testsupport::RoomImpulseResponse(room);
    constexpr double kFloorRms = 1.0 / 5623.0;   // -75 dB re an RMS of 1
    const double centre = CentreHz(1, -3);
    const double floorMeanSquare = kFloorRms * kFloorRms * (0.71 * centre) / 24000.0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        testsupport::InterruptedNoise noise;
        noise.onSeconds = 1.6;
        noise.offSeconds = 4.2;
        noise.lowHz = LowerEdgeHz(1, -3);
        noise.highHz = UpperEdgeHz(1, -3);
        noise.rms = 0.2;
        noise.seed = seed;
        const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
        std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, h);
        testsupport::AddWhiteNoise(y, kFloorRms, seed + 10);
        Options options;
        options.first = options.last = -3;
        const std::optional<Result> result = Analyze({AsRecording(y, 48000)}, options);
        ASSERT_TRUE(result);
        const BandResult& b = result->bands.front();
        // dBFS: a full-scale sine (mean square 1/2) is 0 dBFS.
        EXPECT_NEAR(b.backgroundDb, 10.0 * std::log10(2.0 * floorMeanSquare), 3.0) << "seed " << seed;
        ASSERT_TRUE(b.t30Seconds && b.sigmaT30Seconds) << "seed " << seed;
        EXPECT_NEAR(*b.t30Seconds, testsupport::TrueDecayTime(room, centre, 1, -5, -35), 3 * *b.sigmaT30Seconds);
    }
}

TEST(SyntheticRoom, ShortDecayInANarrowBandFlaggedBt)
{
    // B x T = 0.23 x 100 Hz x 0.15 s = 3.45 in the 100 Hz third-octave; 34.5 at 1 kHz.
    SyntheticRoom room;
    room.reverbTime = [](double) { return 0.15; };
    testsupport::InterruptedNoise noise;
    noise.onSeconds = 1.0;
    noise.offSeconds = 1.0;
    noise.cycles = 4;
    const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
    std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(room));
    Options options;
    options.fraction = 3;
    options.first = -10;
    options.last = 0;
    const std::optional<Result> result = Analyze({AsRecording(y, 48000)}, options);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->bands.front().flags & kFlagBt);
    EXPECT_FALSE(result->bands.back().flags & kFlagBt);
    // A short decay measured in a narrow band is still the room's, to its (large) uncertainty.
    for (const BandResult& b : result->bands)
        EXPECT_NEAR(*b.t20Seconds, 0.15, 3 * *b.sigmaT20Seconds) << b.centreHz;
}

// A second position: the same room heard through another noise of its own.
std::vector<float> SecondPosition(const Measured& m)
{
    SyntheticRoom other = m.room;
    other.seed = 8;
    testsupport::InterruptedNoise noise;
    noise.cycles = 6;
    noise.seed = 12;
    const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
    return testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(other));
}

TEST(SyntheticRoom, PositionsCombineIntoAGrade)
{
    const Measured& m = RoomRecording();
    const std::vector<float> second = SecondPosition(m);
    Options options;
    const std::optional<Result> result =
        Analyze({AsRecording(m.recording, 48000), AsRecording(second, 48000)}, options);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->positions.size(), 2u);
    EXPECT_EQ(result->grade, Grade::Survey);
    for (std::size_t i = 0; i < result->bands.size(); ++i) {
        const BandResult& b = result->bands[i];
        const BandResult& p0 = result->positions[0].bands[i];
        const BandResult& p1 = result->positions[1].bands[i];
        EXPECT_EQ(b.positions, 2);
        EXPECT_NEAR(*b.t20Seconds, (*p0.t20Seconds + *p1.t20Seconds) / 2, 1e-12);
        // sigma of the mean of two positions: 1 / sqrt 2 of one position's at the same T.
        EXPECT_NEAR(*b.sigmaT20Seconds, 0.88 * std::sqrt(*b.t20Seconds * (1 + 1.90 / 6) / (2 * 0.71 * b.centreHz)), 1e-12);
    }
    Deviation d;
    ExpectWithinSigma(*result, m.room, true, d);
    // Twelve values are too few to judge the scatter by; each is still held to three sigma.
}

// Positions measured one after another and analysed apart combine as one analysis of both; a
// band one position lacks (a run stopped early) is combined from the position that has it, and
// the grade follows the band with the fewest positions.
TEST(SyntheticRoom, PositionsAnalysedApartCombineAsOneAnalysis)
{
    const Measured& m = RoomRecording();
    const std::vector<float> second = SecondPosition(m);
    const Options options;
    const std::optional<Result> both = Analyze({AsRecording(m.recording, 48000), AsRecording(second, 48000)}, options);
    const std::optional<Result> first = Analyze({AsRecording(m.recording, 48000)}, options);
    const std::optional<Result> later = Analyze({AsRecording(second, 48000)}, options);
    ASSERT_TRUE(both && first && later);

    Result apart = CombinePositions({first->positions[0], later->positions[0]}, false);
    EXPECT_EQ(apart.grade, both->grade);
    ASSERT_EQ(apart.positions.size(), 2u);
    ASSERT_EQ(apart.bands.size(), both->bands.size());
    for (std::size_t i = 0; i < apart.bands.size(); ++i) {
        EXPECT_EQ(apart.bands[i].exponent, both->bands[i].exponent);
        EXPECT_EQ(apart.bands[i].positions, 2);
        EXPECT_DOUBLE_EQ(*apart.bands[i].t20Seconds, *both->bands[i].t20Seconds);
        EXPECT_DOUBLE_EQ(*apart.bands[i].sigmaT30Seconds, *both->bands[i].sigmaT30Seconds);
        EXPECT_TRUE(apart.bands[i].curve.levelDb.empty());
    }

    PositionResult stopped = later->positions[0];
    stopped.bands.pop_back();
    const Result partial = CombinePositions({first->positions[0], stopped}, false);
    ASSERT_EQ(partial.bands.size(), both->bands.size());
    EXPECT_EQ(partial.bands.back().positions, 1);
    EXPECT_DOUBLE_EQ(*partial.bands.back().t20Seconds, *first->bands.back().t20Seconds);
    EXPECT_EQ(partial.bands.front().positions, 2);
    EXPECT_FALSE(partial.grade);
}

TEST(Grade, TableOfTheStandard)
{
    EXPECT_EQ(GradeOf(1, 10), std::nullopt);
    EXPECT_EQ(GradeOf(2, 1), Grade::Survey);
    EXPECT_EQ(GradeOf(6, 1), Grade::Survey);
    EXPECT_EQ(GradeOf(6, 2), Grade::Engineering);
    EXPECT_EQ(GradeOf(12, 2), Grade::Engineering);
    EXPECT_EQ(GradeOf(12, 3), Grade::Precision);
}

// Exact exponential decays of a tone at the band's centre: whatever the noise statistics, the
// fitted slopes must give T itself.
class ToneDecay : public testing::TestWithParam<double> {};

TEST_P(ToneDecay, WithinOnePercent)
{
    const double t60 = GetParam();
    const double rate = 16000, hz = 1000;
    const double on = 1.0, off = 2.5 * t60 + 0.5;
    std::vector<float> x;
    std::vector<double> offs;
    const double decay = 6.907755278982137 / t60;   // 60 dB of amplitude in t60
    double t0 = 0.3;
    x.assign(static_cast<std::size_t>(t0 * rate), 0.0f);
    for (int c = 0; c < 3; ++c) {
        const double start = static_cast<double>(x.size()) / rate;
        for (std::size_t i = 0; i < static_cast<std::size_t>((on + off) * rate); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = t < on ? 1.0 : std::exp(-decay * (t - on));
            x.push_back(static_cast<float>(0.5 * envelope * std::sin(2 * M_PI * hz * (start + t))));
        }
        offs.push_back(start + on);
    }
    Recording r = AsRecording(x, rate);
    for (const bool given : {false, true}) {
        r.offs = given ? offs : std::vector<double>{};
        for (const int fraction : {1, 3}) {
            Options options;
            options.fraction = fraction;
            options.first = options.last = 0;
            const std::optional<Result> result = Analyze({r}, options);
            ASSERT_TRUE(result);
            const BandResult& b = result->bands.at(0);
            ASSERT_TRUE(b.edtSeconds && b.t20Seconds && b.t30Seconds);
            EXPECT_NEAR(*b.edtSeconds, t60, 0.01 * t60) << fraction;
            EXPECT_NEAR(*b.t20Seconds, t60, 0.01 * t60) << fraction;
            EXPECT_NEAR(*b.t30Seconds, t60, 0.01 * t60) << fraction;
            EXPECT_NEAR(b.steadyDb, DbfsOfMeanSquare(0.125), 0.1);
            EXPECT_EQ(b.flags, 0u) << FlagNames(b.flags).front();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reverb, ToneDecay, testing::Values(0.3, 0.5, 1.0, 2.0, 3.0));

} // namespace
