/*
 * Checks window-method FIR design from the bottom up: the Kaiser beta formula, the truncated
 * Bessel series, then whole designs and their frequency responses. Expected values come from
 * closed formulas, the standard library's Bessel function or a second design that must be the
 * mirror image. The design tests call DesignWindowed (1 accepted, 0 refused), then read the
 * filter's public arrays or ask for its gain in dB. An order N design has N + 1 taps, so an ASSERT
 * on the design comes before the taps are indexed.
 */
#include "dsp/FirFilter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kEps = DBL_EPSILON;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(KaiserBeta, FollowsKaisersFormulaAcrossItsBranches)
{
    struct Row {
        double atten, beta;
    };
    // The rows at 50 and 49.999 pin down the branch limit: the linear formula gives 0.1102 * 41.3
    // = 4.551 at 50, the power formula about 4.533 just below, so taking the wrong branch at 50
    // fails.
    for (Row r : {Row{80, 0.1102 * 71.3}, Row{60, 0.1102 * 51.3}, Row{50, 0.1102 * 41.3},
                  Row{49.999, 0.5842 * std::pow(28.999, 0.4) + 0.07886 * 28.999},
                  Row{40, 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19.0}, Row{21, 0.0},
                  Row{20, 0.0}, Row{0, 0.0}}) {
        EXPECT_NEAR(KaiserBeta(r.atten), r.beta, 1e-13 * (1 + r.beta)) << "A=" << r.atten;
    }
}

// BesselI0 is the series with exactly 19 terms after the leading 1: accurate where the window
// needs it, and visibly truncated for large x, where the full series would keep growing.
TEST(BesselI0, IsTheNineteenTermSeries)
{
    EXPECT_EQ(BesselI0(0.0), 1.0);
    // 7.857 is the beta for 80 dB, 0.1102 * 71.3, the largest argument an 80 dB window needs.
    for (double x : {0.5, 2.0, 7.857, 10.0})
        EXPECT_NEAR(BesselI0(x), std::cyl_bessel_i(0.0, x), 1e-12 * std::cyl_bessel_i(0.0, x)) << x;
    // Term k is ((x/2)^k / k!)^2 and grows until k reaches x/2. For x = 60 the largest terms lie
    // near k = 30, so stopping at 19 loses most of the sum.
    for (double x : {30.0, 60.0}) {
        long double sum = 0;
        for (int k = 0; k <= 19; ++k)
            sum += std::exp(2.0L * (k * std::log(x / 2.0L) - std::lgamma(k + 1.0L)));
        EXPECT_NEAR(BesselI0(x), static_cast<double>(sum), 1e-12 * static_cast<double>(sum)) << x;
        EXPECT_LT(BesselI0(x), 0.99 * std::cyl_bessel_i(0.0, x)) << x;
    }
}

TEST(DesignWindowed, LowPassHasSymmetricTapsSummingToOne)
{
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
    ASSERT_EQ(f.m_nOrder, 10);
    double sum = 0.0;
    for (int i = 0; i <= 10; ++i) {
        sum += f.m_pdTaps[i];
        EXPECT_EQ(f.m_pdTaps[i], f.m_pdTaps[10 - i]);
    }
    // The half array starts at the centre: m_pdHalf[0] is tap 5 and m_pdHalf[5] the last tap.
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(f.m_pdHalf[i], f.m_pdTaps[5 + i]);
    EXPECT_NEAR(sum, 1.0, 8 * kEps);
    // sin(2 pi 100 * 5 / 1000) vanishes at the outermost taps.
    EXPECT_NEAR(f.m_pdTaps[0], 0.0, 1e-16);
    // At 0 Hz the response is the plain sum of the taps, so a sum of 1 reads as 0 dB.
    EXPECT_NEAR(f.ResponseDb(0.0), 0.0, 1e-12);
    EXPECT_EQ(f.m_nType, LowPass);
    EXPECT_EQ(f.m_dCutoff, 100.0);
    EXPECT_EQ(f.m_nSpecSize, 0);
}

