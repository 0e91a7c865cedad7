// Block convolution by FFT, using that the block and the taps are real.
//
// N real values x are packed as N/2 complex values z[m] = x[2m] + i x[2m+1], so one complex
// transform of half the length does the work of a full one; its spectrum Z splits into the
// spectra of the even and odd samples, E[k] = (Z[k] + conj Z[M-k]) / 2 and
// O[k] = (Z[k] - conj Z[M-k]) / 2i (M = N/2), and X[k] = E[k] + W^k O[k], W = e^(-2 pi i / N).
// The product Y = H X is packed back the same way, Z'[k] = E'[k] + i O'[k] with
// E'[k] = (Y[k] + conj Y[M-k]) / 2 and O'[k] = (Y[k] - conj Y[M-k]) W^-k / 2, and one inverse
// transform of M points yields y[2m] + i y[2m+1]. Half the transform work and half the work
// memory of transforming the real block as a complex one, with the same result to rounding.

#include "FirFilter.h"
#include "FftTables.h"

#include <cmath>
#include <new>
#include <numbers>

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

// W^k = e^(-2 pi i k / N) for 0 <= k <= N/4, from the shared table when there is one, else
// computed from its own angle.
struct Twiddles {
    const double* table;
    int n;
    void At(int k, double& c, double& s) const
    {
        if (table) {
            c = table[k];
            s = -table[n / 4 - k];
        } else {
            const double a = 2.0 * std::numbers::pi * k / n;
            c = std::cos(a);
            s = -std::sin(a);
        }
    }
};

// Unpacks the transform of M packed complex values (zr, zi) into the spectrum X[0..M] of the
// N = 2M real values, in place; X[M] goes to index M, so the arrays need M + 1 values.
void UnpackRealSpectrum(double* zr, double* zi, int m, const Twiddles& w)
{
    const double z0r = zr[0], z0i = zi[0];
    zr[0] = z0r + z0i;
    zi[0] = 0.0;
    zr[m] = z0r - z0i;
    zi[m] = 0.0;
    for (int k = 1; k <= m / 2; ++k) {
        const int j = m - k;
        const double ar = zr[k], ai = zi[k], br = zr[j], bi = -zi[j]; // Z[k], conj Z[M-k]
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
        const double orr = 0.5 * (ai - bi), oi = -0.5 * (ar - br); // (a - b) / 2i
        double c, s;
        w.At(k, c, s);
        const double tr = c * orr - s * oi, ti = c * oi + s * orr; // W^k O
        zr[k] = er + tr;
        zi[k] = ei + ti;
        zr[j] = er - tr; // conj(E - W^k O)
        zi[j] = -(ei - ti);
    }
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
    const Twiddles w{FftQuarterWave(Log2(n)), n};

    // Everything that can fail happens before the output buffer is touched.
    if (m_nSpecSize != n || !m_pdSpecRe || !m_pdSpecIm || !m_pdWork) {
        ReleaseSpectrum();
        m_pdSpecRe = new (std::nothrow) double[n];
        m_pdSpecIm = new (std::nothrow) double[n];
        m_pdWork = new (std::nothrow) double[m + 1];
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
    for (int i = 0; i < m; ++i)
        xi[i] = 2 * i + 1 < nIn ? pdIn[2 * i + 1] : 0.0;
    for (int i = 0; i < m; ++i)
        xr[i] = 2 * i < nIn ? pdIn[2 * i] : 0.0;
    Fft(xr, xi, m, log2m, 0);
    UnpackRealSpectrum(xr, xi, m, w);

    // Y = H X on the pairs (k, M - k), packed straight back into Z'[k] and Z'[M - k].
    const double* hr = m_pdSpecRe;
    const double* hi = m_pdSpecIm;
    {
        const double y0r = hr[0] * xr[0] - hi[0] * xi[0], y0i = hr[0] * xi[0] + hi[0] * xr[0];
        const double ymr = hr[m] * xr[m] - hi[m] * xi[m], ymi = hr[m] * xi[m] + hi[m] * xr[m];
        // E' = (Y0 + conj YM) / 2, O' = (Y0 - conj YM) / 2, Z' = E' + i O'.
        const double er = 0.5 * (y0r + ymr), ei = 0.5 * (y0i - ymi);
        const double orr = 0.5 * (y0r - ymr), oi = 0.5 * (y0i + ymi);
        xr[0] = er - oi;
        xi[0] = ei + orr;
    }
    for (int k = 1; k <= m / 2; ++k) {
        const int j = m - k;
        const double ykr = hr[k] * xr[k] - hi[k] * xi[k], yki = hr[k] * xi[k] + hi[k] * xr[k];
        const double yjr = hr[j] * xr[j] - hi[j] * xi[j], yji = hr[j] * xi[j] + hi[j] * xr[j];
        const double er = 0.5 * (ykr + yjr), ei = 0.5 * (yki - yji); // (Yk + conj Yj) / 2
        const double dr = 0.5 * (ykr - yjr), di = 0.5 * (yki + yji);  // (Yk - conj Yj) / 2
        double c, s;
        w.At(k, c, s); // W^k; W^-k = conj
        const double orr = dr * c + di * s, oi = di * c - dr * s; // D W^-k
        xr[k] = er - oi; // E' + i O'
        xi[k] = ei + orr;
        xr[j] = er + oi; // conj E' + i conj O'
        xi[j] = -ei + orr;
    }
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
