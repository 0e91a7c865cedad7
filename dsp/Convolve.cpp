// Block convolution by FFT, using that the block and the taps are real: the N real values are
// packed into N/2 complex ones (RealTransform.h), so each block costs two complex transforms of
// half the length, and the work memory is the output buffer plus N/2 + 1 doubles.

#include "dsp/FirFilter.h"
#include "dsp/FftTables.h"
#include "dsp/Halves.h"
#include "dsp/LargeArray.h"
#include "dsp/RealTransform.h"

#include <algorithm>
#include <memory>

namespace {

bool IsPowerOfTwo(int n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

int Log2(int n)
{
    int lg = 0;
    while ((1 << lg) < n)
        ++lg;
    return lg;
}

} // namespace

int FirFilter::ConvolveBlock(const double* pdIn, int nIn, double** ppdOut, int* pnSize)
{
    if (nIn < 1 || !pdIn || !ppdOut || !*ppdOut || !pnSize)
        return 0;
    const int n = *pnSize;
    if (!IsPowerOfTwo(n) || nIn > n || m_nOrder <= 0 || !m_pdTaps || m_nOrder + 1 > n)
        return 0;
    // m_nOrder >= 2 makes N >= 4, so the packed transform has at least 2 points.
    const int m = n / 2;
    const int log2m = Log2(m);
    // Kept for the whole call: the reference also keeps the table should the last hold end
    // meanwhile on another thread.
    const std::shared_ptr<const double[]> wave = FftQuarterWave(Log2(n));
    const double* w = wave.get(); // null: factors computed directly

    // Everything that can fail happens before the output buffer is touched.
    if (m_nSpecSize != n || m_bSpecInTransformOrder || !m_pdSpecRe || !m_pdSpecIm || !m_pdWork) {
        ReleaseSpectrum();
        m_pdSpecRe = AllocateDoubles(n);
        m_pdSpecIm = AllocateDoubles(n);
        m_pdWork = AllocateDoubles(m + 1);
        if (!m_pdSpecRe || !m_pdSpecIm || !m_pdWork) {
            ReleaseSpectrum();
            return 0;
        }
        // The taps' full spectrum, through the same packed transform; the upper half is the
        // conjugate mirror of the lower one.
        double* hr = m_pdSpecRe;
        double* hi = m_pdSpecIm;
        for (int i = 0; i < m; ++i) {
            hr[i] = 2 * i <= m_nOrder ? m_pdTaps[2 * i] : 0.0;
            hi[i] = 2 * i + 1 <= m_nOrder ? m_pdTaps[2 * i + 1] : 0.0;
        }
        Fft(hr, hi, m, log2m, 0);
        UnpackRealSpectrum(hr, hi, m, w);
        for (int k = 1; k < m; ++k) {
            hr[n - k] = hr[k];
            hi[n - k] = -hi[k];
        }
        m_nSpecSize = n;
    }

    // The packed block lives in the output buffer (even samples, in its first half, plus X[M]
    // at index M) and in the work array (odd samples). The odd samples are copied out first and
    // the even ones compacted upwards in index order, which reads each input value before it can
    // be overwritten when pdIn is the output buffer.
    double* out = *ppdOut;
    double* xr = out;
    double* xi = m_pdWork;
    // Odd samples exist for i < nIn / 2, even ones for i < (nIn + 1) / 2; zeros after them.
    const int odd = nIn / 2, even = (nIn + 1) / 2;
    for (int i = 0; i < odd; ++i)
        xi[i] = pdIn[2 * i + 1];
    std::fill(xi + odd, xi + m, 0.0);
    for (int i = 0; i < even; ++i)
        xr[i] = pdIn[2 * i];
    std::fill(xr + even, xr + m, 0.0);
    Fft(xr, xi, m, log2m, 0);
    UnpackRealSpectrum(xr, xi, m, w);

    const double* hr = m_pdSpecRe;
    const double* hi = m_pdSpecIm;
    RunInHalves(m + 1, 1 << 16, [=](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            const double yr = hr[k] * xr[k] - hi[k] * xi[k];
            const double yi = hr[k] * xi[k] + hi[k] * xr[k];
            xr[k] = yr;
            xi[k] = yi;
        }
    });
    PackHermitianSpectrum(xr, xi, m, w);
    Fft(xr, xi, m, log2m, 1);

