/*
 * Checks filters designed by sampling a frequency response on a grid, transforming it back to taps
 * and windowing them. The tests follow that chain: grid length, response curves, finished designs
 * measured through ResponseDb or tap by tap, then the window and spline helpers. One test rebuilds
 * the taps with the full-grid reference transform, so it also pins down scaling, centring and
 * symmetry. Others check what a design leaves in the filter object: a refused call keeps the
 * earlier design, and a successful one clears the cached spectrum.
 */
#include "dsp/FirFilter.h"
#include "dsp/Responses.h"

#include "dsp/tests/Oracles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

TEST(SampledGridLength, IsThePowerOfTwoCoveringOrderAndFineGrid)
{
    struct Row {
        double fs;
        int order, factor, want;
    };
    // The length must cover both factor * fs and the order. 128 * 1000 = 128000 rounds up to 2^17,
    // while 128 * 256 is exactly 2^15 and is not doubled. With fs = 1 the order 5000 decides,
    // giving 8192. The last row needs 1.28e10 points, too many for an int, and yields 0.
    for (Row r : {Row{1000, 2000, 128, 1 << 17}, Row{256, 100, 128, 1 << 15},
                  Row{44100, 6 * 44100, 16, 1 << 20}, Row{44100, 100, 128, 1 << 23},
                  Row{1, 5000, 16, 8192}, Row{1e8, 2, 128, 0}}) {
        EXPECT_EQ(SampledGridLength(r.fs, r.order, r.factor), r.want) << r.fs << " " << r.order;
    }
}

TEST(CurveResponses, SampleTheirTablesAndContinuations)
{
    struct Row {
        double (*curve)(double);
        double f, db;
    };
    // Between table points the curves are linear in Hz: the horizontal one is -60 dB at 0 and 0 dB
    // at 0.1 Hz, hence -30 at 0.05. Above 80 Hz the last slope continues: the vertical one falls
    // from -18 at 63 Hz to -20 at 80, so 17 Hz further on it is -22.
    for (Row r : {Row{GWeightingDb, 10, 0}, Row{GWeightingDb, 20, 9}, Row{GWeightingDb, 1, -43},
                  Row{GWeightingDb, 0, -65}, Row{GWeightingDb, 97, -36 - 8.0 * 17 / 17},
                  Row{GWeightingDb, 22.5, 6.35}, Row{VerticalVibrationDb, 5, 0.5},
                  Row{VerticalVibrationDb, 0, -8.7}, Row{VerticalVibrationDb, 80, -20},
                  Row{VerticalVibrationDb, 97, -22}, Row{VerticalVibrationDb, 63, -18},
                  Row{HorizontalVibrationDb, 0, -60}, Row{HorizontalVibrationDb, 0.05, -30},
                  Row{HorizontalVibrationDb, 0.1, 0}, Row{HorizontalVibrationDb, 0.4, 1.65},
                  Row{HorizontalVibrationDb, 0.7, 3.3}, Row{HorizontalVibrationDb, 0.99, 3.3},
                  Row{HorizontalVibrationDb, 1, 3.3}, Row{HorizontalVibrationDb, 200, -29 - 240.0 / 17}}) {
        EXPECT_NEAR(r.curve(r.f), r.db, 1e-9) << "f=" << r.f;
    }
}

// The G-weighting filter follows its table where the order resolves it (2 Hz to 80 Hz) and
// rounds the steep low end off a little.
TEST(DesignGWeighting, ResponseFollowsTheTable)
{
    FirFilter f;
    // Order 4000 at 1000 Hz spans 4 s, so detail much finer than about 0.25 Hz is smoothed, and
    // the window widens that further.
    ASSERT_EQ(f.DesignGWeighting(1000, 80, 4000), 1);
    EXPECT_EQ(f.m_nOrder, 4000);
    EXPECT_EQ(f.m_dFs, 1000.0);
    const double points[] = {2, 2.5, 3.15, 4, 5, 6.3, 8, 10, 12.5, 16, 20, 25, 31.5, 40, 50, 63, 80};
    for (double p : points)
        EXPECT_NEAR(f.ResponseDb(p), GWeightingDb(p), 0.15) << p << " Hz";
    // The sharp 9 dB peak comes out about 0.12 dB low, still inside the 0.15 dB tolerance above.
    EXPECT_NEAR(f.ResponseDb(20), 8.88, 0.03);
    EXPECT_NEAR(f.ResponseDb(1) - GWeightingDb(1), 1.0, 0.5);
    // Exact equality, not closeness: the taps must mirror bit for bit about the centre tap 2000,
    // which gives linear phase.
    for (int i = 0; i <= 2000; ++i)
        ASSERT_EQ(f.m_pdTaps[2000 - i], f.m_pdTaps[2000 + i]);
}

