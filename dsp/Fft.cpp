#include "Fft.h"

#include <cmath>
#include <numbers>

namespace {

// Radix-2 decimation in frequency with every twiddle factor computed from its own angle (no
// rotation recurrence, so the error does not grow along a stage), then a bit-reversal reorder.
void FftDirect(double* re, double* im, int n, int log2n, bool inverse)
{
    double unit = (inverse ? std::numbers::pi : -std::numbers::pi) / n;
    for (int stage = 0, span = n; stage < log2n; ++stage, span >>= 1) {
        unit *= 2.0;
        const int half = span / 2;
        for (int j = 0; j < half; ++j) {
            const double c = std::cos(j * unit);
            const double s = std::sin(j * unit);
            for (int k = j; k < n; k += span) {
                const double ar = re[k], ai = im[k];
                const double br = re[k + half], bi = im[k + half];
                re[k] = ar + br;
                im[k] = ai + bi;
                const double dr = ar - br, di = ai - bi;
                re[k + half] = dr * c - di * s;
                im[k + half] = dr * s + di * c;
            }
        }
    }
    for (int i = 1, j = n / 2; i < n - 1; ++i) {
        if (i < j) {
            double t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
        int bit = n / 2;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    if (inverse) {
        const double scale = 1.0 / n;
        for (int i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

} // namespace

int Fft(double* pdRe, double* pdIm, int nSize, int nLog2, int bInverse)
{
    if (nSize < 2)
        return 0;
    if (nLog2 <= 0) {
        nLog2 = 0;
        for (int m = nSize / 2; m > 0; m /= 2)
            ++nLog2;
    }
    if (nLog2 > 30 || (1 << nLog2) != nSize)
        return 0;
    FftDirect(pdRe, pdIm, nSize, nLog2, bInverse != 0);
    return 1;
}
