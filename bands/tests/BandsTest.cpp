#include "bands/Bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using bands::Band;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// The mid-band frequency as IEC 61260-1 builds it, in long double: f_m = f_r G^(x / b) with the
// octave ratio G = 10^(3/10) and f_r = 1000 Hz.
double StandardMidHz(int fraction, int exponent)
{
    const long double g = std::pow(10.0L, 0.3L);
    return static_cast<double>(1000.0L * std::pow(g, static_cast<long double>(exponent) / fraction));
}

TEST(BandTable, ExactCentresAndEdgesFollowTheBaseTenSeries)
{
    // The bands of the band filters' gain tables (dsp): octaves 1 Hz .. 16 kHz, thirds 0.8 Hz .. 20 kHz.
    for (int fraction : {bands::kOctave, bands::kThird}) {
        for (int x = fraction == bands::kOctave ? -10 : -31; x <= (fraction == bands::kOctave ? 4 : 13); ++x) {
            const Band b{fraction, x};
            const double fm = StandardMidHz(fraction, x);
            SCOPED_TRACE(testing::Message() << "fraction " << fraction << " exponent " << x);
            // The step 0.3 / b is rounded once, and x steps carry that rounding.
            const double tolerance = (8 + std::abs(x)) * kEps * fm;
            EXPECT_NEAR(b.ExactHz(), fm, tolerance);
            // Edges G^(-+1/2b) about the centre; neighbours share theirs.
            const double half = std::pow(10.0, 0.15 / fraction);
            EXPECT_NEAR(b.LowerEdgeHz(), fm / half, tolerance);
            EXPECT_NEAR(b.UpperEdgeHz(), fm * half, tolerance);
            EXPECT_NEAR(b.UpperEdgeHz(), (Band{fraction, x + 1}).LowerEdgeHz(), tolerance);
            EXPECT_NEAR(b.UpperEdgeHz() / b.ExactHz(), bands::EdgeRatio(fraction), 4 * kEps);
        }
    }
    // An octave is three thirds: same centre, its edges those of the outer thirds.
    for (int x = -10; x <= 4; ++x) {
        const Band octave = Band::Octave(x);
        const double fm = octave.ExactHz();
        const double tolerance = (8 + 3 * std::abs(x)) * kEps * fm;
        EXPECT_NEAR(fm, Band::Third(3 * x).ExactHz(), tolerance);
        EXPECT_NEAR(octave.LowerEdgeHz(), Band::Third(3 * x - 1).LowerEdgeHz(), tolerance);
        EXPECT_NEAR(octave.UpperEdgeHz(), Band::Third(3 * x + 1).UpperEdgeHz(), tolerance);
    }
}

TEST(BandTable, OctaveFiltersAreCutAHalfOctaveOfBaseTwoAroundTheCentre)
{
    for (int x = -6; x <= 4; ++x) {
        const Band b = Band::Octave(x);
        const double fm = StandardMidHz(1, x);
        EXPECT_NEAR(b.FilterCentreHz(), fm, 16 * kEps * fm);
        EXPECT_NEAR(b.LowerCutoffHz(), fm / std::sqrt(2.0), 16 * kEps * fm);
        EXPECT_NEAR(b.UpperCutoffHz(), fm * std::sqrt(2.0), 16 * kEps * fm);
    }
    for (int x = -18; x <= 13; ++x) {
        const Band b = Band::Third(x);
        const double fm = b.ExactHz();
        EXPECT_EQ(b.FilterCentreHz(), fm);
        EXPECT_NEAR(b.LowerCutoffHz(), b.LowerEdgeHz(), 2 * kEps * fm);
        EXPECT_EQ(b.UpperCutoffHz(), b.UpperEdgeHz());
    }
}

struct Nominal {
    int fraction;
    int exponent;
    double hz;           // as printed in the standards' tables
    const char* label;
    const char* hzName;
};