TEST(DesignVibration, ResponsesFollowTheirTables)
{
    FirFilter v, h;
    // At 500 Hz the same order spans 8 s, twice the G-weighting design above, and the tolerance is
    // tighter to match.
    ASSERT_EQ(v.DesignVerticalVibration(500, 80, 4000), 1);
    ASSERT_EQ(h.DesignHorizontalVibration(500, 80, 4000), 1);
    for (double p : {4.0, 5.0, 8.0, 16.0, 31.5, 80.0}) {
        EXPECT_NEAR(v.ResponseDb(p), VerticalVibrationDb(p), 0.1) << p;
        EXPECT_NEAR(h.ResponseDb(p), HorizontalVibrationDb(p), 0.1) << p;
    }
}

TEST(DesignIntegrator, SamplesOneOverI2PiFAndKeepsOnlyTheCausalHalf)
{
    double re, im;
    IntegratorResponse(1.0, &re, &im);
    EXPECT_EQ(re, 0.0);
    EXPECT_NEAR(im, -1.0 / (2 * std::numbers::pi), 1e-15);
    // Close to zero the ideal 1/(2 pi f) no longer applies: at 0.01 Hz it would be about 15.9, but
    // the magnitude is 2.18 and the phase about -0.099 rad instead of -pi/2. At 0 Hz the response
    // is zero, which avoids the division.
    IntegratorResponse(0.01, &re, &im);
    EXPECT_NEAR(std::hypot(re, im), 2.18, 1e-12);
    EXPECT_NEAR(std::atan2(im, re), -std::numbers::pi * std::numbers::pi * 0.01, 1e-12);
    IntegratorResponse(0.0, &re, &im);
    EXPECT_EQ(std::hypot(re, im), 0.0);

    FirFilter f;
    ASSERT_EQ(f.DesignIntegrator(100, 60, 400), 1);
    // Order 400 puts the centre at tap 200. Everything before it must be exactly zero, and
    // m_pdHalf holds the centre tap and those after it.
    for (int j = 0; j < 200; ++j)
        ASSERT_EQ(f.m_pdTaps[j], 0.0) << j;
    for (int j = 0; j <= 200; ++j)
        ASSERT_EQ(f.m_pdHalf[j], f.m_pdTaps[200 + j]);
    // An integrator's impulse response is a step: the first causal taps are all near 1/(2 fs)
    // (half of the sampling interval, the other half sits in the acausal part that was cut).
    for (int j = 1; j < 20; ++j)
        EXPECT_NEAR(f.m_pdTaps[200 + j], 1.0 / 200.0, 2e-3) << j;
}

