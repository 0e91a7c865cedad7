#include "tools/common/Analysis.h"
#include "tools/common/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tools;

namespace {

struct SlopeCase {
    NoiseKind kind;
    // Expected change of the octave-band level from one band to the next. Octave bands are a
    // constant ratio wide, so a power density of f^a gives a band level slope of (a + 1) * 3.01 dB.
    double dbPerBand;
    bool exactShape;   // pink and brown are shaped bin by bin; white scatters like chi-square
};

std::vector<double> ToDouble(const std::vector<float>& v) { return {v.begin(), v.end()}; }

} // namespace

class NoiseSlope : public ::testing::TestWithParam<SlopeCase> {};

// The whole program range, 31.5 Hz to 8 kHz, on the 60 s, 48 kHz file the maker writes by default.
TEST_P(NoiseSlope, OctaveBandsFollowTheSlope)
{
    const SlopeCase c = GetParam();
    const double rate = 48000.0;
    const std::size_t frames = 60 * 48000;
    const auto noise = ToDouble(MakeNoise(c.kind, frames, rate, 12345));
    const PowerSpectrum spectrum(noise, rate);

    std::vector<double> residual;
    for (int e = -5; e <= 3; ++e) {
        const Band b = OctaveBand(e);
        residual.push_back(spectrum.LevelDb(b.lowHz, b.highHz) - c.dbPerBand * e);
    }
    double mean = 0.0;
    for (double r : residual) mean += r / static_cast<double>(residual.size());
    for (int i = 0; i < engine::kOctaveBandCount; ++i) {
        const Band b = OctaveBand(i - 5);
        // A Gaussian noise's band power scatters with 1/sqrt(bins): 4.34 dB / sqrt(bins) is one
        // standard deviation in dB; allow five. The shaped noises are held to the promised 0.2 dB.
        const double bins = (b.highHz - b.lowHz) * static_cast<double>(frames) / rate;
        const double tolerance = c.exactShape ? 0.2 : 5.0 * 4.34 / std::sqrt(bins);
        EXPECT_NEAR(residual[i], mean, tolerance) << NoiseName(c.kind) << " band " << b.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoiseSlope,
                         ::testing::Values(SlopeCase{NoiseKind::White, 10.0 * 0.3, false},
                                           SlopeCase{NoiseKind::Pink, 0.0, true},
                                           SlopeCase{NoiseKind::Brown, -10.0 * 0.3, true}),
                         [](const auto& info) { return std::string(NoiseName(info.param.kind)); });

TEST(Noise, SeedFixesEverySample)
{
    // An odd length with a large prime factor (44101 = 13 * 3391) takes the chirp-z transform.
    for (NoiseKind kind : {NoiseKind::White, NoiseKind::Pink, NoiseKind::Brown}) {
        for (std::size_t frames : {std::size_t{48000}, std::size_t{44101}}) {
            const auto a = MakeNoise(kind, frames, 48000.0, 7);
            const auto b = MakeNoise(kind, frames, 48000.0, 7);
            const auto c = MakeNoise(kind, frames, 48000.0, 8);
            EXPECT_EQ(a, b) << NoiseName(kind);
            EXPECT_NE(a, c) << NoiseName(kind);
            float peak = 0.0f;
            for (float v : a) peak = std::max(peak, std::fabs(v));
            EXPECT_EQ(peak, kNoisePeak) << NoiseName(kind);
        }
    }
}
