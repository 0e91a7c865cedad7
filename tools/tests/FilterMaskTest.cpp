// The class 1 mask, and the engine's third-octave filters as the band-filter library designs them:
// 3 dB down at every nominal edge, inside the mask at every breakpoint, at the usual source rates;
// and bands a rate cannot carry refused.
#include "tools/common/FilterMask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

using namespace tools;
using engine::BandDesign;
using engine::BandSelection;
using engine::ThirdBand;

TEST(ClassOneMask, ThirdOctaveBreakpointsAndLimits)
{
    // f / fm above mid-band with the upper and lower limits, as the standard tabulates them.
    struct Row {
        double ratio, upper, lower;   // lower NAN: none
    };
    const Row rows[] = {{1.0, 0.3, -0.3},       {1.02667, 0.3, -0.4},      {1.05575, 0.3, -0.6},
                        {1.08746, 0.3, -1.3},   {1.12202, -2.0, -5.0},     {1.29437, -17.5, NAN},
                        {1.88173, -42.0, NAN},  {3.05365, -61.0, NAN},     {5.39195, -70.0, NAN}};
    const auto mask = ClassOneMask(3);
    ASSERT_EQ(mask.size(), 17u);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const MaskBreakpoint& above = mask[8 + i];
        const MaskBreakpoint& below = mask[8 - i];
        EXPECT_NEAR(above.ratio, rows[i].ratio, 5e-6) << i;
        EXPECT_NEAR(below.ratio, 1.0 / rows[i].ratio, 5e-6) << i;
        for (const MaskBreakpoint* b : {&above, &below}) {
            EXPECT_EQ(b->upperDb, rows[i].upper) << i;
            EXPECT_EQ(b->lowerDb.has_value(), !std::isnan(rows[i].lower)) << i;
            if (b->lowerDb) {
                EXPECT_EQ(*b->lowerDb, rows[i].lower) << i;
            }
        }
    }
    // Octaves: plain powers of G = 10^0.3, the edge at G^(1/2).
    const auto octave = ClassOneMask(1);
    const double g = std::pow(10.0, 0.3);
    EXPECT_NEAR(octave[8 + 1].ratio, std::pow(g, 1.0 / 8.0), 1e-12);
    EXPECT_NEAR(octave[8 + 4].ratio, std::sqrt(g), 1e-12);
    EXPECT_NEAR(octave[8 + 8].ratio, g * g * g * g, 1e-9);
    EXPECT_NEAR(octave[0].ratio, 1.0 / (g * g * g * g), 1e-12);
}

struct ThirdCase {
    double rate;
    int band;
};

class ThirdFilterDesign : public ::testing::TestWithParam<ThirdCase> {};

// One design per band and rate, measured on its own: the edges and every breakpoint of the mask.
TEST_P(ThirdFilterDesign, EdgesThreeDbDownAndInsideClassOne)
{
    const ThirdCase c = GetParam();
    const BandSelection band = BandSelection::Thirds(c.band, c.band);
    BandDesign design;
    std::string error;
    const auto filter = engine::DesignBandFilter(band, c.rate, design, error);
    ASSERT_TRUE(filter) << error;
    const engine::Band b = ThirdBand(c.band);
    const double midDb = design.GainDb(b.centreHz);
    EXPECT_NEAR(design.GainDb(b.lowHz) - midDb, -3.0, 0.1) << b.label;
    EXPECT_NEAR(design.GainDb(b.highHz) - midDb, -3.0, 0.1) << b.label;
    // The cut-offs went outside the edges, where a window design is 6 dB down.
    EXPECT_LT(filter->lowCutHz, b.lowHz);
    EXPECT_GT(filter->highCutHz, b.highHz);
    EXPECT_EQ(design.Order() % 2, 0);
    EXPECT_EQ(design.Order(), engine::FilterOrderFor(c.rate));
    for (const MaskRow& row : EvaluateMask(design, b.centreHz, 3)) {
        // Only the far stop band of the top bands lies above Nyquist, where a rate has nothing.
        if (row.aboveNyquist) {
            EXPECT_GT(row.limit.ratio, 1.3) << b.label;
            continue;
        }
        EXPECT_TRUE(row.pass) << b.label << " at f/fm " << row.limit.ratio << ": " << row.gainDb << " dB, limits "
                              << (row.limit.lowerDb ? std::to_string(*row.limit.lowerDb) : "none") << " .. "
                              << row.limit.upperDb;
    }
}