// The designs transform only half of their grid (the response is Hermitian); the taps must be
// those of the straightforward full-grid inverse transform, real parts kept, windowed. The
// integrator covers the conjugate mirror and a Nyquist bin with an imaginary part.
TEST(SampledDesigns, EqualTheStraightforwardFullGridTransform)
{
    const double fs = 64;
    const int order = 100, half = 50;
    const int n = SampledGridLength(fs, order, 128);
    ASSERT_EQ(n, 8192);
    for (bool integrator : {false, true}) {
        std::vector<double> re(n), im(n);
        // Only bins 0 to n/2 are computed; the loop after this one derives the rest. Bins 0 and
        // n/2 are their own mirrors, so that loop skips both.
        for (int i = 0; i <= n / 2; ++i) {
            if (integrator)
                IntegratorResponse(i * fs / n, &re[i], &im[i]);
            else {
                // Decibels become amplitude, hence the division by 20: -20 dB gives 0.1.
                re[i] = std::pow(10.0, GWeightingDb(i * fs / n) / 20.0);
                im[i] = 0.0;
            }
        }
        // Conjugate mirroring makes the inverse transform real. The integrator's imaginary Nyquist
        // bin is the exception, but it reaches only the imaginary output, which is discarded
        // below.
        for (int i = 1; i < n / 2; ++i) {
            re[n - i] = re[i];
            im[n - i] = integrator ? -im[i] : im[i];
        }
        oracle::RadixTwo(re, im, true);
        std::vector<double> want(order + 1, 0.0);
        // Output j is the tap j samples after the centre. A real, even response has equal taps on
        // both sides, so they are mirrored; for the integrator the earlier half stays zero.
        for (int j = 0; j <= half; ++j) {
            want[half + j] = re[j];
            if (!integrator)
                want[half - j] = re[j];
        }
        ASSERT_EQ(ApplyKaiserWindow(order + 1, KaiserBeta(70), want.data()), 1);

        FirFilter f;
        ASSERT_EQ(integrator ? f.DesignIntegrator(fs, 70, order) : f.DesignGWeighting(fs, 70, order), 1);
        double peak = 0.0;
        for (double v : want)
            peak = std::max(peak, std::fabs(v));
        // The tolerance scales with the largest tap because rounding errors do too; a relative
        // check would fail on taps that are nearly zero.
        for (int j = 0; j <= order; ++j)
            ASSERT_NEAR(f.m_pdTaps[j], want[j], 64 * DBL_EPSILON * peak) << "integrator=" << integrator << " tap " << j;
    }
}

// All-zero gains in every mode: a unit impulse at the centre tap, 0 dB everywhere.
TEST(DesignBands, FlatGainsGiveAUnitImpulseInEveryMode)
{
    const std::vector<double> zeros(45, 0.0);
    for (bool third : {false, true}) {
        // Modes 3, 7 and -1 check that values outside 0 to 2 are accepted as well. Octave designs
        // use the first 15 of the 45 gains.
        for (int mode : {0, 1, 2, 3, 7, -1}) {
            FirFilter f;
            const int ok = third ? f.DesignThirdOctaveBands(1000, 80, 100, zeros.data(), mode)
                                 : f.DesignOctaveBands(1000, 80, 100, zeros.data(), mode);
            ASSERT_EQ(ok, 1);
            for (int i = 0; i <= 100; ++i)
                ASSERT_NEAR(f.m_pdTaps[i], i == 50 ? 1.0 : 0.0, 1e-12)
                    << "third=" << third << " mode=" << mode << " tap " << i;
            EXPECT_NEAR(f.ResponseDb(123.0), 0.0, 1e-9);
        }
    }
}

TEST(DesignBands, StepModeCutsOneBandBetweenItsEdges)
{
    // Band 10 is centred on 1000 Hz and its edges lie a factor 10^0.15 away, at about 708 and 1413
    // Hz. The probes sit slightly to either side of an edge, so rounding in the edge itself cannot
    // decide the result.
    std::vector<double> gains(15, 0.0);
    gains[10] = -20.0;
    const BandGainCurve curve(gains.data(), 0, false);
    const double lo = 1000 * std::pow(10.0, -0.15), hi = 1000 * std::pow(10.0, 0.15);
    EXPECT_EQ(curve.Db(lo * (1 - 1e-9)), 0.0);
    EXPECT_EQ(curve.Db(lo * (1 + 1e-12)), -20.0);
    EXPECT_EQ(curve.Db(hi * (1 - 1e-12)), -20.0);
    EXPECT_EQ(curve.Db(hi * (1 + 1e-9)), 0.0);

    FirFilter f;
    // The probe frequencies keep well clear of both edges, where a finite filter needs room to
    // move between 0 and -20 dB.
    ASSERT_EQ(f.DesignOctaveBands(8000, 80, 8000, gains.data(), 0), 1);
    for (double p : {800.0, 1000.0, 1300.0})
        EXPECT_NEAR(f.ResponseDb(p), -20.0, 0.05) << p;
    for (double p : {100.0, 600.0, 1600.0, 3000.0})
        EXPECT_NEAR(f.ResponseDb(p), 0.0, 0.05) << p;
}

