// The analysis against rooms whose reverberation time is known: the synthetic room's closed form
// and exact exponential tone decays. Every expected figure here comes from the room, never from
// the analysis.
#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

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
    // To a few milliseconds: where the sound stopped is read from 1.5 ms levels of the noise.
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], m.excitation.offs[i], 0.007) << i;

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

// White noise whose amplitude follows a known decay after each switch-off: `level(t)` in dB
// (0 at t = 0), 1.5 s ON and 2.5 s OFF, at 48 kHz, the switch-offs returned in r.offs.
Recording NoiseDecays(int cycles, unsigned seed, const std::function<double(double)>& levelDb)
{
    const double rate = 48000;
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 0.1);
    Recording r;
    r.sampleRate = rate;
    r.samples.assign(static_cast<std::size_t>(0.5 * rate), 0.0f);
    for (int c = 0; c < cycles; ++c) {
        for (int i = 0; i < static_cast<int>(1.5 * rate); ++i) r.samples.push_back(static_cast<float>(gauss(rng)));
        r.offs.push_back(static_cast<double>(r.samples.size()) / rate);
        for (int i = 0; i < static_cast<int>(2.5 * rate); ++i)
            r.samples.push_back(static_cast<float>(gauss(rng) * std::pow(10.0, levelDb(i / rate) / 20.0)));
    }
    return r;
}

// The top of an exact exponential decay of noise (T = 1 s) in the 125 Hz octave from five decays:
// over several recordings EDT has no bias (one recording scatters, the mean must not lean), and
// the averaged decay's first milliseconds lie on the exponential, not a step below it. The
// smoothing narrowed to nothing at the switch-off, where the dB of a few noise energies reads low:
// EDT came out some 20 % long and the curve began with a step of a dB or more.
TEST(NoiseDecay, TopOfAnExponentialHasNoStepAndEdtNoBias)
{
    const auto exponential = [](double t) { return -60.0 * t; };
    double edtSum = 0.0, topSum = 0.0;
    constexpr int kRecordings = 8;
    for (int k = 0; k < kRecordings; ++k) {
        Options options;
        options.first = options.last = -3;
        const std::optional<Result> result = Analyze({NoiseDecays(5, 100 + static_cast<unsigned>(k), exponential)}, options);
        ASSERT_TRUE(result);
        const BandResult& b = result->positions[0].bands.at(0);
        ASSERT_TRUE(b.edtSeconds);
        edtSum += *b.edtSeconds;
        // The step: the first 5 ms after the switch-off (on the exponential, 0.15 dB down on
        // average) against the 20 ms before it.
        const DecayCurve& c = b.curve;
        const auto zero = static_cast<std::size_t>(std::lround(-c.startSeconds / c.stepSeconds));
        const auto after = static_cast<std::size_t>(0.005 / c.stepSeconds), before = static_cast<std::size_t>(0.02 / c.stepSeconds);
        double top = 0.0, steady = 0.0;
        for (std::size_t j = zero; j < zero + after; ++j) top += c.compensatedDb[j];
        for (std::size_t j = zero - before; j < zero; ++j) steady += c.compensatedDb[j];
        topSum += top / static_cast<double>(after) + 0.15 - steady / static_cast<double>(before);
    }
    EXPECT_NEAR(edtSum / kRecordings, 1.0, 0.05);
    EXPECT_NEAR(topSum / kRecordings, 0.0, 0.4);
}

