#include "common/Analysis.h"
#include "common/AnyLengthDft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tools;

namespace {

// White noise with a flat density inside [low, high) and a density attenuationDb lower
// everywhere else, made with exact bin magnitudes so the expected levels are known to 0.01 dB.
std::vector<double> BandNoise(double rate, std::size_t frames, double low, double high, double attenuationDb)
{
    std::vector<Complex> x(frames);
    const double floor = std::pow(10.0, -attenuationDb / 20.0);
    for (std::size_t k = 1; k < frames / 2; ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(frames);
        const double magnitude = f >= low && f < high ? 1.0 : floor;
        const double phase = 2.0 * std::numbers::pi * std::fmod(static_cast<double>(k) * 0.6180339887, 1.0);
        x[k] = std::polar(magnitude, phase);
        x[frames - k] = std::conj(x[k]);
    }
    AnyLengthDft(frames).Backward(x, 1.0 / static_cast<double>(frames));
    std::vector<double> y(frames);
    for (std::size_t i = 0; i < frames; ++i) y[i] = x[i].real();
    return y;
}

} // namespace

TEST(Analysis, SineLevelsPeakAndCrest)
{
    const double rate = 48000.0, amplitude = 0.5;
    std::vector<double> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate);
    const Analysis a = Analyze(x, rate, false);
    EXPECT_NEAR(a.PeakDb(), 20.0 * std::log10(amplitude), 1e-6);
    EXPECT_NEAR(a.RmsDb(), 20.0 * std::log10(amplitude / std::sqrt(2.0)), 1e-9);
    EXPECT_NEAR(a.CrestDb(), 10.0 * std::log10(2.0), 1e-6);
    for (const BandLevel& b : a.bands) {
        if (b.band.label == "1k") EXPECT_NEAR(b.levelDb, a.RmsDb(), 1e-9);
        else EXPECT_LT(b.levelDb, a.RmsDb() - 200.0) << b.band.label;
    }
}

struct RejectionCase {
    double attenuationDb;
};
class AnalysisRejection : public ::testing::TestWithParam<double> {};

// A white band: octave power grows with width, so two octaves below is 6.02 dB further down and
// two octaves above 6.02 dB less far; the report must see a poor stop band as poor.
TEST_P(AnalysisRejection, ReportsFlatnessAndStopBand)
{
    const double attenuation = GetParam();
    const double rate = 48000.0;
    const Selection oneK{false, 5, 5};
    const auto x = BandNoise(rate, 10 * 48000, oneK.LowHz(), oneK.HighHz(), attenuation);
    const Analysis a = Analyze(x, rate, true, oneK);
    ASSERT_TRUE(a.report);
    const SelectionReport& r = *a.report;
    // Third octaves 800 Hz .. 1.25 kHz of a white band rise 1 dB each; the averaged segments
    // scatter by about 0.1 dB.
    EXPECT_NEAR(r.highestDb - r.centreDb, 1.0, 0.3);
    EXPECT_NEAR(r.lowestDb - r.centreDb, -1.0, 0.3);
    ASSERT_TRUE(r.twoBelowDb && r.twoAboveDb);
    const double sixDb = 10.0 * std::log10(std::pow(10.0, 0.6));
    EXPECT_NEAR(*r.twoBelowDb, -attenuation - sixDb, 0.3);
    EXPECT_NEAR(*r.twoAboveDb, -attenuation + sixDb, 0.3);
    EXPECT_EQ(a.bands.size(), ThirdOctaveGrid(rate / 2).size());
}

INSTANTIATE_TEST_SUITE_P(StopBands, AnalysisRejection, ::testing::Values(40.0, 100.0));

TEST(Analysis, EmptyAndSilentSignals)
{
    const Analysis empty = Analyze({}, 48000.0, false);
    EXPECT_EQ(empty.PeakDb(), kSilenceDb);
    const Analysis silent = Analyze(std::vector<double>(1000, 0.0), 48000.0, false);
    EXPECT_EQ(silent.RmsDb(), kSilenceDb);
    for (const BandLevel& b : silent.bands) EXPECT_EQ(b.levelDb, kSilenceDb);
}
