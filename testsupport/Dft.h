// The discrete Fourier transform by its definition: the slow, independent reference every
// transform test compares with.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testsupport {

// O(n^2) in long double; the exponent index k*t is reduced modulo n and each of the n factors is
// computed once from its own angle, so no angle carries a large-argument error. The forward
// transform has the exponent's sign negative, the inverse positive; every output is multiplied by
// `scale` (1/n gives the scaled inverse).
inline std::vector<std::complex<double>> NaiveDft(const std::vector<std::complex<double>>& x, bool inverse,
                                                  long double scale = 1.0L)
{
    const std::size_t n = x.size();
    std::vector<long double> cs(n), sn(n);
    const long double sign = inverse ? 1.0L : -1.0L;
    for (std::size_t m = 0; m < n; ++m) {
        const long double a = sign * 2.0L * std::numbers::pi_v<long double> * m / n;
        cs[m] = std::cos(a);
        sn[m] = std::sin(a);
    }
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        for (std::size_t t = 0, m = 0; t < n; ++t, m = (m + k) % n) {
            sr += x[t].real() * cs[m] - x[t].imag() * sn[m];
            si += x[t].real() * sn[m] + x[t].imag() * cs[m];
        }
        out[k] = {static_cast<double>(sr * scale), static_cast<double>(si * scale)};
    }
    return out;
}

} // namespace testsupport