    // Interleave y[2i] = xr[i] (= out[i]), y[2i+1] = xi[i], from the top down so that out[i] is
    // read before positions 2i and 2i + 1 are written.
    for (int i = m - 1; i >= 0; --i) {
        const double even = xr[i];
        out[2 * i + 1] = xi[i];
        out[2 * i] = even;
    }
    return 1;
}

// The taps' spectrum in FftToBitReversed's order, kept in half the room. A real sequence's
// spectrum has H[N-k] = conj H[k]; in bit-reversed order position 0 holds H[0], position 1 H[N/2],
// and within each octave of positions [2^s, 2^(s+1)) the position 2^(s+1) - 1 - o holds the
// conjugate of what 2^s + o holds (k and N - k differ in every bit above k's lowest one). So
// N/2 + 1 values suffice: entries 0 and 1 for positions 0 and 1, and entries 2^(s-1) + 1 + o for
// the first halves of the octaves, positions 2^s + o, o < 2^(s-1): each octave's first half is
// one contiguous run in both.
int FirFilter::PrepareTwoBlocks(int nSize)
{
    const int n = nSize;
    if (!IsPowerOfTwo(n) || m_nOrder <= 0 || !m_pdTaps || m_nOrder + 1 > n)
        return 0;
    if (m_nSpecSize == n && m_bSpecInTransformOrder && m_pdSpecRe && m_pdSpecIm)
        return 1;
    ReleaseSpectrum();
    const int m = n / 2;
    // The whole transform in two arrays of N, freed before return: a job prepares before it
    // allocates its blocks, so they never add to its peak.
    const DoubleArray fullRe(AllocateDoubles(n)), fullIm(AllocateDoubles(n));
    m_pdSpecRe = AllocateDoubles(m + 1);
    m_pdSpecIm = AllocateDoubles(m + 1);
    if (!fullRe || !fullIm || !m_pdSpecRe || !m_pdSpecIm) {
        ReleaseSpectrum();
        return 0;
    }
    // The way back returns n times the convolution, so 1/n (a power of two: no rounding) is
    // folded in here.
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i) {
        fullRe[i] = i <= m_nOrder ? m_pdTaps[i] * scale : 0.0;
        fullIm[i] = 0.0;
    }
    FftToBitReversed(fullRe.get(), fullIm.get(), Log2(n));
    m_pdSpecRe[0] = fullRe[0];
    m_pdSpecIm[0] = fullIm[0];
    m_pdSpecRe[1] = fullRe[1];
    m_pdSpecIm[1] = fullIm[1];
    for (int half = 1; half < m; half *= 2) {
        std::copy(fullRe.get() + 2 * half, fullRe.get() + 3 * half, m_pdSpecRe + half + 1);
        std::copy(fullIm.get() + 2 * half, fullIm.get() + 3 * half, m_pdSpecIm + half + 1);
    }
    m_nSpecSize = n;
    m_bSpecInTransformOrder = true;
    return 1;
}

int FirFilter::ConvolveTwoBlocks(double* pdRe, double* pdIm, int nSize)
{
    const int n = nSize;
    if (!pdRe || !pdIm || pdRe == pdIm || !IsPowerOfTwo(n) || m_nOrder <= 0 || !m_pdTaps || m_nOrder + 1 > n)
        return 0;
    const int log2n = Log2(n);
    const int m = n / 2;
    if (!PrepareTwoBlocks(n))
        return 0;

    FftToBitReversed(pdRe, pdIm, log2n);
    const double* hr = m_pdSpecRe;
    const double* hi = m_pdSpecIm;
    auto times = [=](int p, double wr, double wi) {
        const double xr = pdRe[p], xi = pdIm[p];
        pdRe[p] = wr * xr - wi * xi;
        pdIm[p] = wr * xi + wi * xr;
    };
    // Entry j + 1 serves positions 2^s + o and 2^(s+1) - 1 - o, j = 2^(s-1) + o.
    RunInHalves(m, 1 << 15, [=](int begin, int end) {
        if (begin == 0) {
            times(0, hr[0], hi[0]);
            times(1, hr[1], hi[1]);
            begin = 1;
        }
        while (begin < end) {
            int half = 1;
            while (2 * half <= begin)
                half *= 2;
            const int base = 2 * half;
            const int stop = std::min(end, base);
            for (int j = begin; j < stop; ++j) {
                const int o = j - half;
                times(base + o, hr[j + 1], hi[j + 1]);
                times(2 * base - 1 - o, hr[j + 1], -hi[j + 1]);
            }
            begin = stop;
        }
    });
    FftFromBitReversed(pdRe, pdIm, log2n);
    return 1;
}