TEST(DesignBands, InterpolationModesPassThroughTheirKnots)
{
    std::vector<double> gains(45);
    for (int k = 0; k < 45; ++k)
        gains[k] = 6.0 * std::sin(0.7 * k) - 3.0;
    for (bool third : {false, true}) {
        const int count = third ? 45 : 15;
        for (int mode : {3, 7, -1}) {
            const BandGainCurve line(gains.data(), mode, third);
            // The midpoint is taken in Hz, not on a logarithmic scale, so these modes must
            // interpolate linearly in frequency. Outside the first and last centres the end gains
            // are held, as checked after the loop.
            for (int k = 0; k + 1 < count; ++k) {
                EXPECT_NEAR(line.Db(line.Centre(k)), gains[k], 1e-12);
                const double mid = (line.Centre(k) + line.Centre(k + 1)) / 2;
                EXPECT_NEAR(line.Db(mid), (gains[k] + gains[k + 1]) / 2, 1e-9);
            }
            EXPECT_EQ(line.Db(0.0), gains[0]);
            EXPECT_EQ(line.Db(1e6), gains[count - 1]);
        }
        // Mode 1 has to meet the gain at the band centre. Mode 2 has to meet it at several points
        // inside the band: for edges 708 and 1413 Hz around 1000, at about 796, 912, 1000 and 1289
        // Hz.
        const BandGainCurve centres(gains.data(), 1, third);
        const BandGainCurve sevens(gains.data(), 2, third);
        for (int k = 0; k < count; ++k) {
            const double c = centres.Centre(k), l = centres.Lower(k), u = centres.Upper(k);
            EXPECT_NEAR(centres.Db(c), gains[k], 1e-9);
            for (double knot : {l + 0.3 * (c - l), l + 0.7 * (c - l), c, c + 0.7 * (u - c)})
                EXPECT_NEAR(sevens.Db(knot), gains[k], 1e-9) << "band " << k;
        }
    }
}

TEST(SampledDesigns, RefuseBadParametersAndKeepThePreviousDesign)
{
    const std::vector<double> zeros(45, 0.0);
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
    struct Case {
        double fs, atten;
        int order;
    };
    // Orders must be even and at least 2, and the rate and attenuation positive and finite. 1e9 Hz
    // is finite but needs a grid too long for an int. NaN makes every ordered comparison false, so
    // a test such as fs <= 0 alone would let it through.
    for (Case c : {Case{1000, 60, 11}, Case{1000, 60, 1}, Case{1000, 60, 0}, Case{1000, 0, 10},
                   Case{0, 60, 10}, Case{-1000, 60, 10}, Case{1e9, 60, 10},
                   Case{HUGE_VAL, 60, 10}, Case{1000, HUGE_VAL, 10}, Case{NAN, 60, 10}}) {
        EXPECT_EQ(f.DesignGWeighting(c.fs, c.atten, c.order), 0);
        EXPECT_EQ(f.DesignVerticalVibration(c.fs, c.atten, c.order), 0);
        EXPECT_EQ(f.DesignHorizontalVibration(c.fs, c.atten, c.order), 0);
        EXPECT_EQ(f.DesignIntegrator(c.fs, c.atten, c.order), 0);
        EXPECT_EQ(f.DesignOctaveBands(c.fs, c.atten, c.order, zeros.data(), 0), 0);
        EXPECT_EQ(f.DesignThirdOctaveBands(c.fs, c.atten, c.order, zeros.data(), 1), 0);
        EXPECT_EQ(f.m_nOrder, 10);
        EXPECT_EQ(f.m_dFs, 1000.0);
    }
    // Unity gain at 0 Hz shows that the low-pass taps survived, not just the order and rate.
    EXPECT_NEAR(f.ResponseDb(0.0), 0.0, 1e-12);
}

