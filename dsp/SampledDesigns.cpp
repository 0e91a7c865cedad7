// Frequency-sampling designs: a prescribed response is sampled on a fine frequency grid, turned
// into an impulse response by an inverse FFT, cut to nOrder + 1 taps around tap nOrder / 2 and
// tapered with a Kaiser window.

#include "bands/Bands.h"
#include "dsp/FirFilter.h"
#include "dsp/Responses.h"
#include "dsp/FftTables.h"
#include "dsp/Halves.h"
#include "dsp/LargeArray.h"
#include "dsp/RealTransform.h"

#include <cmath>
#include <memory>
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
    if (f >= kCurveFreq[kCurvePoints - 2])
        return Line(f, kCurvePoints - 2, g); // most of the grid lies above 63 Hz
    int i = 0;
    while (f >= kCurveFreq[i + 1])
        ++i;
    return Line(f, i, g);
}

double DbToGain(double db)
{
    // The curves fall without end above their last point: beyond a few kHz their gains lie below
    // the smallest double, and the library's exp reaches 0 there only through its slow underflow
    // path, over a third of a 44.1 kHz grid. Below e^-746 it returns exactly 0 anyway.
    const double x = db * (std::numbers::ln10 / 20.0);
    return x < -746.0 ? 0.0 : std::exp(x);
}

int SampledLog2(int n)
{
    int lg = 0;
    while ((1 << lg) < n)
        ++lg;
    return lg;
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
FirFilter::Outcome FirFilter::DesignSampled(double dFs, double dAtten, int nOrder, int nGridFactor,
                             bool bIntegrator, Response&& response)
{
    if (!(dAtten > 0.0) || nOrder < 2 || nOrder % 2 != 0 || !(dFs > 0.0))
        return Outcome::Refused;
    // An infinite attenuation makes the window inf / inf (NaN taps); an infinite rate fails the
    // grid test below.
    if (!std::isfinite(dAtten))
        return Outcome::Refused;
    // A grid beyond 2^30 points (dFs above about 8 MHz) cannot be transformed; refusing it here
    // keeps the previous design instead of failing later as out-of-memory.
    const int n = SampledGridLength(dFs, nOrder, nGridFactor);
    if (n == 0)
        return Outcome::Refused;
    // The grid's tables are the largest the library ever builds (28 MiB on a grid of 2^23
    // points) and seldom needed again soon: they go when this design ends, unless a job still
    // holds them.
    FftTablesHold tablesHold;

    if (!ReserveOrder(nOrder))
        return Outcome::OutOfMemory;
    m_dFs = dFs;
    m_dAtten = dAtten;
    m_nOrder = nOrder;
    const int half = nOrder / 2;

    // Only bins 0..N/2 are stored: the mirrored half follows from them (the response of a real
    // impulse response is Hermitian), and the real inverse transform runs as a complex one of
    // N/2 points (RealTransform.h). Half the memory and half the transform of the full grid.
    const int m = n / 2;
    DoubleArray re(AllocateDoubles(m + 1));
    DoubleArray im(AllocateDoubles(m + 1));
    if (!re || !im) {
        DropDesign();
        return Outcome::OutOfMemory;
    }
    // The bins are independent (every response is a pure function of the frequency): both
    // cores sample them.
    RunInHalves(m + 1, 1 << 16, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            response(i * dFs / n, re[i], im[i]);
    });
    // A complex response mirrors as its conjugate; a real one's imaginary parts are all 0.
    PackHermitianSpectrum(re.get(), im.get(), m, FftQuarterWave(SampledLog2(n)).get());
    Fft(re.get(), im.get(), m, 0, 1);
    // The impulse response x[t]: x[2i] = re[i], x[2i + 1] = im[i].
    auto x = [&](int t) { return (t & 1) ? im[t >> 1] : re[t >> 1]; };

    if (bIntegrator) {
        for (int j = 0; j < half; ++j)
            m_pdTaps[j] = 0.0;
        for (int j = 0; j <= half; ++j)
            m_pdTaps[half + j] = x(j);
    } else {
        m_pdTaps[half] = x(0);
        for (int j = 1; j <= half; ++j)
            m_pdTaps[half - j] = m_pdTaps[half + j] = x(j);
    }
    re.reset();
    im.reset();

    if (!ApplyKaiserWindow(nOrder + 1, KaiserBeta(dAtten), m_pdTaps)) {
        DropDesign();
        return Outcome::OutOfMemory;
    }
    for (int j = 0; j <= half; ++j)
        m_pdHalf[j] = m_pdTaps[half + j];
    ReleaseSpectrum();
    return Outcome::Designed;
}

// Each design runs in a fresh filter and replaces this one's only when its taps are all finite.
int FirFilter::DesignVerticalVibration(double dFs, double dAtten, int nOrder)
{
    return Redesign([&](FirFilter& next) {
        return next.DesignSampled(dFs, dAtten, nOrder, 128, false, [](double f, double& re, double& im) {
            re = DbToGain(VerticalVibrationDb(f));
            im = 0.0;
        });
    });
}

