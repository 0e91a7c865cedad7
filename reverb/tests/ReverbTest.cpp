// The analysis against a synthetic room whose decay times are known in closed form.
#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(ReverbTest, InterruptedNoiseThroughARoomGivesItsT20WithinTwoStandardDeviations)
{
    testsupport::SyntheticRoom room;
    room.reverbTime = [](double hz) { return 0.5 + 0.5 * std::sqrt(250.0 / hz); };
    const std::vector<float> h = testsupport::RoomImpulseResponse(room);
    // Four cycles of 2 s of white noise and 3 s of silence, background 60 dB down.
    std::mt19937 gen(7);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    const std::size_t on = 2 * 48000, off = 3 * 48000;
    std::vector<float> x;
    std::vector<double> offs;
    for (int c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < on; ++i) x.push_back(normal(gen));
        offs.push_back(static_cast<double>(x.size()) / 48000.0);
        x.resize(x.size() + off, 0.0f);
    }
    std::vector<float> y = testsupport::ConvolveWithRoom(x, h);
    y.resize(x.size());
    for (float& v : y) v += 1e-3f * normal(gen);

    reverb::Options options;
    options.lowHz = 250;
    options.highHz = 2000;
    const reverb::Result result = reverb::Analyze({{y, 48000.0, offs}}, options);
    ASSERT_EQ(4u, result.bands.size());
    for (const reverb::Band& b : result.bands) {
        const double truth = testsupport::TrueDecayTime(room, b.centreHz, 1, -5, -25);
        ASSERT_TRUE(b.t20S && b.sigmaT20S) << b.centreHz;
        // Two standard deviations: the formula's first term is the spread between rooms of the same
        // T (this noise-made room is one of them), so one band in three misses one deviation.
        EXPECT_NEAR(truth, *b.t20S, 2.0 * *b.sigmaT20S) << b.centreHz << " Hz";
        EXPECT_EQ(4, b.decays);
    }
    EXPECT_EQ("dBFS", result.levelUnit);
}

} // namespace
