#include "tools/common/Analysis.h"
#include "dsp/AnyLengthDft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tools;
using dsp::Complex;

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
    dsp::AnyLengthDft(frames).Backward(x, 1.0 / static_cast<double>(frames));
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
    const char* name;
    BandSelection selection;
    double attenuationDb;
    double spreadDb;      // expected level of the highest third octave inside, re centre
    double belowDb, aboveDb;   // white power of the bands two below / two above re the selection
};
class AnalysisRejection : public ::testing::TestWithParam<RejectionCase> {};

// A white band: band power grows with width, so the band two octaves below is 6.02 dB further
// down and the one two above 6.02 dB less far (two third octaves: 2 dB; a run of three third
// octaves holds the power of all three); the report must see a poor stop band as poor.
TEST_P(AnalysisRejection, ReportsFlatnessAndStopBand)
{
    const RejectionCase c = GetParam();
    const double rate = 48000.0;
    const auto x = BandNoise(rate, 10 * 48000, c.selection.LowHz(), c.selection.HighHz(), c.attenuationDb);
    const Analysis a = Analyze(x, rate, true, c.selection);
    ASSERT_TRUE(a.report);
    const SelectionReport& r = *a.report;
    // Third octaves of a white band rise 1 dB each; the averaged segments scatter by about 0.1 dB.
    EXPECT_NEAR(r.highestDb - r.centreDb, c.spreadDb, 0.3);
    EXPECT_NEAR(r.lowestDb - r.centreDb, -c.spreadDb, 0.3);
    ASSERT_TRUE(r.twoBelowDb && r.twoAboveDb);
    EXPECT_NEAR(*r.twoBelowDb, -c.attenuationDb + c.belowDb, 0.3);
    EXPECT_NEAR(*r.twoAboveDb, -c.attenuationDb + c.aboveDb, 0.3);
    EXPECT_EQ(a.bands.size(), ThirdOctaveGrid(rate / 2).size());
}

const double kTwoOctavesDb = 10.0 * std::log10(std::pow(10.0, 0.6));
// Widths of third octaves in units of the first band of a three-band run: 1, 10^0.1, 10^0.2.
const double kRunOfThree = 1.0 + std::pow(10.0, 0.1) + std::pow(10.0, 0.2);

INSTANTIATE_TEST_SUITE_P(StopBands, AnalysisRejection,
                         ::testing::Values(RejectionCase{"Octave40", BandSelection::Octaves(5, 5), 40.0, 1.0, -kTwoOctavesDb, kTwoOctavesDb},
                                           RejectionCase{"Octave100", BandSelection::Octaves(5, 5), 100.0, 1.0, -kTwoOctavesDb, kTwoOctavesDb},
                                           RejectionCase{"Third60", BandSelection::Thirds(16, 16), 60.0, 0.0, -2.0, 2.0},
                                           RejectionCase{"ThirdRun60", BandSelection::Thirds(6, 8), 60.0, 1.0,
                                                         10.0 * std::log10(std::pow(10.0, -0.2) / kRunOfThree),
                                                         10.0 * std::log10(std::pow(10.0, 0.4) / kRunOfThree)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Analysis, EmptyAndSilentSignals)
{
    const Analysis empty = Analyze({}, 48000.0, false);
    EXPECT_EQ(empty.PeakDb(), kSilenceDb);
    const Analysis silent = Analyze(std::vector<double>(1000, 0.0), 48000.0, false);
    EXPECT_EQ(silent.RmsDb(), kSilenceDb);
    for (const BandLevel& b : silent.bands) EXPECT_EQ(b.levelDb, kSilenceDb);
}
