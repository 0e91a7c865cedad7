// The sound level meter against its definitions: steady tones read their amplitude with the
// weighting of IEC 61672-1's Table 3, a tone switched on rises as the exponential time weighting
// says, Leq is the mean square since the start, and the maximum holds.
#include "level/Meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

std::vector<float> Tone(double hz, double amplitude, double seconds)
{
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return s;
}

// Table 3's design goals at nominal frequencies (exact base-ten centres), A and C, dB, with how far
// the digital weighting may lie from them: well inside the class 1 limits (+-1.5 dB at 31.5 Hz,
// +-1.0 at 100 Hz and 4 kHz, +1.5/-2.5 at 8 kHz, +2.0/-3.0 at 10 kHz), where the bilinear
// transform's squeeze towards the Nyquist frequency raises the top octaves a little.
struct Row {
    double hz, a, c, tolerance;
};
constexpr Row kTable3[] = {
    {31.6228, -39.4, -3.0, 0.3}, {100, -19.1, -0.3, 0.2}, {1000, 0.0, 0.0, 0.05},
    {3981.07, 1.0, -0.8, 0.4},   {7943.28, -1.1, -3.0, 0.8}, {10000, -2.5, -4.4, 1.2},
};

TEST(Meter, SteadyTonesReadTheirWeightedLevel)
{
    for (const Row& row : kTable3) {
        // Eight seconds: the slow time weighting settles to 0.001 dB, and its ripple on the lowest tone
        // is a hundredth of a decibel.
        const std::vector<float> tone = Tone(row.hz, 0.5, 8.0);
        for (auto [weighting, goal] : {std::pair{level::FrequencyWeighting::A, row.a}, std::pair{level::FrequencyWeighting::C, row.c},
                                       std::pair{level::FrequencyWeighting::Z, 0.0}}) {
            level::Meter meter(kRate, weighting, level::TimeWeighting::Slow);
            meter.Add(tone.data(), tone.size() / 2);
            // The second half: the filters and the time weighting have settled.
            const double before = meter.Seconds();
            level::Meter later = meter;
            later.Add(tone.data() + tone.size() / 2, tone.size() / 2);
            EXPECT_NEAR(later.LevelDb(), 20.0 * std::log10(0.5) + goal, row.tolerance + 0.05) << row.hz << " Hz";
            EXPECT_GT(later.Seconds(), before);
        }
    }
}

TEST(Meter, TimeWeightingAndLeqFollowTheirDefinitions)
{
    // Silence, then a 1 kHz tone from t = 1 s: tau after the switch-on the mean square has reached
    // 1 - 1/e of its final value, 1.99 dB below it; Leq over 2 s is half the tone's energy.
    for (auto [time, tau] : {std::pair{level::TimeWeighting::Fast, 0.125}, std::pair{level::TimeWeighting::Slow, 1.0}}) {
        level::Meter meter(kRate, level::FrequencyWeighting::Z, time);
        const std::vector<float> silence(static_cast<std::size_t>(kRate), 0.0f);
        meter.Add(silence.data(), silence.size());
        EXPECT_TRUE(std::isinf(meter.LevelDb()));
        const std::vector<float> tone = Tone(1000, 0.1, tau);
        meter.Add(tone.data(), tone.size());
        EXPECT_NEAR(meter.LevelDb(), -20.0 + 10.0 * std::log10(1.0 - std::exp(-1.0)), 0.05);
        const std::vector<float> rest = Tone(1000, 0.1, 10.0 * tau);
        meter.Add(rest.data(), rest.size());
        EXPECT_NEAR(meter.LevelDb(), -20.0, 0.05);
        EXPECT_NEAR(meter.LeqDb(), -20.0 + 10.0 * std::log10(11.0 * tau / (1.0 + 11.0 * tau)), 0.02);
        // Back to silence: the level falls 4.34 dB per tau, the maximum stays.
        meter.Add(silence.data(), static_cast<std::size_t>(tau * kRate));
        EXPECT_NEAR(meter.LevelDb(), -20.0 - 10.0 * std::log10(std::exp(1.0)), 0.1);
        EXPECT_NEAR(meter.MaxDb(), -20.0, 0.05);
        meter.Reset();
        EXPECT_EQ(meter.Seconds(), 0.0);
    }
}

} // namespace
