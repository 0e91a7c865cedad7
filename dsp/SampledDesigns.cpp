// Frequency-sampling designs: a prescribed response is sampled on a fine frequency grid, turned
// into an impulse response by an inverse FFT, cut to nOrder + 1 taps around tap nOrder / 2 and
// tapered with a Kaiser window.

#include "FirFilter.h"

#include <cmath>
#include <memory>
#include <new>
#include <numbers>

namespace {

constexpr int kCurvePoints = 20;
constexpr double kCurveFreq[kCurvePoints] = {1,  1.25, 1.6, 2,  2.5, 3.15, 4,  5,  6.3, 8,
                                             10, 12.5, 16,  20, 25,  31.5, 40, 50, 63,  80};
// Whole-body vibration weightings of vibration level meters (vertical, horizontal) and the
// G weighting for infrasound (ISO 7196), in dB at kCurveFreq.
constexpr double kVertical[kCurvePoints] = {-5.9, -5.2, -4.3, -3.2, -2.0, -0.8, 0.1,
                                            0.5,  0.2,  -0.9, -2.4, -4.2, -6.1, -8.0,
                                            -10,  -12,  -14,  -16,  -18,  -20};
constexpr double kHorizontal[kCurvePoints] = {3.3,   3.2,  2.9, 2.1, 0.9, -0.8, -2.8,
                                              -4.8,  -6.8, -8.9, -10.9, -13, -15, -17,
                                              -19,   -21,  -23, -25, -27, -29};
constexpr double kGWeight[kCurvePoints] = {-43, -37.5, -32.6, -28.3, -24.1, -20, -16,
                                           -12, -8,    -4,    0,     4,     7.7, 9,
                                           3.7, -4,    -12,   -20,   -28,   -36};

double Line(double f, int i, const double* g)
{
    return g[i] + (g[i + 1] - g[i]) * (f - kCurveFreq[i]) / (kCurveFreq[i + 1] - kCurveFreq[i]);
}

// Straight lines in dB over linear frequency; above 63 Hz the last segment continues without
// end, below 1 Hz the first one does (the horizontal curve has its own low end).
double CurveDb(double f, const double* g, bool horizontal)
{
    if (f < 1.0) {
        if (!horizontal)
            return Line(f, 0, g);
        if (f < 0.1)
            return 600.0 * f - 60.0;
        if (f < 0.7)
            return 5.5 * (f - 0.1);
        return 3.3;
    }
    int i = 0;
    while (i < kCurvePoints - 2 && f >= kCurveFreq[i + 1])
        ++i;
    return Line(f, i, g);
}

double DbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

constexpr int kMaxBands = 45;
constexpr int kKnotsPerBand = 7;

struct BandTable {
    int count;
    double centre[kMaxBands];
    double lower[kMaxBands];
    double upper[kMaxBands];
};

BandTable MakeBands(bool third)
{
    BandTable t{};
    t.count = third ? 45 : 15;
    const double step = third ? 0.1 : 0.3;
    const int ref = third ? 31 : 10; // index of the 1000 Hz band
    const double halfWidth = std::pow(10.0, step / 2.0);
    for (int k = 0; k < t.count; ++k) {
        t.centre[k] = 1000.0 * std::pow(10.0, step * (k - ref));
        t.lower[k] = t.centre[k] / halfWidth;
        t.upper[k] = t.centre[k] * halfWidth;
    }
    return t;
}

} // namespace

int SampledGridLength(double dFs, int nOrder, int nGridFactor)
{
    const double fine = std::floor(dFs * nGridFactor);
    const double need = fine > nOrder ? fine : static_cast<double>(nOrder);
    if (!(need <= static_cast<double>(1 << 30)))
        return 0;
    int n = 2;
    while (n < need)
        n *= 2;
    return n;
}

template <class Response>
int FirFilter::DesignSampled(double dFs, double dAtten, int nOrder, int nGridFactor,
                             bool bIntegrator, Response&& response)
{
    if (!(dAtten > 0.0) || nOrder < 2 || nOrder % 2 != 0 || !(dFs > 0.0))
        return 0;
    // A grid beyond 2^30 points (dFs above about 8 MHz) cannot be transformed; refusing it here
    // keeps the previous design instead of failing later as out-of-memory.
    const int n = SampledGridLength(dFs, nOrder, nGridFactor);
    if (n == 0)
        return 0;

    if (!ReserveOrder(nOrder))
        return 0;
    m_dFs = dFs;
    m_dAtten = dAtten;
    m_nOrder = nOrder;
    const int half = nOrder / 2;

    std::unique_ptr<double[]> re(new (std::nothrow) double[n]);
    std::unique_ptr<double[]> im(new (std::nothrow) double[n]);
    if (!re || !im) {
        DropDesign();
        return 0;
    }
    for (int i = 0; i <= n / 2; ++i)
        response(i * dFs / n, re[i], im[i]);
    const double mirrorSign = bIntegrator ? -1.0 : 1.0;
    for (int i = 1; i < n / 2; ++i) {
        re[n - i] = re[i];
        im[n - i] = mirrorSign * im[i];
    }
    Fft(re.get(), im.get(), n, 0, 1);

    if (bIntegrator) {
        for (int j = 0; j < half; ++j)
            m_pdTaps[j] = 0.0;
        for (int j = 0; j <= half; ++j)
            m_pdTaps[half + j] = re[j];
    } else {
        m_pdTaps[half] = re[0];
        for (int j = 1; j <= half; ++j)
            m_pdTaps[half - j] = m_pdTaps[half + j] = re[j];
    }
    re.reset();
    im.reset();

    if (!ApplyKaiserWindow(nOrder + 1, KaiserBeta(dAtten), m_pdTaps)) {
        DropDesign();
        return 0;
    }
    for (int j = 0; j <= half; ++j)
        m_pdHalf[j] = m_pdTaps[half + j];
    ReleaseSpectrum();
    return 1;
}