// A sampled design leaves the window-method parameters alone and empties the cache.
TEST(SampledDesigns, WriteOnlyTheirOwnFields)
{
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(BandPass, 1000, 100, 200, 60, 20), 1);
    std::vector<double> block(64, 0.0), x(8, 1.0);
    double* p = block.data();
    int size = 64;
    // Fills the spectrum cache first; otherwise the final check for size 0 would prove nothing.
    ASSERT_EQ(f.ConvolveBlock(x.data(), 8, &p, &size), 1);
    ASSERT_EQ(f.m_nSpecSize, 64);
    ASSERT_EQ(f.DesignGWeighting(250, 40, 30), 1);
    EXPECT_EQ(f.m_nType, BandPass);
    EXPECT_EQ(f.m_dF1, 100.0);
    EXPECT_EQ(f.m_dF2, 200.0);
    // Still the band-pass value, half the width of the 100 to 200 Hz band.
    EXPECT_EQ(f.m_dCutoff, 50.0);
    EXPECT_EQ(f.m_dFs, 250.0);
    EXPECT_EQ(f.m_dAtten, 40.0);
    EXPECT_EQ(f.m_nOrder, 30);
    EXPECT_EQ(f.m_nCapacity, 200);
    EXPECT_EQ(f.m_nSpecSize, 0);
}

TEST(ApplyKaiserWindow, MatchesTheWindowMethodsWindow)
{
    // With beta of 80 dB the 19-term series is exact to rounding, so both windows agree.
    const double beta = KaiserBeta(80);
    // Taps of 1 turn into the window itself. r runs from -1 to 1, so the root's argument is not
    // negative: the ends get 1 / I0(beta) and the centre exactly 1.
    std::vector<double> taps(21, 1.0);
    ASSERT_EQ(ApplyKaiserWindow(21, beta, taps.data()), 1);
    for (int i = 0; i <= 20; ++i) {
        const double r = (i - 10) / 10.0;
        EXPECT_NEAR(taps[i], BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta), 1e-10) << i;
        EXPECT_EQ(taps[i], taps[20 - i]);
    }
    EXPECT_EQ(taps[10], 1.0);
    // A single tap has no half-length to divide by; it must come back unchanged.
    std::vector<double> one{3.0};
    EXPECT_EQ(ApplyKaiserWindow(1, beta, one.data()), 1);
    EXPECT_EQ(one[0], 3.0);
}

TEST(Spline, NaturalSplineReproducesLinesAndFollowsSmoothData)
{
    // Uneven knots exercise the varying interval widths. A straight line has no curvature, so the
    // spline must reproduce it exactly, even at -2 and 11, outside the knots.
    const double x[] = {0, 1, 2.5, 3, 7, 8};
    double y[6], z[6];
    for (int i = 0; i < 6; ++i)
        y[i] = 2 * x[i] - 1;
    SplineSetup(x, y, z, 6);
    for (double f : {-2.0, 0.0, 0.5, 2.5, 5.0, 8.0, 11.0})
        EXPECT_NEAR(SplineValue(f, x, y, z, 6), 2 * f - 1, 1e-12) << f;

    std::vector<double> xs(41), ys(41), zs(41);
    for (int i = 0; i <= 40; ++i) {
        xs[i] = i * 0.1;
        ys[i] = std::sin(xs[i]);
    }
    SplineSetup(xs.data(), ys.data(), zs.data(), 41);
    EXPECT_EQ(zs[0], 0.0);
    EXPECT_EQ(zs[40], 0.0);
    // The probes stay away from x = 4, where the natural end forces z to 0 although -sin(4) / 6 is
    // about 0.126. That error fades towards the interior.
    for (double f : {1.05, 2.0, 2.33, 3.0})
        EXPECT_NEAR(SplineValue(f, xs.data(), ys.data(), zs.data(), 41), std::sin(f), 1e-5) << f;
    // z is one sixth of the second derivative: -sin(x) / 6 in the interior.
    EXPECT_NEAR(zs[20], -std::sin(2.0) / 6, 0.1 * 0.1 * 0.1); // O(h^2) accurate
}

} // namespace
