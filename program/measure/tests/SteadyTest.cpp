// A steady position on simulated streams between two rooms (testsupport/TwoRoomStreams.h): both
// channels recorded for the seconds asked, the settling left out, and every fault a real pair can
// have ending the position with its own end and text.
#include "program/measure/Steady.h"
#include "program/measure/InsulationSession.h"
#include "program/measure/Analysis.h"
#include "program/measure/Streams.h"
#include "sound/Recorder.h"
#include "testsupport/TwoRoomStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr int kRate = 16000;

std::shared_ptr<const std::vector<float>> WhiteNoise(double rms)
{
    auto x = std::make_shared<std::vector<float>>(kRate * 3);
    std::mt19937 gen(7);
    std::normal_distribution<float> d(0.0f, static_cast<float>(rms));
    for (float& v : *x) v = d(gen);
    return x;
}

testsupport::TwoRooms Rooms()
{
    testsupport::TwoRooms rooms;
    rooms.rate = kRate;
    // The source room passes the output on at its level, the receiving room 40 dB down.
    rooms.sourceResponse = {1.0f};
    rooms.receiveResponse = {0.01f};
    rooms.clipLevel = snd::Recorder::kClipLevel;
    return rooms;
}

measure::SteadyOptions Options(bool play)
{
    measure::SteadyOptions o;
    o.streams.rate = kRate;
    o.streams.inputChannel = 1;
    o.streams.secondInputChannel = 2;
    o.seconds = 2.0;
    if (play) o.noise = WhiteNoise(0.1);
    return o;
}

TEST(SteadyTest, RecordsBothRoomsForTheSecondsAskedAfterTheSettling)
{
    testsupport::TwoRoomStreams sim(Rooms());
    measure::PairStreams<testsupport::TwoRoomStreams> streams(sim);
    std::atomic<bool> stop{false};
    bool settling = false, counting = false;
    const measure::SteadyRecording r = measure::RecordSteady(streams, Options(true), stop, [&](const measure::SteadyProgress& p) {
        settling = settling || p.settling;
        counting = counting || (!p.settling && p.secondsLeft > 0);
    });
    ASSERT_EQ(measure::SteadyEnd::Recorded, r.end) << r.detail;
    EXPECT_TRUE(settling && counting);
    EXPECT_EQ(static_cast<std::size_t>(2 * kRate), r.first.size());
    EXPECT_EQ(static_cast<std::size_t>(2 * kRate), r.second.size());
    // 0.1 RMS is -20 dBFS (full-scale sine 0 dBFS: +3 dB); the receiving room 40 dB below.
    EXPECT_NEAR(-20.0 + 3.01, measure::LevelDbfs(r.first.data(), r.first.size()), 0.2);
    EXPECT_NEAR(-60.0 + 3.01, measure::LevelDbfs(r.second.data(), r.second.size()), 0.2);
    EXPECT_TRUE(measure::SteadyEndText(r).empty());

    // Silent: only the rooms' backgrounds, -80 dBFS, a live input all the same.
    const measure::SteadyRecording quiet = measure::RecordSteady(streams, Options(false), stop);
    EXPECT_EQ(measure::SteadyEnd::Recorded, quiet.end);
    EXPECT_LT(measure::LevelDbfs(quiet.second.data(), quiet.second.size()), -70.0);
}

struct Fault {
    const char* name;
    void (*make)(testsupport::TwoRooms&);
    measure::SteadyEnd end;
    int silentChannel;
};

class SteadyFault : public ::testing::TestWithParam<Fault> {};

TEST_P(SteadyFault, EndsThePositionWithItsText)
{
    testsupport::TwoRooms rooms = Rooms();
    GetParam().make(rooms);
    testsupport::TwoRoomStreams sim(rooms);
    measure::PairStreams<testsupport::TwoRoomStreams> streams(sim);
    std::atomic<bool> stop{false};
    const measure::SteadyRecording r = measure::RecordSteady(streams, Options(true), stop, [&](const measure::SteadyProgress& p) {
        if (GetParam().end == measure::SteadyEnd::Stopped && p.secondsLeft < 1.5) stop = true;
    });
    EXPECT_EQ(GetParam().end, r.end);
    EXPECT_EQ(GetParam().silentChannel, r.silentChannel);
    const std::wstring text = measure::SteadyEndText(r);
    EXPECT_FALSE(text.empty());
    if (r.silentChannel != 0) {
        EXPECT_NE(std::wstring::npos, text.find(std::to_wstring(r.silentChannel))) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SteadyFault,
    ::testing::Values(
        Fault{"SilentReceive", [](testsupport::TwoRooms& r) { r.silentChannel = 2; }, measure::SteadyEnd::Silent, 2},
        Fault{"SilentSource", [](testsupport::TwoRooms& r) { r.silentChannel = 1; }, measure::SteadyEnd::Silent, 1},
        Fault{"Clipping", [](testsupport::TwoRooms& r) { r.inputGain = 30; }, measure::SteadyEnd::Clipped, 0},
        Fault{"Stalled", [](testsupport::TwoRooms& r) { r.stallFrom = 2 * kRate; }, measure::SteadyEnd::InputStalled, 0},
        Fault{"Lost", [](testsupport::TwoRooms& r) { r.lostFrom = 2 * kRate; }, measure::SteadyEnd::DeviceLost, 0},
        Fault{"GoneBeforeOpen", [](testsupport::TwoRooms& r) { r.lostFrom = 0; }, measure::SteadyEnd::NoDevice, 0},
        Fault{"Stop", [](testsupport::TwoRooms&) {}, measure::SteadyEnd::Stopped, 0}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

} // namespace

// A shaped source's first pass comes before the positions, each room's first position (or both
// at once) and the background, its files in first-pass/; impact has none.
TEST(InsulationStepsTest, AShapedSourcesFirstPassComesFirst)
{
    using measure::InsulationRoom;
    struct Row {
        int sourceChannel, receiveChannel;
        bool impact;
        std::vector<std::pair<InsulationRoom, std::string>> firstPass;
        std::size_t steps;
    };
    const Row rows[] = {
        {0, 0, false,
         {{InsulationRoom::Source, "first-pass/source-1.wav"}, {InsulationRoom::Receive, "first-pass/receive-1.wav"},
          {InsulationRoom::Background, "first-pass/background-1.wav"}},
         3 + 5},
        {1, 2, false, {{InsulationRoom::Both, "first-pass/source-1.wav"}, {InsulationRoom::Background, "first-pass/background-1.wav"}},
         2 + 3},
        {0, 0, true, {}, 3},
    };
    for (const Row& row : rows) {
        measure::InsulationPlan plan;
        plan.positions = 2;
        plan.sourceChannel = row.sourceChannel;
        plan.receiveChannel = row.receiveChannel;
        plan.impact = row.impact;
        plan.shaped = true;
        const std::vector<measure::InsulationStep> steps = measure::InsulationSteps(plan);
        ASSERT_EQ(row.steps, steps.size()) << row.sourceChannel << row.impact;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(i < row.firstPass.size(), steps[i].firstPass) << i;
            if (i >= row.firstPass.size()) continue;
            EXPECT_EQ(row.firstPass[i].first, steps[i].room) << i;
            EXPECT_EQ(row.firstPass[i].second, steps[i].firstName) << i;
        }
        // The positions after it are those of a plan without shaping.
        plan.shaped = false;
        const std::vector<measure::InsulationStep> plain = measure::InsulationSteps(plan);
        ASSERT_EQ(plain.size() + row.firstPass.size(), steps.size());
        for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i].firstName, steps[i + row.firstPass.size()].firstName);
    }
}