int FirFilter::DesignVerticalVibration(double dFs, double dAtten, int nOrder)
{
    return DesignSampled(dFs, dAtten, nOrder, 128, false, [](double f, double& re, double& im) {
        re = DbToGain(CurveDb(f, kVertical, false));
        im = 0.0;
    });
}

int FirFilter::DesignHorizontalVibration(double dFs, double dAtten, int nOrder)
{
    return DesignSampled(dFs, dAtten, nOrder, 128, false, [](double f, double& re, double& im) {
        re = DbToGain(CurveDb(f, kHorizontal, true));
        im = 0.0;
    });
}

int FirFilter::DesignGWeighting(double dFs, double dAtten, int nOrder)
{
    return DesignSampled(dFs, dAtten, nOrder, 128, false, [](double f, double& re, double& im) {
        re = DbToGain(CurveDb(f, kGWeight, false));
        im = 0.0;
    });
}

// 1 / (i 2 pi f) above 0.02 Hz. Below, a gain rising linearly from 0 at 0 Hz (218 f) with a
// phase of -pi^2 f replaces the unbounded integrator, so the design has no infinite DC bin.
int FirFilter::DesignIntegrator(double dFs, double dAtten, int nOrder)
{
    return DesignSampled(dFs, dAtten, nOrder, 128, true, [](double f, double& re, double& im) {
        constexpr double pi = std::numbers::pi;
        if (f > 0.02) {
            re = 0.0;
            im = -1.0 / (2.0 * pi * f);
        } else {
            re = 218.0 * f * std::cos(pi * pi * f);
            im = -218.0 * f * std::sin(pi * pi * f);
        }
    });
}

int FirFilter::DesignOctaveBands(double dFs, double dAtten, int nOrder, const double* pdGains,
                                 int nMode)
{
    return DesignBands(dFs, dAtten, nOrder, pdGains, nMode, false);
}

int FirFilter::DesignThirdOctaveBands(double dFs, double dAtten, int nOrder,
                                      const double* pdGains, int nMode)
{
    return DesignBands(dFs, dAtten, nOrder, pdGains, nMode, true);
}

int FirFilter::DesignBands(double dFs, double dAtten, int nOrder, const double* pdGains,
                           int nMode, bool bThird)
{
    if (!pdGains)
        return 0;
    const BandTable bands = MakeBands(bThird);
    const int count = bands.count;
    const double* gain = pdGains;

    // Spline knots: the band centres (mode 1) or seven per band (mode 2).
    double kx[kMaxBands * kKnotsPerBand];
    double ky[kMaxBands * kKnotsPerBand];
    double kz[kMaxBands * kKnotsPerBand];
    int knots = 0;
    if (nMode == 1) {
        for (int k = 0; k < count; ++k) {
            kx[knots] = bands.centre[k];
            ky[knots++] = gain[k];
        }
    } else if (nMode == 2) {
        static constexpr double kLowFrac[3] = {0.3, 0.4, 0.7};
        static constexpr double kHighFrac[3] = {0.3, 0.6, 0.7};
        for (int k = 0; k < count; ++k) {
            const double c = bands.centre[k], l = bands.lower[k], u = bands.upper[k];
            for (double a : kLowFrac)
                kx[knots++] = l + a * (c - l);
            kx[knots++] = c;
            for (double a : kHighFrac)
                kx[knots++] = c + a * (u - c);
            for (int j = 0; j < kKnotsPerBand; ++j)
                ky[knots - kKnotsPerBand + j] = gain[k];
        }
    }
    if (knots > 0)
        SplineSetup(kx, ky, kz, knots);

    auto bandDb = [&](double f) -> double {
        if (knots > 0)
            return SplineValue(f, kx, ky, kz, knots);
        if (nMode == 0) {
            if (f < bands.lower[0])
                return gain[0];
            if (f >= bands.upper[count - 1])
                return gain[count - 1];
            int k = count - 1;
            while (k > 0 && bands.lower[k] > f)
                --k;
            return gain[k];
        }
        if (f <= bands.centre[0])
            return gain[0];
        if (f >= bands.centre[count - 1])
            return gain[count - 1];
        int k = 0;
        while (k < count - 2 && f >= bands.centre[k + 1])
            ++k;
        return gain[k] + (gain[k + 1] - gain[k]) * (f - bands.centre[k])
                             / (bands.centre[k + 1] - bands.centre[k]);
    };
    return DesignSampled(dFs, dAtten, nOrder, 16, false, [&](double f, double& re, double& im) {
        re = DbToGain(bandDb(f));
        im = 0.0;
    });
}
