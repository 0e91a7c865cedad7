/*
 * Pins down the octave and third-octave band tables, the parsing of band names and ranges, and the
 * cache file names built from a selection. Names are checked in both directions: a table of fixed
 * names is parsed, and generated third-octave names are parsed back to the selection they came
 * from. Selections are written as braces in the order all-pass, first index, last index,
 * third-octave flag.
 */
#include "tools/common/Bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace tools;

TEST(Bands, EdgesAreTheFilterCutoffs)
{
    // Octave index 5 is centred on 1000 Hz and its edges lie a factor of sqrt(2) away, at about
    // 707.1 and 1414.2 Hz.
    const Selection one{false, 5, 5};
    EXPECT_DOUBLE_EQ(one.LowHz(), 1000.0 / std::pow(2.0, 0.5));
    EXPECT_DOUBLE_EQ(one.HighHz(), 1000.0 * std::pow(2.0, 0.5));
    // The lowest centre is 1000 * 10^-1.5 = 31.62 Hz, and 31.62 / sqrt(2) = 22.36. The nominal
    // 31.5 would give 22.27 and miss the tolerance.
    const Selection first{false, 0, 0};
    EXPECT_NEAR(first.LowHz(), 22.36, 0.01);
    EXPECT_NEAR(first.HighHz(), 44.72, 0.01);
    // A default selection is the whole 20 Hz to 20 kHz range.
    const Selection all;
    EXPECT_EQ(all.LowHz(), 20.0);
    EXPECT_EQ(all.HighHz(), 20000.0);
}

// One file name and what parsing it must give. The defaults let a refused name be listed with just
// valid = false.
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
    // A refused name has no parsed value, so nothing below may dereference it.
    if (!c.valid) return;
    EXPECT_EQ(parsed->source, c.source);
    EXPECT_EQ(parsed->selection.allPass, c.allPass);
    // Band indices are compared only for band selections; for all-pass the case's index fields are
    // just fillers.
    if (!c.allPass) {
        EXPECT_EQ(parsed->selection.first, c.first);
        EXPECT_EQ(parsed->selection.last, c.last);
        EXPECT_EQ(parsed->selection.third, c.third);
    }
    EXPECT_EQ(parsed->levelDb, c.level);
}

// Octave names carry index digits: Band25 is first 2, last 5, while Band52 runs downwards and
// Band9 exceeds the last index, 8. Third-octave names carry whole-Hz nominal centres instead, so
// T100-3150 is indices 6 to 21 and T1k is refused. Each selection has one spelling: T100-100 is
// refused in favour of T100, and _0dB in favour of no suffix.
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
TEST(Bands, ThirdOctaveNamesRoundTripAndNeverMeetTheWindows)
{
    // Collects every name made; a failed insert means two selections or levels share a file name.
    // The loops cover 27 * 28 / 2 = 378 runs at three levels, 1134 names.
    std::set<std::string> names;
    for (int first = 0; first < kThirdBandCount; ++first)
        for (int last = first; last < kThirdBandCount; ++last)
            for (int level : {0, -2, -60}) {
                const Selection run{false, first, last, true};
                const std::string name = ThirdCacheName("Pink", run, level);
                EXPECT_TRUE(names.insert(name).second) << name;
                // The prefix keeps these names apart from the _AP and _Band forms.
                EXPECT_EQ(name.rfind("Pink_T", 0), 0u) << name;
                const auto parsed = ParseCacheName(name);
                ASSERT_TRUE(parsed) << name;
                EXPECT_TRUE(parsed->selection.third && !parsed->selection.allPass) << name;
                EXPECT_EQ(parsed->selection.first, first) << name;
                EXPECT_EQ(parsed->selection.last, last) << name;
                EXPECT_EQ(parsed->levelDb, level) << name;
            }
    EXPECT_EQ(ThirdCacheName("Pink", Selection{false, 6, 6, true}, 0), "Pink_T100.wav");
    EXPECT_EQ(ThirdCacheName("Pink", Selection{false, 6, 21, true}, -6), "Pink_T100-3150_-6dB.wav");
}

TEST(Bands, ThirdOctaveTable)
{
    // Fatal on mismatch, because the loop below indexes the 27 nominal labels by this count.
    ASSERT_EQ(kThirdBandCount, 27);
    const char* nominal[] = {"25", "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250", "315", "400", "500",
                             "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k", "10k"};
    for (int i = 0; i < kThirdBandCount; ++i) {
        const Band b = ThirdBand(i);
        EXPECT_EQ(b.label, nominal[i]);
        // Centres are exact powers of ten around index 16, so index 6 is 100 Hz and index 26 is 10
        // kHz; labels are the rounded nominal values.
        EXPECT_DOUBLE_EQ(b.centreHz, 1000.0 * std::pow(10.0, 0.1 * (i - 16))) << nominal[i];
        EXPECT_NEAR(b.highHz / b.centreHz, std::pow(10.0, 0.05), 1e-12);
        if (i > 0) {
            // Adjacent bands meet without gap or overlap, within a relative 1e-9 for rounding.
            EXPECT_NEAR(b.lowHz, ThirdBand(i - 1).highHz, 1e-9 * b.lowHz) << "bands share their edges";
        }
        EXPECT_EQ(ParseThirdIndex(nominal[i]), i);
    }
    // Plain Hz and either case of k are accepted, but only for nominal values in the table: 20 and
    // 12.5k lie outside it, and 1.2k is not rounded to 1.25k.
    EXPECT_EQ(ParseThirdIndex("1250"), 17);
    EXPECT_EQ(ParseThirdIndex("3.15K"), 21);
    EXPECT_EQ(ParseThirdIndex("10000"), 26);
    EXPECT_FALSE(ParseThirdIndex("20"));
    EXPECT_FALSE(ParseThirdIndex("12.5k"));
    EXPECT_FALSE(ParseThirdIndex("1.2k"));
    // Typed ranges may run downwards and are sorted, unlike cache names, where the order must
    // already be ascending.
    const auto run = ParseThirdRange("3.15k-100");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->third);
    EXPECT_EQ(run->first, 6);
    EXPECT_EQ(run->last, 21);
    EXPECT_EQ(run->Describe(), "1/3 oct 100-3.15k");
    EXPECT_FALSE(ParseThirdRange("100"));
    EXPECT_FALSE(ParseThirdRange("100-16k"));
}

TEST(Bands, RangesAndNames)
{
    EXPECT_EQ(ParseBandIndex("31.5"), 0);
    EXPECT_EQ(ParseBandIndex("1k"), 5);
    EXPECT_EQ(ParseBandIndex("8000"), 8);
    EXPECT_FALSE(ParseBandIndex("16k"));
    // The octave parser sorts its ends too: 1k is index 5 and 125 is index 2, giving 2 to 5. A
    // single band is not a range, and one unknown end refuses the whole text.
    const auto r = ParseRange("1k-125");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 2);
    EXPECT_EQ(r->last, 5);
    EXPECT_EQ(r->Describe(), "125-1k");
    EXPECT_FALSE(ParseRange("125"));
    EXPECT_FALSE(ParseRange("125-16k"));
}
