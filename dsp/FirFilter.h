#pragma once

#include "dsp/Fft.h"
#include "dsp/Kaiser.h"
#include "dsp/Spline.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Design kinds, as passed to SetCondition.
enum FilterType {
    LowPass = 1,
    HighPass,
    BandPass,
    BandStop,
    VerticalVibration,
    HorizontalVibration,
    GWeighting,
    Integrator
};

// One FIR filter (one per channel of a job): its design parameters, m_nOrder + 1 taps and a
// cached transform of the taps for block convolution.
//
// The public fields are the object's fixed layout; callers read them, only the member functions
// write them. After a successful design of order N (even): m_pdTaps[0..N] are the taps,
// m_pdHalf[i] == m_pdTaps[N/2 + i] for i = 0..N/2, m_nCapacity >= N, and the spectrum cache is
// empty. m_nOrder == 0 means "no design" (a job then passes the channel through).
//
// Every design returns 1 on success and 0 on refused parameters (object unchanged) or on
// out-of-memory (filter left without a design: tap arrays released, m_nCapacity 0, m_nOrder 0).
// A design is made beside the current one and replaces it only when every tap is finite: extreme
// parameters (an attenuation of 1e300 dB, a NaN cut-off, gains of 1e308 dB) that would give
// not-a-number or infinite taps are refused like any other bad parameter.
// Nothing here throws.
//
// Threading: no locking. One thread at a time: the caller designs and queries outside a job, the
// job's worker convolves (and so fills the cache) while the job runs.
class FirFilter {
public:
    FirFilter() = default;
    virtual ~FirFilter();
    FirFilter(const FirFilter&) = delete;
    FirFilter& operator=(const FirFilter&) = delete;

    // Kaiser window-method design. nType: FilterType 1..4 (other codes give the untransformed
    // low-pass prototype of cut-off (dF2 - dF1) / 2). dFs, dF1, dF2 in Hz (dF1 the only cut-off of
    // low-pass and high-pass), dAtten stop-band attenuation in dB > 0, nOrder even >= 2.
    int DesignWindowed(int nType, double dFs, double dF1, double dF2, double dAtten, int nOrder);

    // Magnitude response in dB at dFreq Hz, summed over all taps as a complex sum (right for
    // asymmetric taps too). -100.0 for a zero magnitude or when there is no design.
    double ResponseDb(double dFreq) const;
    // Zero-phase form: m_pdHalf as a cosine series; equals ResponseDb for symmetric taps.
    double ResponseDbZeroPhase(double dFreq) const;

    // Convolves nIn samples at pdIn with the taps (circularly, period N = *pnSize) and writes N
    // values to the buffer *ppdOut (>= N doubles; either pdIn itself or not overlapping it).
    // N must be a power of two >= 2 with nIn <= N and m_nOrder + 1 <= N, and the filter must
    // have a design. Keeps the taps' transform for length N, and a work array of N/2 + 1
    // doubles, between calls until the next design or another N. Returns 1, or 0 on bad
    // arguments or out-of-memory (output untouched).
    int ConvolveBlock(const double* pdIn, int nIn, double** ppdOut, int* pnSize);

    // Two real blocks at once through one complex transform: pdRe and pdIm (nSize doubles each,
    // not overlapping) hold two inputs, zero-padded by the caller, and are replaced by their
    // circular convolutions with the taps, period N = nSize. As the taps are real, the one
    // transform of pdRe + i pdIm carries both. N must be a power of two >= 2 with m_nOrder + 1 <= N,
    // and the filter must have a design. Keeps the taps' transform for length N in the
    // transform's own order (replacing ConvolveBlock's cache, as that one replaces it). Returns
    // 1, or 0 on bad arguments or out-of-memory (blocks untouched).
    int ConvolveTwoBlocks(double* pdRe, double* pdIm, int nSize);
    // Makes ConvolveTwoBlocks' cache for length nSize now (same conditions; 1, or 0 on bad
    // arguments or out-of-memory). Making it takes two more arrays of nSize for a moment: a
    // caller that prepares before allocating its own blocks keeps that out of its peak memory.
    int PrepareTwoBlocks(int nSize);

    // Frequency-sampling designs: dFs in Hz > 0, dAtten in dB > 0, nOrder even >= 2.
    int DesignVerticalVibration(double dFs, double dAtten, int nOrder);
    int DesignHorizontalVibration(double dFs, double dAtten, int nOrder);
    int DesignGWeighting(double dFs, double dAtten, int nOrder);
    int DesignIntegrator(double dFs, double dAtten, int nOrder);
    // pdGains: one gain in dB per band (15 octave bands from 1 Hz, 45 third-octave bands from
    // 1000 * 10^-3.1 Hz). nMode 0 steps, 1 spline through the centres, 2 spline through seven
    // knots per band, other values straight lines between the centres.
    int DesignOctaveBands(double dFs, double dAtten, int nOrder, const double* pdGains, int nMode);
    int DesignThirdOctaveBands(double dFs, double dAtten, int nOrder, const double* pdGains,
                               int nMode);