int FirFilter::DesignHorizontalVibration(double dFs, double dAtten, int nOrder)
{
    return Redesign([&](FirFilter& next) {
        return next.DesignSampled(dFs, dAtten, nOrder, 128, false, [](double f, double& re, double& im) {
            re = DbToGain(HorizontalVibrationDb(f));
            im = 0.0;
        });
    });
}

int FirFilter::DesignGWeighting(double dFs, double dAtten, int nOrder)
{
    return Redesign([&](FirFilter& next) {
        return next.DesignSampled(dFs, dAtten, nOrder, 128, false, [](double f, double& re, double& im) {
            re = DbToGain(GWeightingDb(f));
            im = 0.0;
        });
    });
}

int FirFilter::DesignIntegrator(double dFs, double dAtten, int nOrder)
{
    return Redesign([&](FirFilter& next) {
        return next.DesignSampled(dFs, dAtten, nOrder, 128, true, [](double f, double& re, double& im) {
            IntegratorResponse(f, &re, &im);
        });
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
    // The spline is prepared once here, not per bin.
    const BandGainCurve curve(pdGains, nMode, bThird);
    return Redesign([&](FirFilter& next) {
        return next.DesignSampled(dFs, dAtten, nOrder, 16, false, [&](double f, double& re, double& im) {
            re = DbToGain(curve.Db(f));
            im = 0.0;
        });
    });
}

double VerticalVibrationDb(double dFreq)
{
    return CurveDb(dFreq, kVertical, false);
}

double HorizontalVibrationDb(double dFreq)
{
    return CurveDb(dFreq, kHorizontal, true);
}

double GWeightingDb(double dFreq)
{
    return CurveDb(dFreq, kGWeight, false);
}

// 1 / (i 2 pi f) above 0.02 Hz. Below, a gain rising linearly from 0 at 0 Hz (218 f) with a
// phase of -pi^2 f replaces the unbounded integrator, so the grid has no infinite DC bin.
void IntegratorResponse(double dFreq, double* pdRe, double* pdIm)
{
    constexpr double pi = std::numbers::pi;
    if (dFreq > 0.02) {
        *pdRe = 0.0;
        *pdIm = -1.0 / (2.0 * pi * dFreq);
    } else {
        *pdRe = 218.0 * dFreq * std::cos(pi * pi * dFreq);
        *pdIm = -218.0 * dFreq * std::sin(pi * pi * dFreq);
    }
}

BandGainCurve::BandGainCurve(const double* pdGains, int nMode, bool bThirdOctave)
    : m_pdGains(pdGains), m_nMode(nMode), m_nBands(bThirdOctave ? 45 : 15)
{
    const int fraction = bThirdOctave ? bands::kThird : bands::kOctave;
    const int ref = bThirdOctave ? 31 : 10; // index of the 1000 Hz band
    for (int k = 0; k < m_nBands; ++k) {
        const bands::Band band{fraction, k - ref};
        m_dCentre[k] = band.ExactHz();
        m_dLower[k] = band.LowerEdgeHz();
        m_dUpper[k] = band.UpperEdgeHz();
    }
    if (nMode == 1) {
        for (int k = 0; k < m_nBands; ++k) {
            m_dKnotX[m_nKnots] = m_dCentre[k];
            m_dKnotY[m_nKnots++] = pdGains[k];
        }
    } else if (nMode == 2) {
        // Flat over most of the band, smooth around its edges.
        static constexpr double kLowFrac[3] = {0.3, 0.4, 0.7};
        static constexpr double kHighFrac[3] = {0.3, 0.6, 0.7};
        for (int k = 0; k < m_nBands; ++k) {
            const double c = m_dCentre[k], l = m_dLower[k], u = m_dUpper[k];
            for (double a : kLowFrac)
                m_dKnotX[m_nKnots++] = l + a * (c - l);
            m_dKnotX[m_nKnots++] = c;
            for (double a : kHighFrac)
                m_dKnotX[m_nKnots++] = c + a * (u - c);
            for (int j = 1; j <= kKnotsPerBand; ++j)
                m_dKnotY[m_nKnots - j] = pdGains[k];
        }
    }
    if (m_nKnots > 0)
        SplineSetup(m_dKnotX, m_dKnotY, m_dKnotZ, m_nKnots);
}

double BandGainCurve::Db(double f) const
{
    const double* g = m_pdGains;
    const int last = m_nBands - 1;
    if (m_nKnots > 0)
        return SplineValue(f, m_dKnotX, m_dKnotY, m_dKnotZ, m_nKnots);
    if (m_nMode == 0) {
        if (f < m_dLower[0])
            return g[0];
        if (f >= m_dUpper[last])
            return g[last];
        int k = last;
        while (k > 0 && m_dLower[k] > f)
            --k;
        return g[k];
    }
    if (f <= m_dCentre[0])
        return g[0];
    if (f >= m_dCentre[last])
        return g[last];
    int k = 0;
    while (k < last - 1 && f >= m_dCentre[k + 1])
        ++k;
    return g[k] + (g[k + 1] - g[k]) * (f - m_dCentre[k]) / (m_dCentre[k + 1] - m_dCentre[k]);
}