TEST(DesignWindowed, HighPassAndBandStopMirrorTheirPrototypes)
{
    FirFilter high, low;
    ASSERT_EQ(high.DesignWindowed(HighPass, 1000, 100, 0, 60, 10), 1);
    ASSERT_EQ(low.DesignWindowed(LowPass, 1000, 400, 0, 60, 10), 1);
    // The stored cut-off is the low-pass prototype's, 1000 / 2 - 100 = 400. Alternating the tap
    // signs from the centre moves that prototype up by half the sample rate, so its 0 Hz gain
    // appears at 500 Hz.
    EXPECT_EQ(high.m_dCutoff, 400.0);
    EXPECT_NEAR(high.ResponseDb(500.0), 0.0, 1e-12);
    for (int i = 0; i <= 5; ++i)
        EXPECT_NEAR(high.m_pdHalf[i], (i % 2 ? -1 : 1) * low.m_pdHalf[i], 4 * kEps) << i;

    FirFilter pass, stop;
    ASSERT_EQ(pass.DesignWindowed(BandPass, 1000, 100, 200, 60, 10), 1);
    ASSERT_EQ(stop.DesignWindowed(BandStop, 1000, 100, 200, 60, 10), 1);
    // A band-stop is a unit impulse at the centre minus the band-pass, so the 1 enters at tap 5
    // alone and the other taps just change sign.
    EXPECT_NEAR(stop.m_pdTaps[5], 1.0 - pass.m_pdTaps[5], 4 * kEps);
    for (int i = 0; i <= 10; ++i) {
        if (i == 5)
            continue;
        EXPECT_NEAR(stop.m_pdTaps[i], -pass.m_pdTaps[i], 4 * kEps) << i;
    }
}

TEST(DesignWindowed, RefusesBadParametersAndKeepsThePreviousDesign)
{
    struct Case {
        int type;
        double fs, f1, f2, atten;
        int order;
        const char* what;
    };
    // NaN compares false with everything, so a check that only rejects f1 <= 0 would let it
    // through. An infinite fs puts Nyquist at infinity, where 100 Hz looks valid.
    const Case cases[] = {
        {LowPass, 1000, 100, 0, 60, 1, "order 1"},
        {LowPass, 1000, 100, 0, 60, 0, "order 0"},
        {LowPass, 1000, 100, 0, 60, -2, "order -2"},
        {LowPass, 1000, 100, 0, 60, 11, "odd order"},
        {LowPass, 1000, 100, 0, 0, 10, "attenuation 0"},
        {LowPass, 1000, 100, 0, kNaN, 10, "attenuation NaN"},
        {LowPass, 1000, 0, 0, 60, 10, "f1 0"},
        {LowPass, 1000, 500, 0, 60, 10, "f1 at Nyquist"},
        {HighPass, 1000, kNaN, 0, 60, 10, "f1 NaN"},
        {BandPass, 1000, 100, 100, 60, 10, "f2 equal to f1"},
        {BandPass, 1000, 100, 500, 60, 10, "f2 at Nyquist"},
        {BandPass, 1000, 0, 200, 60, 10, "band from 0 Hz"},
        {BandStop, 1000, 200, 100, 60, 10, "f2 below f1"},
        {BandStop, 1000, 100, kNaN, 60, 10, "f2 NaN"},
        {BandPass, kNaN, 100, 200, 60, 10, "fs NaN"},
        {LowPass, kInf, 100, 0, 60, 10, "fs infinite"},
        {BandPass, kInf, 100, 200, 60, 10, "fs infinite, band"},
        {LowPass, 1000, 100, 0, kInf, 10, "attenuation infinite"},
    };
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(BandPass, 2000, 300, 400, 70, 20), 1);
    // A copy, since the filter may rewrite its array in place. Order 20 and 2000 Hz occur in none
    // of the cases, so a refused call that stored its order or rate would show.
    const std::vector<double> taps(f.m_pdTaps, f.m_pdTaps + 21);
    for (const Case& c : cases) {
        EXPECT_EQ(f.DesignWindowed(c.type, c.fs, c.f1, c.f2, c.atten, c.order), 0) << c.what;
        EXPECT_EQ(f.m_nOrder, 20) << c.what;
        EXPECT_EQ(f.m_dFs, 2000.0) << c.what;
        EXPECT_EQ(std::vector<double>(f.m_pdTaps, f.m_pdTaps + 21), taps) << c.what;
    }
    // A low-pass never looks at its second cut-off; order 2 is the shortest design.
    EXPECT_EQ(f.DesignWindowed(LowPass, 1000, 100, kNaN, 60, 2), 1);
    EXPECT_EQ(f.m_nOrder, 2);
}