// Clean exponential decays raise no `nonlinear` (once raised by any fit with |r| < 0.99, EDT
// included, on most clean bands), and xi is reported for T20 and T30; a decay that drops
// sharply 25 dB down (its T30 far below its T20) is `curved` as one that bends the other way.
TEST(NoiseDecay, NonlinearAndCurvedOnlyWhereTheDecayIsNotStraight)
{
    Options options;
    options.first = -3;
    options.last = 2;
    const std::optional<Result> clean = Analyze({NoiseDecays(5, 7, [](double t) { return -60.0 * t; })}, options);
    ASSERT_TRUE(clean);
    for (const BandResult& b : clean->bands) {
        EXPECT_FALSE(b.flags & (kFlagNonlinear | kFlagCurved)) << b.centreHz << " " << FlagNames(b.flags).front();
        ASSERT_TRUE(b.xiT20PerMille && b.xiT30PerMille) << b.centreHz;
        EXPECT_GE(*b.xiT20PerMille, 0.0);
    }
    // 60 dB/s to -15 dB, then 300 dB/s: its T30 lies far below its T20 (the least-squares lines
    // through the constructed curve say by how much).
    const auto knee = [](double t) { return t < 0.25 ? -60.0 * t : -15.0 - 300.0 * (t - 0.25); };
    const auto lineTime = [&](double fromDb, double toDb) {
        double st = 0, sl = 0, stt = 0, stl = 0, n = 0;
        for (double t = 0.0; knee(t) > toDb; t += 1e-5) {
            if (knee(t) > fromDb) continue;
            st += t, sl += knee(t), stt += t * t, stl += t * knee(t), n += 1;
        }
        return -60.0 / ((n * stl - st * sl) / (n * stt - st * st));
    };
    const double trueCurvature = 100.0 * (lineTime(-5, -35) / lineTime(-5, -25) - 1.0);
    ASSERT_LT(trueCurvature, -10.0);
    const std::optional<Result> drop = Analyze({NoiseDecays(5, 8, knee)}, options);
    ASSERT_TRUE(drop);
    for (const BandResult& b : drop->bands) {
        if (b.centreHz < 400) continue;   // below, the T20 of five decays scatters by some 10 %
        ASSERT_TRUE(b.curvaturePercent) << b.centreHz;
        EXPECT_NEAR(*b.curvaturePercent, trueCurvature, 5.0) << b.centreHz;
        EXPECT_TRUE(b.flags & kFlagCurved) << b.centreHz;
    }
}

