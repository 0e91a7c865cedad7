#include "common/Bands.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tools;

TEST(Bands, EdgesAreTheFilterCutoffs)
{
    const Selection one{false, 5, 5};
    EXPECT_DOUBLE_EQ(one.LowHz(), 1000.0 / std::pow(2.0, 0.5));
    EXPECT_DOUBLE_EQ(one.HighHz(), 1000.0 * std::pow(2.0, 0.5));
    const Selection first{false, 0, 0};
    EXPECT_NEAR(first.LowHz(), 22.36, 0.01);
    EXPECT_NEAR(first.HighHz(), 44.72, 0.01);
    const Selection all;
    EXPECT_EQ(all.LowHz(), 20.0);
    EXPECT_EQ(all.HighHz(), 20000.0);
}

struct NameCase {
    const char* name;
    bool valid;
    const char* source = "";
    bool allPass = false;
    int first = 0, last = 0, level = 0;
};

class CacheNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CacheNames, ParseLikeTheyAreMade)
{
    const NameCase c = GetParam();
    const auto parsed = ParseCacheName(c.name);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
    if (!c.valid) return;
    EXPECT_EQ(parsed->source, c.source);
    EXPECT_EQ(parsed->selection.allPass, c.allPass);
    if (!c.allPass) {
        EXPECT_EQ(parsed->selection.first, c.first);
        EXPECT_EQ(parsed->selection.last, c.last);
    }
    EXPECT_EQ(parsed->levelDb, c.level);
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
                      NameCase{"Pink_AP.wav.part12", false}));

TEST(Bands, RangesAndNames)
{
    EXPECT_EQ(ParseBandIndex("31.5"), 0);
    EXPECT_EQ(ParseBandIndex("1k"), 5);
    EXPECT_EQ(ParseBandIndex("8000"), 8);
    EXPECT_FALSE(ParseBandIndex("16k"));
    const auto r = ParseRange("1k-125");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 2);
    EXPECT_EQ(r->last, 5);
    EXPECT_EQ(r->Describe(), "125-1k");
    EXPECT_FALSE(ParseRange("125"));
    EXPECT_FALSE(ParseRange("125-16k"));
}
