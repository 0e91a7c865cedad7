// The insulation measurement's sequence of positions: each room's positions, the corners a
// receiving room under 25 m3 measured below 100 Hz adds (four per room, both rooms at once on two
// channels, none in the source room of an impact measurement), the background last; where each
// step's recordings go in the analysis's input, and the corners' prompts.
#include "program/measure/InsulationSession.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::optional<double> volumeM3;
    int fraction, first, last;      // band exponents from 1 kHz
    bool twoChannels, impact;
    const char* steps;              // each step's files ("+" the second channel), "!" a silent one
};

std::string Describe(const std::vector<measure::InsulationStep>& steps)
{
    std::string text;
    for (const measure::InsulationStep& s : steps) {
        if (!text.empty()) text += ' ';
        text += s.firstName.substr(0, s.firstName.size() - 4);
        if (!s.secondName.empty()) text += '+' + s.secondName.substr(0, s.secondName.size() - 4);
        if (!s.play) text += '!';
    }
    return text;
}

const Case kCases[] = {
    {"small room from 50 Hz", 20.0, 3, -13, 5, false, false,
     "source-1 source-2 source-corner-1 source-corner-2 source-corner-3 source-corner-4 receive-1 receive-2 "
     "receive-corner-1 receive-corner-2 receive-corner-3 receive-corner-4 background-1!"},
    {"small room from 80 Hz", 20.0, 3, -11, 5, false, false,
     "source-1 source-2 source-corner-1 source-corner-2 source-corner-3 source-corner-4 receive-1 receive-2 "
     "receive-corner-1 receive-corner-2 receive-corner-3 receive-corner-4 background-1!"},
    {"small room from 100 Hz", 20.0, 3, -10, 5, false, false, "source-1 source-2 receive-1 receive-2 background-1!"},
    {"25 m3 is not small", 25.0, 3, -13, 7, false, false, "source-1 source-2 receive-1 receive-2 background-1!"},
    {"no volume", std::nullopt, 3, -13, 7, false, false, "source-1 source-2 receive-1 receive-2 background-1!"},
    {"small room, both rooms at once", 20.0, 3, -13, 5, true, false,
     "source-1+receive-1 source-2+receive-2 source-corner-1+receive-corner-1 source-corner-2+receive-corner-2 "
     "source-corner-3+receive-corner-3 source-corner-4+receive-corner-4 background-1!"},
    {"large room, both rooms at once", 40.0, 3, -13, 5, true, false, "source-1+receive-1 source-2+receive-2 background-1!"},
    {"small room, impact", 20.0, 3, -13, 5, false, true,
     "receive-1! receive-2! receive-corner-1! receive-corner-2! receive-corner-3! receive-corner-4! background-1!"},
    {"small room, impact on two channels", 20.0, 3, -13, 5, true, true,
     "receive-1! receive-2! receive-corner-1! receive-corner-2! receive-corner-3! receive-corner-4! background-1!"},
    {"small room, octaves from 63 Hz", 20.0, 1, -4, 1, false, false,
     "source-1 source-2 source-corner-1 source-corner-2 source-corner-3 source-corner-4 receive-1 receive-2 "
     "receive-corner-1 receive-corner-2 receive-corner-3 receive-corner-4 background-1!"},
    {"small room, octaves from 125 Hz", 20.0, 1, -3, 1, false, false, "source-1 source-2 receive-1 receive-2 background-1!"},
};

TEST(InsulationSessionTest, StepsOfEachSetUp)
{
    for (const Case& c : kCases) {
        measure::InsulationPlan plan;
        plan.impact = c.impact;
        plan.positions = 2;
        plan.sourceChannel = c.twoChannels && !c.impact ? 1 : 0;
        plan.receiveChannel = c.twoChannels ? 2 : 0;
        plan.volumeM3 = c.volumeM3;
        plan.fraction = c.fraction;
        plan.first = c.first;
        plan.last = c.last;
        const std::vector<measure::InsulationStep> steps = measure::InsulationSteps(plan);
        EXPECT_EQ(c.steps, Describe(steps)) << c.what;
        for (const measure::InsulationStep& s : steps) {
            EXPECT_EQ(s.firstName.find("corner") != std::string::npos, s.corner) << c.what << ": " << s.firstName;
            if (s.corner) {
                EXPECT_EQ(measure::kCornerPositions, s.of) << c.what;
            }
        }
    }
}

// A step's recordings land in the analysis's lists of its room and kind, and the corners' prompts
// say where the microphone goes: the first two at the floor, the others at the ceiling.
TEST(InsulationSessionTest, CornerStepsFeedTheCornerListsAndSayWhere)
{
    measure::InsulationPlan plan;
    plan.positions = 1;
    plan.sourceChannel = 1;
    plan.receiveChannel = 2;
    plan.volumeM3 = 18.0;
    plan.fraction = 3;
    plan.first = -13;
    plan.last = 5;
    insulation::Input input;
    const std::vector<measure::InsulationStep> steps = measure::InsulationSteps(plan);
    for (const measure::InsulationStep& s : steps) {
        const measure::InsulationStepLists lists = measure::InsulationStepInput(input, s);
        ASSERT_TRUE(lists.first);
        lists.first->push_back({{}, 48000, {}, s.firstName});
        if (lists.second) lists.second->push_back({{}, 48000, {}, s.secondName});
        EXPECT_EQ(!s.secondName.empty(), lists.second != nullptr) << s.firstName;
    }
    const auto names = [](const std::vector<reverb::Recording>& list) {
        std::string text;
        for (const reverb::Recording& r : list) text += r.name + ' ';
        return text;
    };
    EXPECT_EQ("source-1.wav ", names(input.source));
    EXPECT_EQ("receive-1.wav ", names(input.receive));
    EXPECT_EQ("source-corner-1.wav source-corner-2.wav source-corner-3.wav source-corner-4.wav ", names(input.sourceCorners));
    EXPECT_EQ("receive-corner-1.wav receive-corner-2.wav receive-corner-3.wav receive-corner-4.wav ", names(input.receiveCorners));
    EXPECT_EQ("background-1.wav ", names(input.background));

    ASSERT_EQ(6u, steps.size());
    for (std::size_t i = 1; i <= 4; ++i) {
        const std::wstring text = measure::InsulationStepText(steps[i], false);
        EXPECT_NE(std::wstring::npos, text.find(L"部屋の隅 " + std::to_wstring(i) + L"/4")) << i;
        EXPECT_NE(std::wstring::npos, text.find(i <= 2 ? L"床の隅" : L"天井の隅")) << i;
    }
}

} // namespace