// Input that is not clean: a DC offset 10 dB below the steady level (which no band holds) must
// not hide the switch-offs, found or given; a NaN and an infinite sample in a float recording are
// taken as silence, said by the flag `dropout` and the instants, and the values stay.
TEST(NoiseDecay, DcOffsetAndNonFiniteSamples)
{
    Options options;
    options.first = -1;
    options.last = 1;
    Recording r = NoiseDecays(4, 9, [](double t) { return -60.0 * t; });
    Recording dc = r;
    for (float& v : dc.samples) v += static_cast<float>(0.1 * std::pow(10.0, -10.0 / 20.0));
    for (const bool given : {true, false}) {
        Recording x = dc;
        if (!given) x.offs.clear();
        AnalysisFailure failure;
        const std::optional<Result> result = Analyze({x}, options, &failure);
        ASSERT_TRUE(result) << given << " " << static_cast<int>(failure.error);
        for (const BandResult& b : result->bands) {
            ASSERT_TRUE(b.t20Seconds) << b.centreHz;
            EXPECT_NEAR(*b.t20Seconds, 1.0, 3 * *b.sigmaT20Seconds + 0.02) << b.centreHz;
        }
    }
    Recording bad = r;
    bad.offs.clear();
    bad.samples[static_cast<std::size_t>(1.0 * r.sampleRate)] = std::numeric_limits<float>::quiet_NaN();
    bad.samples[static_cast<std::size_t>(6.25 * r.sampleRate)] = std::numeric_limits<float>::infinity();
    const std::optional<Result> result = Analyze({bad}, options);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->positions[0].dropouts.size(), 2u);
    EXPECT_NEAR(result->positions[0].dropouts[0], 1.0, 1e-4);
    EXPECT_NEAR(result->positions[0].dropouts[1], 6.25, 1e-4);
    for (const BandResult& b : result->bands) {
        EXPECT_TRUE(b.flags & kFlagDropout) << b.centreHz;
        ASSERT_TRUE(b.t20Seconds) << b.centreHz;
        EXPECT_NEAR(*b.t20Seconds, 1.0, 3 * *b.sigmaT20Seconds + 0.02) << b.centreHz;
    }
    EXPECT_EQ(FlagNames(kFlagDropout), std::vector<std::string>{"dropout"});
}

} // namespace
namespace {

// A short decay in a low band with ample range: T = 0.08 s in the 125 Hz octave (B x T = 7),
// background 55 dB down. Every value is there and near the truth, and no flag is raised: not
// `range` (the range is ample), not `short` (the OFF phases last 2.5 s), not `curved` (T20 and
// T30 of five such decays scatter by more than 10 % of themselves, which is no curvature).
TEST(NoiseDecay, ShortLowDecayWithAmpleRangeRaisesNoFlag)
{
    const double t60 = 0.08;
    Options options;
    options.first = options.last = -3;
    for (const unsigned seed : {1u, 2u, 3u}) {
        const std::optional<Result> result = Analyze(
            {NoiseDecays(5, seed, [t60](double t) { return 10.0 * std::log10(std::pow(10.0, -6.0 * t / t60) + std::pow(10.0, -5.5)); })},
            options);
        ASSERT_TRUE(result);
        const BandResult& b = result->bands.at(0);
        EXPECT_NEAR(b.rangeDb, 55.0, 1.0);
        ASSERT_TRUE(b.edtSeconds && b.t20Seconds && b.t30Seconds) << seed << " " << FlagNames(b.flags).front();
        EXPECT_NEAR(*b.t20Seconds, t60, 3 * *b.sigmaT20Seconds + 0.02 * t60) << seed;
        EXPECT_NEAR(*b.t30Seconds, t60, 3 * *b.sigmaT30Seconds + 0.02 * t60) << seed;
        EXPECT_EQ(b.flags, 0u) << seed << " " << FlagNames(b.flags).front();
    }
}

} // namespace
namespace {

// A recording too long for one transform is filtered in pieces, each band keeping only its
// decays: the same decays then give the same values as in a recording short enough to be
// filtered whole. The long one is the short one with more cycles after it, its switch-offs given
// as the short one's, so that both average the very same decays; wherever the pieces' seams fall,
// the values agree to a part in a thousand.
TEST(NoiseDecay, ALongRecordingInPiecesGivesTheValuesOfTheWholeOne)
{
    // T = 0.8 s down to a background 60 dB below the steady level.
    const auto exponential = [](double t) { return 10.0 * std::log10(std::pow(10.0, -6.0 * t / 0.8) + 1e-6); };
    Options options;
    options.first = -3;
    options.last = 2;
    const Recording whole = NoiseDecays(18, 21, exponential);   // 72.5 s at 48 kHz: one transform
    Recording pieces = NoiseDecays(40, 21, exponential);        // 160.5 s: pieces of 44 s
    ASSERT_TRUE(std::equal(whole.samples.begin(), whole.samples.end(), pieces.samples.begin()));
    pieces.offs = whole.offs;
    const std::optional<Result> a = Analyze({whole}, options), b = Analyze({pieces}, options);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->bands.size(), b->bands.size());
    for (std::size_t i = 0; i < a->bands.size(); ++i) {
        const BandResult &x = a->bands[i], &y = b->bands[i];
        ASSERT_TRUE(x.edtSeconds && x.t20Seconds && x.t30Seconds && y.edtSeconds && y.t20Seconds && y.t30Seconds);
        EXPECT_NEAR(*y.edtSeconds, *x.edtSeconds, 1e-3 * *x.edtSeconds) << x.centreHz;
        EXPECT_NEAR(*y.t20Seconds, *x.t20Seconds, 1e-3 * *x.t20Seconds) << x.centreHz;
        EXPECT_NEAR(*y.t30Seconds, *x.t30Seconds, 1e-3 * *x.t30Seconds) << x.centreHz;
        EXPECT_NEAR(y.steadyDb, x.steadyDb, 0.01) << x.centreHz;
        EXPECT_NEAR(y.backgroundDb, x.backgroundDb, 0.01) << x.centreHz;
        EXPECT_EQ(y.decays, x.decays);
        EXPECT_NEAR(*x.t30Seconds, 0.8, 3 * *x.sigmaT30Seconds + 0.02 * 0.8) << x.centreHz;
    }
}

} // namespace
namespace {

// A dead input under given switch-offs (a measurement whose microphone gave nothing): no band has
// a value, each says `range`; the analysis once read a 200 dB range off its own floors and fitted
// a decay to them.
TEST(NoiseDecay, DigitalSilenceUnderGivenSwitchOffsHasNoValue)
{
    Recording r = NoiseDecays(3, 5, [](double t) { return -60.0 * t; });
    std::fill(r.samples.begin(), r.samples.end(), 0.0f);
    const std::optional<Result> result = Analyze({r}, Options{});
    if (!result) return;   // "no decays found" would be as true
    for (const BandResult& b : result->bands) {
        EXPECT_FALSE(b.edtSeconds || b.t20Seconds || b.t30Seconds) << b.centreHz;
        EXPECT_TRUE(b.flags & kFlagRange) << b.centreHz;
    }
}

} // namespace