TEST(DesignWindowed, CapacityGrowsToAtLeast200AndNeverShrinks)
{
    FirFilter f;
    EXPECT_EQ(f.m_nCapacity, 0);
    EXPECT_EQ(f.m_pdTaps, nullptr);
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 150), 1);
    EXPECT_EQ(f.m_nCapacity, 200);
    const double* taps200 = f.m_pdTaps;
    // Order 200 has 201 taps yet must fit a capacity of 200: capacity counts the order, not the
    // taps.
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 200), 1);
    EXPECT_EQ(f.m_pdTaps, taps200);
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 1000), 1);
    EXPECT_EQ(f.m_nCapacity, 1000);
    const double* taps1000 = f.m_pdTaps;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
    EXPECT_EQ(f.m_nCapacity, 1000);
    EXPECT_EQ(f.m_pdTaps, taps1000);
    EXPECT_EQ(f.m_nOrder, 10);
    // The short design is complete in the reused arrays.
    EXPECT_NEAR(f.ResponseDb(0.0), 0.0, 1e-12);
}

// The program's own filter: order 6 x 44100, one octave wide. Centre at 0 dB, edges at half
// amplitude (-6.02 dB), and far outside the band the Kaiser window's 80 dB.
TEST(DesignWindowed, LongBandPassHasItsGainAtCentreAndEdges)
{
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(BandPass, 44100, 1000, 2000, 80, 6 * 44100), 1);
    const double halfDb = 20.0 * std::log10(0.5);
    EXPECT_NEAR(f.ResponseDb(1500.0), 0.0, 0.01);
    EXPECT_NEAR(f.ResponseDb(1000.0), halfDb, 0.05);
    EXPECT_NEAR(f.ResponseDb(2000.0), halfDb, 0.05);
    EXPECT_LT(f.ResponseDb(900.0), -75.0);
    EXPECT_LT(f.ResponseDb(2100.0), -75.0);
    // The taps are symmetric, so the sum over all 264601 of them and the cosine series over centre
    // and right half must agree up to rounding.
    EXPECT_NEAR(f.ResponseDbZeroPhase(1500.0), f.ResponseDb(1500.0), 1e-6);
    EXPECT_NEAR(f.ResponseDbZeroPhase(1000.0), f.ResponseDb(1000.0), 1e-6);
}

// Stop band and pass band over masks for a shorter design of each kind (80 dB window).
TEST(DesignWindowed, MeetsItsMasks)
{
    struct Case {
        int type;
        double f1, f2;
        std::vector<double> pass, stop;
    };
    // At order 400 and 8000 Hz an 80 dB Kaiser window has a transition about 100 Hz wide, roughly
    // 50 Hz to each side of a cut-off. The listed frequencies stay at least 100 Hz away from the
    // cut-offs.
    const Case cases[] = {
        {LowPass, 1000, 0, {0, 500, 900}, {1200, 2000, 3999}},
        {HighPass, 1000, 0, {1100, 2000, 4000}, {0, 500, 800}},
        {BandPass, 1000, 2000, {1200, 1500, 1800}, {0, 700, 2300, 3500}},
        {BandStop, 1000, 2000, {0, 700, 2300, 4000}, {1200, 1500, 1800}},
    };
    for (const Case& c : cases) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(c.type, 8000, c.f1, c.f2, 80, 400), 1);
        for (double fr : c.pass)
            EXPECT_NEAR(f.ResponseDb(fr), 0.0, 0.01) << "type " << c.type << " at " << fr;
        for (double fr : c.stop)
            EXPECT_LT(f.ResponseDb(fr), -70.0) << "type " << c.type << " at " << fr;
    }
}

TEST(ResponseDb, WithoutDesignIsMinus100)
{
    FirFilter f;
    EXPECT_EQ(f.ResponseDb(1000.0), -100.0);
    EXPECT_EQ(f.ResponseDbZeroPhase(1000.0), -100.0);
}

// The complex sum must handle asymmetric taps; the zero-phase form is only for symmetric ones.
TEST(ResponseDb, FullSumHandlesAsymmetricTaps)
{
    FirFilter f;
    // The design is made for its three allocated taps, which are then overwritten. m_pdHalf keeps
    // the old values, so only ResponseDb is meaningful afterwards.
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 2), 1);
    f.m_pdTaps[0] = 1.0;
    f.m_pdTaps[1] = 0.0;
    f.m_pdTaps[2] = 0.0;
    EXPECT_NEAR(f.ResponseDb(123.0), 0.0, 1e-12); // a pure delay
    f.m_pdTaps[0] = 0.5;
    f.m_pdTaps[1] = 0.5;
    // Two equal taps of 0.5 give the magnitude cos(pi * 250 / 1000) = 0.7071, about -3.01 dB.
    EXPECT_NEAR(f.ResponseDb(250.0), 20 * std::log10(std::sqrt(0.5)), 1e-12);
}

} // namespace
