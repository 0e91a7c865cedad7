#include "program/engine/PlayPlan.h"
#include "program/engine/Selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>
#include <set>
#include <string>

using namespace engine;

TEST(Selection, EdgesAreTheFilterCutoffs)
{
    const BandSelection one{false, 5, 5};
    EXPECT_DOUBLE_EQ(one.LowHz(), 1000.0 / std::pow(2.0, 0.5));
    EXPECT_DOUBLE_EQ(one.HighHz(), 1000.0 * std::pow(2.0, 0.5));
    const BandSelection first{false, 0, 0};
    EXPECT_NEAR(first.LowHz(), 22.36, 0.01);
    EXPECT_NEAR(first.HighHz(), 44.72, 0.01);
    const BandSelection all;
    EXPECT_EQ(all.LowHz(), 20.0);
    EXPECT_EQ(all.HighHz(), 20000.0);
}

struct NameCase {
    const char* name;
    bool valid;
    const char* source = "";
    bool allPass = false;
    int first = 0, last = 0, level = 0;
    bool third = false;
};

class CacheNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CacheNames, ParseLikeTheyAreMade)
{
    const NameCase c = GetParam();
    const auto parsed = ParseCacheName(c.name);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
    if (!c.valid) return;
    EXPECT_STREQ(SourceWord(parsed->source), c.source);
    EXPECT_EQ(parsed->bands.allPass, c.allPass);
    if (!c.allPass) {
        EXPECT_EQ(parsed->bands.first, c.first);
        EXPECT_EQ(parsed->bands.last, c.last);
        EXPECT_EQ(parsed->bands.third, c.third);
    }
    EXPECT_EQ(parsed->levelDb, c.level);
    // The grammar is one: what it reads, it writes back to the letter.
    EXPECT_EQ(parsed->CacheName(), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CacheNames,
    ::testing::Values(NameCase{"Pink_AP.wav", true, "Pink", true, 0, 0, 0},
                      NameCase{"White_Band3_-20dB.wav", true, "White", false, 3, 3, -20},
                      NameCase{"Other_Band25_-6dB.wav", true, "Other", false, 2, 5, -6},
                      NameCase{"Pink_Band08.wav", true, "Pink", false, 0, 8, 0},
                      NameCase{"Pink_AP_2dB.wav", true, "Pink", true, 0, 0, 2},
                      NameCase{"Pink_Band52.wav", false}, NameCase{"Pink_Band9.wav", false},
                      NameCase{"Temp.wav", false}, NameCase{"Pink_AP_0dB.wav", false},
                      NameCase{"Pink_AP.wav.part12", false},
                      NameCase{"Pink_T100.wav", true, "Pink", false, 6, 6, 0, true},
                      NameCase{"Pink_T100-3150_-6dB.wav", true, "Pink", false, 6, 21, -6, true},
                      NameCase{"White_T31.5_-60dB.wav", true, "White", false, 1, 1, -60, true},
                      NameCase{"Other_T25-10000.wav", true, "Other", false, 0, 26, 0, true},
                      NameCase{"Pink_T3150-100.wav", false}, NameCase{"Pink_T100-100.wav", false},
                      NameCase{"Pink_T1k.wav", false}, NameCase{"Pink_T16.wav", false},
                      NameCase{"Pink_T12500.wav", false}, NameCase{"Pink_T.wav", false}));

// Every third-octave name, single or run, with or without a level, reads back as what it was made
// from, and none is a name the window makes or another selection's name.
TEST(Selection, ThirdOctaveNamesRoundTripAndNeverMeetTheWindows)
{
    std::set<std::string> names;
    for (int first = 0; first < kThirdBandCount; ++first)
        for (int last = first; last < kThirdBandCount; ++last)
            for (int level : {0, -2, -60}) {
                const BandSelection run{false, first, last, true};
                const std::string name = Selection{Source::Pink, run, level}.CacheName();
                EXPECT_TRUE(names.insert(name).second) << name;
                EXPECT_EQ(name.rfind("Pink_T", 0), 0u) << name;
                const auto parsed = ParseCacheName(name);
                ASSERT_TRUE(parsed) << name;
                EXPECT_TRUE(parsed->bands.third && !parsed->bands.allPass) << name;
                EXPECT_EQ(parsed->bands.first, first) << name;
                EXPECT_EQ(parsed->bands.last, last) << name;
                EXPECT_EQ(parsed->levelDb, level) << name;
            }
    EXPECT_EQ((Selection{Source::Pink, BandSelection::Thirds(6, 6), 0}.CacheName()), "Pink_T100.wav");
    EXPECT_EQ((Selection{Source::Pink, BandSelection::Thirds(16, 16), 0}.CacheName()), "Pink_T1000.wav");
    EXPECT_EQ((Selection{Source::Pink, BandSelection::Thirds(6, 21), -6}.CacheName()), "Pink_T100-3150_-6dB.wav");
}

// A shaped noise is named by its run and a key of its gains: the same gains (to 0.1 dB) the
// same name, other gains or another first band another; such a name is no plain selection's.
TEST(Selection, ShapedNoiseNamesCarryTheirGains)
{
    const BandGains gains = BandGains::Rounded(3, -10, {-12.04, -6.0, 0.0, -3.3});
    EXPECT_EQ(gains.gainsDb, (std::vector<double>{-12.0, -6.0, 0.0, -3.3}));
    EXPECT_EQ(gains.Bands(), BandSelection::Thirds(6, 9));   // 100 .. 200 Hz
    EXPECT_EQ(BandGains::Rounded(1, -1, {0, -1}).Bands(), BandSelection::Octaves(4, 5));   // 500 Hz, 1 kHz
    Selection shaped{Source::Pink, gains.Bands(), -6};
    shaped.gains = gains;
    const std::string name = shaped.CacheName();
    ASSERT_EQ(name.size(), std::string("Pink_T100-200_G0123456789abcdef_-6dB.wav").size()) << name;
    EXPECT_EQ(0u, name.find("Pink_T100-200_G")) << name;
    EXPECT_EQ(name.substr(name.size() - 9), "_-6dB.wav");
    EXPECT_EQ(shaped.CacheName(0), "Pink_T100-200_G" + gains.Key() + ".wav");
    EXPECT_FALSE(ParseCacheName(name));
    EXPECT_FALSE(ParseCacheName(shaped.CacheName(0)));

    std::set<std::string> keys{gains.Key()};
    EXPECT_EQ(BandGains::Rounded(3, -10, {-11.96, -6.04, 0.01, -3.34}).Key(), gains.Key());
    for (const BandGains& other : {BandGains::Rounded(3, -10, {-12.1, -6.0, 0.0, -3.3}),
                                   BandGains::Rounded(3, -9, {-12.0, -6.0, 0.0, -3.3}),
                                   BandGains::Rounded(1, -10, {-12.0, -6.0, 0.0, -3.3}),
                                   BandGains::Rounded(3, -10, {-12.0, -6.0, 0.0})})
        EXPECT_TRUE(keys.insert(other.Key()).second) << other.Key();
    // The plain selection's name is as it was.
    EXPECT_EQ((Selection{Source::Pink, gains.Bands(), -6}.CacheName()), "Pink_T100-200_-6dB.wav");
}

TEST(Selection, ThirdOctaveTable)
{
    ASSERT_EQ(kThirdBandCount, 27);
    const char* nominal[] = {"25", "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250", "315", "400", "500",
                             "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k", "10k"};
    for (int i = 0; i < kThirdBandCount; ++i) {
        const Band b = ThirdBand(i);
        EXPECT_EQ(b.label, nominal[i]);
        EXPECT_DOUBLE_EQ(b.centreHz, 1000.0 * std::pow(10.0, 0.1 * (i - 16))) << nominal[i];
        EXPECT_NEAR(b.highHz / b.centreHz, std::pow(10.0, 0.05), 1e-12);
        if (i > 0) {
            EXPECT_NEAR(b.lowHz, ThirdBand(i - 1).highHz, 1e-9 * b.lowHz) << "bands share their edges";
        }
        EXPECT_EQ(ParseThirdIndex(nominal[i]), i);
    }
    EXPECT_EQ(ParseThirdIndex("1250"), 17);
    EXPECT_EQ(ParseThirdIndex("3.15K"), 21);
    EXPECT_EQ(ParseThirdIndex("10000"), 26);
    EXPECT_FALSE(ParseThirdIndex("20"));
    EXPECT_FALSE(ParseThirdIndex("12.5k"));
    EXPECT_FALSE(ParseThirdIndex("1.2k"));
    const auto run = ParseThirdRange("3.15k-100");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->third);
    EXPECT_EQ(run->first, 6);
    EXPECT_EQ(run->last, 21);
    EXPECT_EQ(run->Describe(), "1/3 oct 100-3.15k");
    EXPECT_FALSE(ParseThirdRange("100"));
    EXPECT_FALSE(ParseThirdRange("100-16k"));
}

