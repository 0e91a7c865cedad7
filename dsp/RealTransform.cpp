#include "dsp/RealTransform.h"
#include "dsp/Halves.h"

#include <cmath>
#include <numbers>

namespace {

// W^k = e^(-2 pi i k / N) for 0 <= k <= N/4.
inline void Twiddle(const double* quarterWave, int n, int k, double& c, double& s)
{
    if (quarterWave) {
        c = quarterWave[k];
        s = -quarterWave[n / 4 - k];
    } else {
        const double a = 2.0 * std::numbers::pi * k / n;
        c = std::cos(a);
        s = -std::sin(a);
    }
}

// Spectra with at least this many pairs are split over two threads.
constexpr int kSplitPairs = 1 << 15;

} // namespace

void UnpackRealSpectrum(double* zr, double* zi, int m, const double* quarterWave)
{
    const int n = 2 * m;
    const double z0r = zr[0], z0i = zi[0];
    zr[0] = z0r + z0i;
    zi[0] = 0.0;
    zr[m] = z0r - z0i;
    zi[m] = 0.0;
    // Each k pairs with M - k only: long spectra are split over both cores.
    RunInHalves(m / 2, kSplitPairs, [=](int begin, int end) {
        for (int k = begin + 1; k <= end; ++k) {
            const int j = m - k;
            const double ar = zr[k], ai = zi[k], br = zr[j], bi = -zi[j]; // Z[k], conj Z[M-k]
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double orr = 0.5 * (ai - bi), oi = -0.5 * (ar - br); // (a - b) / 2i
            double c, s;
            Twiddle(quarterWave, n, k, c, s);
            const double tr = c * orr - s * oi, ti = c * oi + s * orr; // W^k O
            zr[k] = er + tr;
            zi[k] = ei + ti;
            zr[j] = er - tr; // X[M-k] = conj(E - W^k O)
            zi[j] = -(ei - ti);
        }
    });
}

void PackHermitianSpectrum(double* yr, double* yi, int m, const double* quarterWave)
{
    const int n = 2 * m;
    const double y0 = yr[0], ym = yr[m];
    yr[0] = 0.5 * (y0 + ym);
    yi[0] = 0.5 * (y0 - ym);
    RunInHalves(m / 2, kSplitPairs, [=](int begin, int end) {
        for (int k = begin + 1; k <= end; ++k) {
            const int j = m - k;
            const double ykr = yr[k], yki = yi[k], yjr = yr[j], yji = yi[j];
            const double er = 0.5 * (ykr + yjr), ei = 0.5 * (yki - yji); // (Yk + conj Yj) / 2
            const double dr = 0.5 * (ykr - yjr), di = 0.5 * (yki + yji);  // (Yk - conj Yj) / 2
            double c, s;
            Twiddle(quarterWave, n, k, c, s); // W^k; W^-k is its conjugate
            const double orr = dr * c + di * s, oi = di * c - dr * s; // O' = D W^-k
            yr[k] = er - oi; // Z'[k] = E' + i O'
            yi[k] = ei + orr;
            yr[j] = er + oi; // Z'[M-k] = conj E' + i conj O'
            yi[j] = -ei + orr;
        }
    });
}