std::vector<ThirdCase> AllBands()
{
    std::vector<ThirdCase> cases;
    for (double rate : {44100.0, 48000.0})
        for (int band = 0; band < engine::kThirdBandCount; ++band) cases.push_back({rate, band});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryBand, ThirdFilterDesign, ::testing::ValuesIn(AllBands()),
                         [](const auto& info) {
                             std::string label = engine::ThirdLabel(info.param.band);
                             for (char& ch : label)
                                 if (ch == '.') ch = '_';
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + label;
                         });

// A run is one band-pass: 3 dB down at its outer edges, flat in between.
TEST(ThirdFilterDesign, RunOfBands)
{
    const auto run = engine::ParseThirdRange("3.15k-100");
    ASSERT_TRUE(run);
    BandDesign design;
    std::string error;
    const auto filter = engine::DesignBandFilter(*run, 48000.0, design, error);
    ASSERT_TRUE(filter) << error;
    const double midDb = design.GainDb(std::sqrt(ThirdBand(run->first).lowHz * ThirdBand(run->last).highHz));
    EXPECT_NEAR(design.GainDb(ThirdBand(run->first).lowHz) - midDb, -3.0, 0.1);
    EXPECT_NEAR(design.GainDb(ThirdBand(run->last).highHz) - midDb, -3.0, 0.1);
    for (int i = run->first; i <= run->last; ++i) EXPECT_NEAR(design.GainDb(ThirdBand(i).centreHz) - midDb, 0.0, 0.01);
}

struct RateCase {
    double rate;
    const char* band;
    bool carried;
};

class ThirdRates : public ::testing::TestWithParam<RateCase> {};

// The upper transition must end below Nyquist: 10 kHz's edge is 11 220 Hz.
TEST_P(ThirdRates, RefusesBandsTheRateCannotCarry)
{
    const RateCase c = GetParam();
    const auto index = engine::ParseThirdIndex(c.band);
    ASSERT_TRUE(index);
    const BandSelection band = BandSelection::Thirds(*index, *index);
    std::string error;
    EXPECT_EQ(engine::RateCarriesThirds(band, c.rate, error), c.carried) << c.band << " at " << c.rate;
    if (c.carried) return;
    EXPECT_NE(error.find(c.band), std::string::npos) << error;
    EXPECT_NE(error.find("highest band"), std::string::npos) << error;
    BandDesign design;
    EXPECT_FALSE(engine::DesignBandFilter(band, c.rate, design, error));
    // A run is refused by its top band.
    EXPECT_FALSE(engine::RateCarriesThirds(BandSelection::Thirds(0, *index), c.rate, error));
}

INSTANTIATE_TEST_SUITE_P(Rates, ThirdRates,
                         ::testing::Values(RateCase{44100.0, "10k", true}, RateCase{22444.0, "10k", true},
                                           RateCase{22440.0, "10k", false}, RateCase{22050.0, "10k", false},
                                           RateCase{16000.0, "8k", false}, RateCase{16000.0, "6.3k", true},
                                           RateCase{8000.0, "4k", false}));

TEST(ThirdFilterDesign, RefusesRatesNoFilterFits)
{
    std::string error;
    const BandSelection band = BandSelection::Thirds(18, 18);
    EXPECT_FALSE(engine::RateCarriesThirds(band, 0.0, error));
    EXPECT_FALSE(engine::RateCarriesThirds(band, NAN, error));
    EXPECT_FALSE(engine::RateCarriesThirds(band, 1e12, error));
    EXPECT_FALSE(error.empty());
}