TEST(Selection, RangesAndNames)
{
    EXPECT_EQ(ParseOctaveIndex("31.5"), 0);
    EXPECT_EQ(ParseOctaveIndex("1k"), 5);
    EXPECT_EQ(ParseOctaveIndex("8000"), 8);
    EXPECT_FALSE(ParseOctaveIndex("16k"));
    const auto r = ParseOctaveRange("1k-125");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 2);
    EXPECT_EQ(r->last, 5);
    EXPECT_EQ(r->Describe(), "125-1k");
    EXPECT_FALSE(ParseOctaveRange("125"));
    EXPECT_FALSE(ParseOctaveRange("125-16k"));
}

// Every octave and All Pass selection of every source at the levels that matter: the name is the
// one the naming patterns give, and it reads back as the same selection.
TEST(Selection, OctaveNamesAreTheWindowsPatternsAndReadBack)
{
    const char* words[] = {"Pink", "White", "Other"};
    for (int source = 0; source < 3; ++source)
        for (int level : {0, -2, -10, -60, 2}) {
            std::vector<std::pair<BandSelection, std::string>> cases;
            char name[64];
            std::snprintf(name, sizeof name, level ? "%s_AP_%ddB.wav" : "%s_AP.wav", words[source], level);
            cases.emplace_back(BandSelection::AllPass(), name);
            for (int first = 0; first < kOctaveBandCount; ++first)
                for (int last = first; last < kOctaveBandCount; ++last) {
                    if (first == last)
                        std::snprintf(name, sizeof name, level ? "%s_Band%d_%ddB.wav" : "%s_Band%d.wav", words[source],
                                      first, level);
                    else
                        std::snprintf(name, sizeof name, level ? "%s_Band%d%d_%ddB.wav" : "%s_Band%d%d.wav",
                                      words[source], first, last, level);
                    cases.emplace_back(BandSelection::Octaves(first, last), name);
                }
            for (const auto& [bands, expected] : cases) {
                const Selection selection{SourceFromSetting(source), bands, level};
                EXPECT_EQ(selection.CacheName(), expected);
                const auto parsed = ParseCacheName(expected);
                ASSERT_TRUE(parsed) << expected;
                EXPECT_EQ(*parsed, selection) << expected;
            }
        }
}

