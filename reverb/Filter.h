// The analysis filters as the analysis applies them (internal to reverb/).
#pragma once

#include "bands/Bands.h"

#include <cmath>
#include <complex>

namespace reverb {

inline constexpr int kFilterOrder = 4;         // of the Butterworth prototype
inline constexpr double kFilterCutDb = -80.0;  // the response is zero below this

// The complex response at hz of the band's filter run backwards in time (the conjugate of the
// causal Butterworth band-pass): what multiplies the recording's spectrum. 0 below kFilterCutDb.
std::complex<double> AnalysisFilterResponse(int fraction, int exponent, double hz);

// Omega - 1 / Omega at the upper band edge (Omega = f / fm): the band-pass's normalised width.
inline double EdgeSpan(int fraction)
{
    const double edge = bands::EdgeRatio(fraction);
    return edge - 1.0 / edge;
}

// The largest |x| with a response above kFilterCutDb: |H|^2 = 1 / (1 + x^8) there.
inline double CutX()
{
    return std::pow(std::pow(10.0, -kFilterCutDb / 10.0) - 1.0, 1.0 / (2 * kFilterOrder));
}

// The response at x = (Omega - 1 / Omega) / EdgeSpan: the Butterworth prototype
// 1 / prod (s - p_k) at s = j x, poles p_k = e^(j pi (2k + 3) / 8), k = 1 .. 4, conjugated (the
// same filter run backwards in time); 0 beyond CutX. The band-pass is the prototype's image under
// s -> (s^2 + w0^2) / (s Bw). Written out in real arithmetic: the analysis evaluates it for
// every bin of every band.
inline std::complex<double> ButterworthBackwards(double x)
{
    static const double cut = CutX();
    if (!(std::abs(x) <= cut)) return 0.0;
    // Pole pairs -a +- j b: (s + a - j b)(s + a + j b) = s^2 + 2 a s + a^2 + b^2 at s = j x gives
    // (a^2 + b^2 - x^2) + j 2 a x.
    static const double a1 = std::sin(M_PI / 8), a2 = std::sin(3 * M_PI / 8);   // -Re p
    const double x2 = x * x;
    const double r1 = 1.0 - x2, i1 = 2.0 * a1 * x;   // a^2 + b^2 = 1 on the unit circle
    const double r2 = 1.0 - x2, i2 = 2.0 * a2 * x;
    const double dr = r1 * r2 - i1 * i2, di = r1 * i2 + i1 * r2;
    const double norm = dr * dr + di * di;
    // 1 / (dr + j di), conjugated: (dr + j di) / norm.
    return {dr / norm, di / norm};
}

// How fast the energy of the filter's own ringing falls, in 1/s (e-folds per second).
double FilterEnergyDecayRate(int fraction, int exponent);

} // namespace reverb
