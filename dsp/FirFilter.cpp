#include "dsp/FirFilter.h"
#include "dsp/Halves.h"
#include "dsp/LargeArray.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Smallest capacity the tap arrays are given, so that short redesigns reuse them.
constexpr int kMinCapacity = 200;

} // namespace

FirFilter::~FirFilter()
{
    FreeDoubles(m_pdHalf);
    FreeDoubles(m_pdTaps);
    FreeDoubles(m_pdSpecRe);
    FreeDoubles(m_pdSpecIm);
    FreeDoubles(m_pdWork);
}

void FirFilter::ReleaseSpectrum()
{
    FreeDoubles(m_pdSpecRe);
    FreeDoubles(m_pdSpecIm);
    FreeDoubles(m_pdWork);
    m_pdSpecRe = nullptr;
    m_pdSpecIm = nullptr;
    m_pdWork = nullptr;
    m_nSpecSize = 0;
    m_bSpecInTransformOrder = false;
}

void FirFilter::DropDesign()
{
    FreeDoubles(m_pdHalf);
    FreeDoubles(m_pdTaps);
    m_pdHalf = nullptr;
    m_pdTaps = nullptr;
    m_nCapacity = 0;
    m_nOrder = 0;
    ReleaseSpectrum();
}

int FirFilter::ReserveOrder(int nOrder)
{
    if (nOrder <= m_nCapacity && m_pdTaps && m_pdHalf)
        return 1;
    // The old taps are released before the new arrays exist, so out-of-memory cannot leave a
    // half-grown design behind: the filter is then without a design.
    DropDesign();
    const int capacity = nOrder > kMinCapacity ? nOrder : kMinCapacity;
    m_pdTaps = AllocateDoubles(static_cast<size_t>(capacity) + 1);
    m_pdHalf = AllocateDoubles(static_cast<size_t>(capacity / 2) + 1);
    if (!m_pdTaps || !m_pdHalf) {
        DropDesign();
        return 0;
    }
    m_nCapacity = capacity;
    return 1;
}

int FirFilter::DesignWindowed(int nType, double dFs, double dF1, double dF2, double dAtten,
                              int nOrder)
{
    return Redesign([&](FirFilter& next) {
        return next.DesignWindowedInto(nType, dFs, dF1, dF2, dAtten, nOrder);
    });
}

FirFilter::Outcome FirFilter::DesignWindowedInto(int nType, double dFs, double dF1, double dF2,
                                                 double dAtten, int nOrder)
{
    // Written as negated "good" tests so that a NaN fails them.
    if (!(dAtten > 0.0) || nOrder < 2 || nOrder % 2 != 0 || !(dF1 > 0.0) || !(dF1 < dFs / 2.0))
        return Outcome::Refused;
    // An infinite rate or attenuation would pass the tests above and yield NaN taps (2 fc / dFs
    // normalised by a zero sum, or a window of inf / inf) reported as a design.
    if (!std::isfinite(dFs) || !std::isfinite(dAtten))
        return Outcome::Refused;
    if (nType >= 3 && (!(dF2 > 0.0) || !(dF2 < dFs / 2.0) || !(dF2 > dF1)))
        return Outcome::Refused;

    double fc;
    if (nType == LowPass)
        fc = dF1;
    else if (nType == HighPass)
        fc = dFs / 2.0 - dF1;
    else
        fc = (dF2 - dF1) / 2.0;

    if (!ReserveOrder(nOrder))
        return Outcome::OutOfMemory;

    m_nType = nType;
    m_dFs = dFs;
    m_dF1 = dF1;
    m_dF2 = dF2;
    m_dAtten = dAtten;
    m_dCutoff = fc;
    m_nOrder = nOrder;
    const int half = nOrder / 2;
    constexpr double pi = std::numbers::pi;

    // Kaiser-windowed sinc, computed for the centre and right half only and mirrored.
    double* h = m_pdHalf;
    const double beta = KaiserBeta(dAtten);
    const double i0Beta = BesselI0(beta);
    h[0] = 2.0 * fc / dFs;
    // Each tap on its own (both cores for long filters); the sums below stay in one order.
    RunInHalves(half, 1 << 14, [&](int begin, int end) {
        for (int i = begin + 1; i <= end; ++i) {
            const double r = 2.0 * i / nOrder;
            const double q = 1.0 - r * r;
            const double w = BesselI0(beta * std::sqrt(q > 0.0 ? q : 0.0)) / i0Beta;
            h[i] = w * std::sin(2.0 * pi * fc * i / dFs) / (pi * i);
        }
    });

    // Unit gain at 0 Hz for the prototype, before it is shifted or mirrored.
    double sum = 0.0;
    for (int i = 1; i <= half; ++i)
        sum += h[i];
    sum = h[0] + 2.0 * sum;
    for (int i = 0; i <= half; ++i)
        h[i] /= sum;

    const double w0 = pi * (dF1 + dF2) / dFs;
    if (nType == HighPass) {
        for (int i = 1; i <= half; i += 2)
            h[i] = -h[i];
    } else if (nType == BandPass) {
        for (int i = 0; i <= half; ++i)
            h[i] *= 2.0 * std::cos(i * w0);
    } else if (nType == BandStop) {
        h[0] = 1.0 - 2.0 * h[0];
        for (int i = 1; i <= half; ++i)
            h[i] *= -2.0 * std::cos(i * w0);
    }

    for (int i = 0; i <= half; ++i) {
        m_pdTaps[half + i] = h[i];
        m_pdTaps[half - i] = h[i];
    }
    ReleaseSpectrum();
    return Outcome::Designed;
}

double FirFilter::ResponseDb(double dFreq) const
{
    if (m_nOrder <= 0 || !m_pdTaps)
        return -100.0;
    const double step = 2.0 * std::numbers::pi / m_dFs * dFreq;
    double re = 0.0;
    double im = 0.0;
    for (int k = 0; k <= m_nOrder; ++k) {
        re += m_pdTaps[k] * std::cos(k * step);
        im -= m_pdTaps[k] * std::sin(k * step);
    }
    const double mag = std::sqrt(re * re + im * im);
    if (mag == 0.0)
        return -100.0;
    return 20.0 * std::log10(mag);
}

double FirFilter::ResponseDbZeroPhase(double dFreq) const
{
    if (m_nOrder <= 0 || !m_pdHalf)
        return -100.0;
    const double step = 2.0 * std::numbers::pi / m_dFs * dFreq;
    double sum = 0.0;
    for (int k = 1; k <= m_nOrder / 2; ++k)
        sum += m_pdHalf[k] * std::cos(k * step);
    const double amp = m_pdHalf[0] + 2.0 * sum;
    if (amp == 0.0)
        return -100.0;
    return 20.0 * std::log10(std::fabs(amp));
}
