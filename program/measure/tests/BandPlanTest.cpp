// The band's schedule on the output's clock, over a table of decay times: the lead-in, the first
// decay, and the counted cycles with ON max(1 s, T) and OFF 2 T + 1 s, in tenths rounded up.
#include "program/measure/BandPlan.h"
#include "program/measure/Measurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kind = measure::BandPlan::Action::Kind;
constexpr int kRate = 48000;
constexpr std::size_t kNoise = 8 * kRate;

std::uint64_t Frames(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * kRate)); }

struct Case {
    double t, on, off; // the band's T, and the ON and OFF it must give
};

class BandPlanTable : public ::testing::TestWithParam<Case> {};

TEST_P(BandPlanTable, FirstDecayThenCyclesFittedToT)
{
    const Case c = GetParam();
    measure::BandPlan plan(kRate, kNoise, 3, std::nullopt, std::nullopt, 7);
    std::uint64_t now = 1000; // the output has played before the band
    auto a = plan.Next(now);
    ASSERT_EQ(Kind::Wait, a.kind);
    EXPECT_EQ(measure::Phase::Preparing, a.phase);
    EXPECT_EQ(now + Frames(0.5), a.until);
    now = a.until + 37; // a wait ends a little after its frame: the plan goes on from there

    a = plan.Next(now);
    ASSERT_EQ(Kind::Burst, a.kind);
    EXPECT_EQ(0, a.decay);
    EXPECT_EQ(Frames(2.0), a.frames);
    const std::uint64_t probeOff = now + 4096 + a.frames; // started at the next device buffer

    a = plan.Next(probeOff);
    ASSERT_EQ(Kind::Settle, a.kind);
    EXPECT_EQ(probeOff + Frames(1.0), a.from);
    EXPECT_EQ(probeOff + Frames(12.0), a.until);
    now = probeOff + Frames(3.3);

    a = plan.Next(now);
    ASSERT_EQ(Kind::Wait, a.kind);
    EXPECT_EQ(measure::Phase::Off, a.phase);
    EXPECT_EQ(now + Frames(1.0), a.until) << "the background's own second after the level settled";
    ASSERT_EQ(Kind::AnalyseFirst, plan.Next(a.until).kind);
    plan.SetDecayTime(c.t);
    EXPECT_DOUBLE_EQ(c.on, plan.OnSeconds());
    EXPECT_DOUBLE_EQ(c.off, plan.OffSeconds());

    now = a.until;
    for (int d = 1; d <= 3; ++d) {
        a = plan.Next(now);
        ASSERT_EQ(Kind::Burst, a.kind) << d;
        EXPECT_EQ(d, a.decay);
        EXPECT_EQ(Frames(c.on), a.frames);
        EXPECT_LE(a.offset + a.frames, kNoise) << "a burst that fits the file does not wrap";
        const std::uint64_t off = now + 2048 + a.frames;
        a = plan.Next(off);
        ASSERT_EQ(Kind::Wait, a.kind);
        EXPECT_EQ(d, a.decay);
        EXPECT_EQ(off + Frames(c.off), a.until) << "OFF is counted from the switch-off";
        now = a.until;
    }
    EXPECT_EQ(Kind::Analyse, plan.Next(now).kind);
}

INSTANTIATE_TEST_SUITE_P(DecayTimes, BandPlanTable,
                         ::testing::Values(Case{0.3, 1.0, 1.6}, Case{0.7, 1.0, 2.4}, Case{1.0, 1.0, 3.0},
                                           Case{1.62, 1.7, 4.3}, Case{4.2, 4.2, 9.4}));

TEST(BandPlan, GivenOnAndOffSkipTheFirstDecayAndBurstsStartAtDifferentPoints)
{
    measure::BandPlan plan(kRate, kNoise, 4, 1.5, 3.0, 11);
    auto a = plan.Next(0);
    ASSERT_EQ(Kind::Wait, a.kind);
    std::uint64_t now = a.until;
    std::vector<std::size_t> offsets;
    for (int d = 1; d <= 4; ++d) {
        a = plan.Next(now);
        ASSERT_EQ(Kind::Burst, a.kind);
        EXPECT_EQ(d, a.decay) << "no first decay";
        EXPECT_EQ(Frames(1.5), a.frames);
        offsets.push_back(a.offset);
        now = plan.Next(now + a.frames).until;
    }
    EXPECT_EQ(Kind::Analyse, plan.Next(now).kind);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets.end(), std::adjacent_find(offsets.begin(), offsets.end())) << "independent stretches";
}

TEST(BandPlan, ABurstLongerThanTheFileStartsAnywhereInIt)
{
    measure::BandPlan plan(kRate, Frames(1.0), 1, 2.0, 2.0, 3);
    const std::uint64_t now = plan.Next(0).until;
    const auto a = plan.Next(now);
    ASSERT_EQ(Kind::Burst, a.kind);
    EXPECT_EQ(Frames(2.0), a.frames);
    EXPECT_LT(a.offset, Frames(1.0));
}

} // namespace
