/*
 * Computes expected results by direct or textbook methods, for comparison with faster code.
 * Complex data travels as parallel real and imaginary arrays, and both transforms apply 1/N on the
 * inverse alone, so either can stand in for the other. RandomSignal supplies repeatable input, and
 * RelativeRms reduces two complex results to one error figure. No function keeps state or checks
 * sizes; callers must pass matching arrays.
 */
#pragma once

// Slow, independent references for the transform and convolution tests.

#include "testsupport/Dft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace oracle {

struct Complex {
    std::vector<double> re, im;
};

// The definition (the shared oracle), scaled by 1/N when inverse, on split parts.
inline Complex NaiveDft(const Complex& x, bool inverse)
{
    const size_t n = x.re.size();
    std::vector<std::complex<double>> z(n);
    for (size_t t = 0; t < n; ++t)
        z[t] = {x.re[t], x.im[t]};
    const auto y = testsupport::NaiveDft(z, inverse, inverse ? 1.0L / n : 1.0L);
    Complex out{std::vector<double>(n), std::vector<double>(n)};
    for (size_t k = 0; k < n; ++k) {
        out.re[k] = y[k].real();
        out.im[k] = y[k].imag();
    }
    return out;
}

// Textbook radix-2 decimation-in-time transform, each factor from its own angle: the reference
// at lengths where the naive DFT is too slow.
inline void RadixTwo(std::vector<double>& re, std::vector<double>& im, bool inverse)
{
    const size_t n = re.size();
    // Bit-reversal reordering: j counts like i but carries from the top bit down. For n = 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<double> c(n / 2), s(n / 2);
    // Joins neighbouring transforms of length half into ones of length len, which requires n to be
    // a power of two.
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len / 2;
        for (size_t j = 0; j < half; ++j) {
            const double a = sign * 2.0 * std::numbers::pi * j / len;
            c[j] = std::cos(a);
            s[j] = std::sin(a);
        }
        for (size_t k0 = 0; k0 < n; k0 += len) {
            for (size_t j = 0; j < half; ++j) {
                const size_t k = k0 + j;
                const double br = re[k + half] * c[j] - im[k + half] * s[j];
                const double bi = re[k + half] * s[j] + im[k + half] * c[j];
                re[k + half] = re[k] - br;
                im[k + half] = im[k] - bi;
                re[k] += br;
                im[k] += bi;
            }
        }
    }
    if (inverse)
        for (size_t i = 0; i < n; ++i) {
            re[i] /= n;
            im[i] /= n;
        }
}

// Circular convolution with period n, direct form, in long double.
inline std::vector<double> CircularConvolution(const std::vector<double>& x,
                                               const std::vector<double>& taps, size_t n)
{
    // Indices past n wrap to the front: with n = 8, x[5] * taps[4] lands in acc[1]. A linear
    // convolution needs n >= x.size() + taps.size() - 1.
    std::vector<long double> acc(n, 0.0L);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < taps.size(); ++k)
            acc[(i + k) % n] += static_cast<long double>(x[i]) * taps[k];
    return std::vector<double>(acc.begin(), acc.end());
}

inline std::vector<double> RandomSignal(size_t n, uint32_t seed)
{
    // The standard fixes the generator's sequence but not the distribution's, so values repeat for
    // a seed only within one library.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& s : v)
        s = dist(gen);
    return v;
}

// sqrt(sum |a - b|^2 / sum |b|^2) over the two parallel arrays.
inline double RelativeRms(const std::vector<double>& are, const std::vector<double>& aim,
                          const std::vector<double>& bre, const std::vector<double>& bim)
{
    // The b arrays are the reference. If they are all zero or empty, den is 0 and the result is
    // not finite.
    long double num = 0, den = 0;
    for (size_t i = 0; i < are.size(); ++i) {
        const long double dr = are[i] - bre[i], di = aim[i] - bim[i];
        num += dr * dr + di * di;
        den += static_cast<long double>(bre[i]) * bre[i] + static_cast<long double>(bim[i]) * bim[i];
    }
    return static_cast<double>(std::sqrt(num / den));
}

} // namespace oracle