// IEC 61260-1:2014 tables E.1 and E.2 (the nominal values are ISO 266's).
const std::vector<Nominal> kNominal = {
    {3, -20, 10, "10", "10"},          {3, -19, 12.5, "12.5", "12.5"},    {3, -18, 16, "16", "16"},
    {3, -17, 20, "20", "20"},          {3, -16, 25, "25", "25"},          {3, -15, 31.5, "31.5", "31.5"},
    {3, -14, 40, "40", "40"},          {3, -13, 50, "50", "50"},          {3, -12, 63, "63", "63"},
    {3, -11, 80, "80", "80"},          {3, -10, 100, "100", "100"},       {3, -9, 125, "125", "125"},
    {3, -8, 160, "160", "160"},        {3, -7, 200, "200", "200"},        {3, -6, 250, "250", "250"},
    {3, -5, 315, "315", "315"},        {3, -4, 400, "400", "400"},        {3, -3, 500, "500", "500"},
    {3, -2, 630, "630", "630"},        {3, -1, 800, "800", "800"},        {3, 0, 1000, "1k", "1000"},
    {3, 1, 1250, "1.25k", "1250"},     {3, 2, 1600, "1.6k", "1600"},      {3, 3, 2000, "2k", "2000"},
    {3, 4, 2500, "2.5k", "2500"},      {3, 5, 3150, "3.15k", "3150"},     {3, 6, 4000, "4k", "4000"},
    {3, 7, 5000, "5k", "5000"},        {3, 8, 6300, "6.3k", "6300"},      {3, 9, 8000, "8k", "8000"},
    {3, 10, 10000, "10k", "10000"},    {3, 11, 12500, "12.5k", "12500"},  {3, 12, 16000, "16k", "16000"},
    {3, 13, 20000, "20k", "20000"},
    {1, -6, 16, "16", "16"},           {1, -5, 31.5, "31.5", "31.5"},     {1, -4, 63, "63", "63"},
    {1, -3, 125, "125", "125"},        {1, -2, 250, "250", "250"},        {1, -1, 500, "500", "500"},
    {1, 0, 1000, "1k", "1000"},        {1, 1, 2000, "2k", "2000"},        {1, 2, 4000, "4k", "4000"},
    {1, 3, 8000, "8k", "8000"},        {1, 4, 16000, "16k", "16000"},
};

TEST(BandTable, NominalCentresAndNamesAreTheStandardsAndReadBack)
{
    for (const Nominal& n : kNominal) {
        const Band b{n.fraction, n.exponent};
        SCOPED_TRACE(n.label);
        EXPECT_EQ(b.NominalHz(), n.hz);
        EXPECT_EQ(b.Label(), n.label);
        EXPECT_EQ(b.HzName(), n.hzName);
        // A nominal value rounds the exact one: within 1.3 % (31.5 for 31.62 is the farthest).
        EXPECT_NEAR(b.NominalHz() / b.ExactHz(), 1.0, 0.013);
        for (std::string name : {std::string(n.label), std::string(n.hzName)}) {
            EXPECT_EQ(bands::ParseName(n.fraction, name), b) << name;
            if (name.back() == 'k') name.back() = 'K';
            EXPECT_EQ(bands::ParseName(n.fraction, name), b) << name;
        }
    }
    // A centre as a file rounds it (to 0.1 Hz) finds its band again; so does any frequency
    // inside the band's edges.
    for (const Nominal& n : kNominal) {
        const Band b{n.fraction, n.exponent};
        EXPECT_EQ(Band::Nearest(n.fraction, std::round(b.ExactHz() * 10.0) / 10.0), b) << n.label;
        EXPECT_EQ(Band::Nearest(n.fraction, b.LowerEdgeHz() * 1.001), b) << n.label;
        EXPECT_EQ(Band::Nearest(n.fraction, b.UpperEdgeHz() / 1.001), b) << n.label;
    }
    // The decades repeat: a tenth of the centre is ten thirds down.
    for (int x = -20; x <= 13; ++x)
        EXPECT_DOUBLE_EQ(Band::Third(x - 10).NominalHz() * 10.0, Band::Third(x).NominalHz()) << x;
}

TEST(BandTable, NamesOtherThanTheBandsOwnAreRefused)
{
    struct Case {
        int fraction;
        const char* name;
        std::optional<Band> band;
    };
    const Case cases[] = {
        {1, "31", Band::Octave(-5)}, {1, "32", Band::Octave(-5)}, {3, "31", std::nullopt},
        {1, "1.25k", std::nullopt},  {1, "1250", std::nullopt},   {1, "315", std::nullopt},
        {3, "1.0k", std::nullopt},   {3, "1000.0", std::nullopt}, {3, "999", std::nullopt},
        {3, "1k5", std::nullopt},    {3, " 1k", std::nullopt},    {3, "1k ", std::nullopt},
        {3, "1000Hz", std::nullopt}, {3, "1kk", std::nullopt},    {3, "k", std::nullopt},
        {3, "", std::nullopt},       {3, "-1k", std::nullopt},    {3, "+1k", std::nullopt},
        {3, "0", std::nullopt},      {3, "1e3", std::nullopt},    {3, "inf", std::nullopt},
        {3, "nan", std::nullopt},    {3, "1.25m", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(bands::ParseName(c.fraction, c.name), c.band) << c.fraction << " " << c.name;
}

} // namespace