    int m_nType = 0;          // FilterType of the last window-method design
    double m_dFs = 0.0;       // sampling frequency, Hz
    double m_dF1 = 0.0;       // first cut-off, Hz
    double m_dF2 = 0.0;       // second cut-off, Hz (band-pass, band-stop)
    double m_dAtten = 0.0;    // stop-band attenuation, dB
    double m_dCutoff = 0.0;   // cut-off of the low-pass prototype, Hz
    double* m_pdHalf = nullptr;   // centre tap and the taps to its right; m_nCapacity / 2 + 1 room
    double* m_pdTaps = nullptr;   // all taps in time order; m_nCapacity + 1 room
    int m_nCapacity = 0;          // largest order the tap arrays can hold
    double* m_pdSpecRe = nullptr; // cached transform of the taps, real parts, m_nSpecSize values
    double* m_pdSpecIm = nullptr; // cached transform of the taps, imaginary parts
    int m_nSpecSize = 0;          // transform length of the cache; 0 = no cache
    int m_nOrder = 0;             // even filter order; 0 = no design

private:
    // Work array of ConvolveBlock for length m_nSpecSize: N/2 + 1 doubles. Kept with the cache
    // so that a job's blocks do not allocate (and page-fault in) megabytes per call.
    double* m_pdWork = nullptr;
    // The cache holds the taps' transform in FftToBitReversed's order, scaled by 1/N, for
    // ConvolveTwoBlocks: N/2 + 1 values, the rest being their conjugates (no work array then);
    // false: ConvolveBlock's natural-order spectrum.
    bool m_bSpecInTransformOrder = false;

    // How a design made in a fresh filter ended; Redesign turns it into the public result.
    enum class Outcome { Refused, OutOfMemory, Designed };
    // Runs design(next) on a fresh filter holding this one's parameters, then takes its taps
    // only when they are all finite; see the class comment for the results.
    template <class Design>
    int Redesign(Design&& design);
    Outcome DesignWindowedInto(int nType, double dFs, double dF1, double dF2, double dAtten,
                               int nOrder);

    // Shared tail of all designs: grow the tap arrays for nOrder (at least 200), or drop the
    // design on out-of-memory. Returns 0 only on out-of-memory.
    int ReserveOrder(int nOrder);
    void DropDesign();
    void ReleaseSpectrum();
    // The common frame of the frequency-sampling designs; gain(f) fills bin f's value.
    template <class Response>
    Outcome DesignSampled(double dFs, double dAtten, int nOrder, int nGridFactor, bool bCausal,
                          Response&& response);
    int DesignBands(double dFs, double dAtten, int nOrder, const double* pdGains, int nMode,
                    bool bThird);
};

template <class Design>
inline int FirFilter::Redesign(Design&& design)
{
    // The fresh filter starts from this one's parameters, so a design that sets only some of
    // them (the sampled ones leave the window-method fields) keeps the others as they were.
    FirFilter next;
    next.m_nType = m_nType;
    next.m_dFs = m_dFs;
    next.m_dF1 = m_dF1;
    next.m_dF2 = m_dF2;
    next.m_dAtten = m_dAtten;
    next.m_dCutoff = m_dCutoff;
    const Outcome outcome = design(next);
    if (outcome == Outcome::OutOfMemory) {
        DropDesign();
        return 0;
    }
    if (outcome != Outcome::Designed)
        return 0;
    for (int i = 0; i <= next.m_nOrder; ++i) {
        if (!std::isfinite(next.m_pdTaps[i]))
            return 0;
    }
    std::swap(m_nType, next.m_nType);
    std::swap(m_dFs, next.m_dFs);
    std::swap(m_dF1, next.m_dF1);
    std::swap(m_dF2, next.m_dF2);
    std::swap(m_dAtten, next.m_dAtten);
    std::swap(m_dCutoff, next.m_dCutoff);
    if (next.m_nOrder <= m_nCapacity && m_pdTaps && m_pdHalf) {
        // The arrays this filter has are kept (a job's filters stay where they were).
        std::copy(next.m_pdTaps, next.m_pdTaps + next.m_nOrder + 1, m_pdTaps);
        std::copy(next.m_pdHalf, next.m_pdHalf + next.m_nOrder / 2 + 1, m_pdHalf);
        m_nOrder = next.m_nOrder;
    } else {
        std::swap(m_pdHalf, next.m_pdHalf);
        std::swap(m_pdTaps, next.m_pdTaps);
        std::swap(m_nCapacity, next.m_nCapacity);
        std::swap(m_nOrder, next.m_nOrder);
    }
    ReleaseSpectrum();
    return 1;
}

// Grid length of a frequency-sampling design: the smallest power of two >= max(nOrder,
// floor(dFs * nGridFactor)); 128 for the curves and the integrator, 16 for the band designs.
// Returns 0 when that length would not fit an int.
int SampledGridLength(double dFs, int nOrder, int nGridFactor);