TEST(Selection, BandFlagsReduceToOneRun)
{
    struct Case {
        std::vector<int> on; // indices whose flag is 0
        BandSelection expected;
    };
    const Case cases[] = {
        {{9}, BandSelection::AllPass()},
        {{3, 4, 9}, BandSelection::AllPass()},         // All Pass wins
        {{3}, BandSelection::Octaves(3, 3)},
        {{2, 6}, BandSelection::Octaves(2, 6)},         // a gap is the run between
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, BandSelection::Octaves(0, 8)},
        {{}, BandSelection::Octaves(0, 0)},             // nothing: band 0
    };
    for (const Case& c : cases) {
        int flags[kBandFlagCount];
        for (int& f : flags) f = -1;
        for (int i : c.on) flags[i] = 0;
        EXPECT_EQ(BandSelection::FromFlags(flags), c.expected) << c.expected.Describe();
        // Written back, a run reads as itself.
        int again[kBandFlagCount];
        c.expected.ToFlags(again, 0, 1);
        EXPECT_EQ(BandSelection::FromFlags(again), c.expected);
    }
    EXPECT_EQ(SourceFromSetting(5), Source::Other);
    EXPECT_EQ(SourceFromSetting(-1), Source::Other);
}

TEST(Selection, LabelListsNameEveryBand)
{
    EXPECT_EQ(OctaveLabelList(), "31.5 63 125 250 500 1k 2k 4k 8k");
    EXPECT_EQ(ThirdLabelList(),
              "25 31.5 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1k 1.25k 1.6k 2k 2.5k 3.15k 4k 5k 6.3k 8k 10k");
}

TEST(PlaySchedule, BurstSwitchesAtOrAfterEachPhase)
{
    const PlayPlan plan{PlayMode::Burst, 2, 3, 10};
    struct Case {
        bool on;
        std::uint64_t ms;
        bool expectOn, switched;
        std::uint64_t msToNext;
    };
    const Case cases[] = {
        {true, 0, true, false, 2000},    {true, 1999, true, false, 1},   {true, 2000, false, true, 3000},
        {true, 2400, false, true, 3000}, {false, 2999, false, false, 1}, {false, 3000, true, true, 2000},
    };
    for (const Case& c : cases) {
        const PlayStep s = Schedule(plan, c.on, c.ms);
        EXPECT_EQ(s.on, c.expectOn) << c.ms;
        EXPECT_EQ(s.switched, c.switched) << c.ms;
        EXPECT_EQ(s.msToNext, c.msToNext) << c.ms;
        EXPECT_FALSE(s.over);
    }
    // A negative phase (a hand-edited settings file) never ends.
    EXPECT_FALSE(Schedule(PlayPlan{PlayMode::Burst, -1, 5, 10}, true, 1'000'000'000).switched);
}

TEST(PlaySchedule, TimedEndsAtItsMinutesAndContinuousNever)
{
    const PlayPlan timed{PlayMode::Timed, 3, 5, 2};
    EXPECT_FALSE(Schedule(timed, true, 119'999).over);
    EXPECT_EQ(Schedule(timed, true, 119'999).msToNext, 1u);
    EXPECT_TRUE(Schedule(timed, true, 120'000).over);
    EXPECT_TRUE(Schedule(timed, true, 120'000).on);
    EXPECT_FALSE(Schedule(PlayPlan{PlayMode::Timed, 3, 5, -1}, true, 1'000'000'000).over);
    const PlayStep continuous = Schedule(PlayPlan{}, true, 1'000'000'000);
    EXPECT_TRUE(continuous.on);
    EXPECT_FALSE(continuous.over || continuous.switched);
    EXPECT_EQ(continuous.msToNext, kNever);
    EXPECT_EQ(PlayModeFromSetting(0), PlayMode::Continuous);
    EXPECT_EQ(PlayModeFromSetting(1), PlayMode::Burst);
    EXPECT_EQ(PlayModeFromSetting(7), PlayMode::Timed);
}
