#include "dsp/Kaiser.h"
#include "dsp/Halves.h"
#include "dsp/LargeArray.h"

#include <cmath>

// Kaiser, "Nonrecursive digital filter design using the I0-sinh window function" (1974): the
// empirical beta for a stop-band attenuation A in dB.
double KaiserBeta(double dAtten)
{
    if (dAtten >= 50.0)
        return 0.1102 * (dAtten - 8.7);
    if (dAtten >= 21.0)
        return 0.5842 * std::pow(dAtten - 21.0, 0.4) + 0.07886 * (dAtten - 21.0);
    return 0.0;
}

// I0(x) = sum_k ((x/2)^k / k!)^2. A fixed 19 terms: at the window's largest argument
// (beta = 0.1102 * (A - 8.7), about 10 for 100 dB) the last term is already below 1e-9 of the sum,
// and a fixed count keeps the window-method taps bit-for-bit reproducible.
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 19; ++k) {
        term *= x / (2.0 * k);
        sum += term * term;
    }
    return sum;
}

namespace {

// I0 by the same series run until a squared term is no longer above 1e-11 (that term included).
double BesselI0Converged(double x)
{
    const double half = x / 2.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 1000; ++k) {
        term *= half / k;
        const double sq = term * term;
        sum += sq;
        if (sq <= 1e-11)
            break;
    }
    return sum;
}

} // namespace

int ApplyKaiserWindow(int count, double beta, double* taps)
{
    if (count < 1 || !taps)
        return 0;
    if (count == 1)
        return 1;
    // The window is computed whole before any tap changes, so a failed allocation leaves the
    // taps untouched.
    double* w = AllocateDoubles(count);
    if (!w)
        return 0;
    const double c = (count - 1) / 2.0;
    const double denom = BesselI0Converged(beta);
    RunInHalves(count, 1 << 14, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const double r = (i - c) / c;
            const double q = 1.0 - r * r;
            w[i] = BesselI0Converged(beta * std::sqrt(q > 0.0 ? q : 0.0)) / denom;
        }
    });
    for (int i = 0; i < count; ++i)
        taps[i] *= w[i];
    FreeDoubles(w);
    return 1;
}
