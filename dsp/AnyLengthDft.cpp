#include "dsp/AnyLengthDft.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace dsp {
namespace {

// Above this prime the generic butterfly's p^2 work per group costs more than the chirp-z route.
constexpr std::size_t kLargestDirectRadix = 61;

std::size_t NextPowerOfTwo(std::size_t n)
{
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

} // namespace

AnyLengthDft::AnyLengthDft(std::size_t n) : m_nSize(n)
{
    if (n == 0) throw std::invalid_argument("AnyLengthDft: length 0");

    // Radix 4 first (fewest multiplications), then the other primes in ascending order.
    std::size_t rest = n;
    std::vector<std::size_t> radices;
    while (rest % 4 == 0) { radices.push_back(4); rest /= 4; }
    for (std::size_t p = 2; p * p <= rest; ++p)
        while (rest % p == 0) { radices.push_back(p); rest /= p; }
    if (rest > 1) radices.push_back(rest);

    bool direct = true;
    for (std::size_t p : radices) direct = direct && p <= kLargestDirectRadix;

    if (!direct) {
        const std::size_t m = NextPowerOfTwo(2 * n - 1);
        m_pInner = std::make_unique<AnyLengthDft>(m);
        m_vChirp.resize(n);
        // j^2 mod 2n keeps the chirp's angle small, so its accuracy does not fall with j.
        for (std::size_t j = 0; j < n; ++j) {
            const unsigned long long sq = (static_cast<unsigned long long>(j) * j) % (2ULL * n);
            m_vChirp[j] = std::polar(1.0, -std::numbers::pi * static_cast<double>(sq) / static_cast<double>(n));
        }
        m_vChirpSpectrum.assign(m, Complex{});
        m_vChirpSpectrum[0] = std::conj(m_vChirp[0]);
        for (std::size_t j = 1; j < n; ++j)
            m_vChirpSpectrum[j] = m_vChirpSpectrum[m - j] = std::conj(m_vChirp[j]);
        m_pInner->ForwardUnscaled(m_vChirpSpectrum);
        return;
    }

    m_vRadix = radices;
    std::size_t len = n;
    for (std::size_t p : m_vRadix) {
        len /= p;
        m_vLength.push_back(len);
    }
    m_vTwiddle.resize(n);
    for (std::size_t j = 0; j < n; ++j)
        m_vTwiddle[j] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n));
}

AnyLengthDft::~AnyLengthDft() = default;

void AnyLengthDft::Forward(std::vector<Complex>& data, double scale) const
{
    ForwardUnscaled(data);
    if (scale != 1.0)
        for (Complex& c : data) c *= scale;
}

void AnyLengthDft::Backward(std::vector<Complex>& data, double scale) const
{
    if (data.size() != m_nSize)
        throw std::invalid_argument("AnyLengthDft: data length differs from the transform length");
    // The conjugate of the forward transform of the conjugate runs the other way round.
    for (Complex& c : data) c = std::conj(c);
    ForwardUnscaled(data);
    for (Complex& c : data) c = std::conj(c) * scale;
}

void AnyLengthDft::ForwardUnscaled(std::vector<Complex>& data) const
{
    if (data.size() != m_nSize)
        throw std::invalid_argument("AnyLengthDft: data length differs from the transform length");
    if (m_pInner) ForwardBluestein(data);
    else ForwardMixed(data);
}

void AnyLengthDft::ForwardMixed(std::vector<Complex>& data) const
{
    if (m_nSize == 1) return;
    std::vector<Complex> out(m_nSize);
    Transform(out.data(), data.data(), 0, 1);
    data.swap(out);
}

// Decimation in time: the sub-sequence of `in` taken every fstride points is split into `radix`
// interleaved sequences, each transformed into its own contiguous part of `out`, then combined.
void AnyLengthDft::Transform(Complex* out, const Complex* in, std::size_t stage, std::size_t fstride) const
{
    const std::size_t radix = m_vRadix[stage];
    const std::size_t m = m_vLength[stage];
    if (m == 1) {
        for (std::size_t q = 0; q < radix; ++q) out[q] = in[q * fstride];
    } else {
        for (std::size_t q = 0; q < radix; ++q)
            Transform(out + q * m, in + q * fstride, stage + 1, fstride * radix);
    }
    Butterfly(out, fstride, radix, m);
}

void AnyLengthDft::Butterfly(Complex* out, std::size_t fstride, std::size_t radix, std::size_t m) const
{
    const Complex* tw = m_vTwiddle.data();
    if (radix == 2) {
        for (std::size_t k = 0; k < m; ++k) {
            const Complex t = out[k + m] * tw[k * fstride];
            out[k + m] = out[k] - t;
            out[k] += t;
        }
        return;
    }
    if (radix == 4) {
        for (std::size_t k = 0; k < m; ++k) {
            const Complex t0 = out[k];
            const Complex t1 = out[k + m] * tw[k * fstride];
            const Complex t2 = out[k + 2 * m] * tw[2 * k * fstride];
            const Complex t3 = out[k + 3 * m] * tw[3 * k * fstride];
            const Complex a = t0 + t2, b = t0 - t2, c = t1 + t3;
            const Complex d = t1 - t3;
            const Complex minusId{d.imag(), -d.real()}; // -i * d
            out[k] = a + c;
            out[k + m] = b + minusId;
            out[k + 2 * m] = a - c;
            out[k + 3 * m] = b - minusId;
        }
        return;
    }
    // Any other radix: a direct DFT of `radix` points per group. The root of unity of order
    // radix is twiddle (m * fstride), since n = radix * m * fstride.
    std::array<Complex, kLargestDirectRadix> t{};
    const std::size_t unit = m * fstride;
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t q = 0; q < radix; ++q) t[q] = out[k + q * m] * tw[q * k * fstride];
        for (std::size_t u = 0; u < radix; ++u) {
            Complex sum = t[0];
            for (std::size_t q = 1; q < radix; ++q) sum += t[q] * tw[((q * u) % radix) * unit];
            out[k + u * m] = sum;
        }
    }
}

// X[k] = w[k] * sum_j (x[j] w[j]) conj(w[k - j]) with w[j] = exp(-i pi j^2 / n): a convolution,
// computed with the inner power-of-two transform.
void AnyLengthDft::ForwardBluestein(std::vector<Complex>& data) const
{
    const std::size_t m = m_pInner->Size();
    std::vector<Complex> a(m, Complex{});
    for (std::size_t j = 0; j < m_nSize; ++j) a[j] = data[j] * m_vChirp[j];
    m_pInner->ForwardUnscaled(a);
    for (std::size_t j = 0; j < m; ++j) a[j] *= m_vChirpSpectrum[j];
    m_pInner->Backward(a, 1.0);
    const double scale = 1.0 / static_cast<double>(m);
    for (std::size_t k = 0; k < m_nSize; ++k) data[k] = a[k] * m_vChirp[k] * scale;
}

} // namespace dsp
