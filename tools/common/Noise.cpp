#include "tools/common/Noise.h"

#include "dsp/AnyLengthDft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools {

using dsp::Complex;

namespace {

std::uint64_t SplitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Fixed salts give each kind its own stream of one seed.
std::uint64_t StreamSalt(NoiseKind kind)
{
    switch (kind) {
    case NoiseKind::White: return 0x5768697465000000ULL;
    case NoiseKind::Pink: return 0x50696E6B00000000ULL;
    case NoiseKind::Brown: return 0x42726F776E000000ULL;
    }
    return 0;
}

void ScaleToPeak(const std::vector<double>& in, float peak, std::vector<float>& out)
{
    double largest = 0.0;
    for (double v : in) largest = std::max(largest, std::fabs(v));
    out.resize(in.size());
    const double gain = largest > 0.0 ? peak / largest : 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(in[i] * gain);
}

} // namespace

std::string_view NoiseName(NoiseKind kind)
{
    switch (kind) {
    case NoiseKind::White: return "white";
    case NoiseKind::Pink: return "pink";
    case NoiseKind::Brown: return "brown";
    }
    return "";
}

std::optional<NoiseKind> ParseNoiseKind(std::string_view name)
{
    for (NoiseKind k : {NoiseKind::White, NoiseKind::Pink, NoiseKind::Brown})
        if (name == NoiseName(k)) return k;
    return std::nullopt;
}

NoiseRandom::NoiseRandom(std::uint64_t seed)
{
    std::uint64_t state = seed;
    for (std::uint64_t& s : m_s) s = SplitMix64(state);
}

std::uint64_t NoiseRandom::Next()
{
    const std::uint64_t result = Rotl(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = Rotl(m_s[3], 45);
    return result;
}

double NoiseRandom::Uniform()
{
    return static_cast<double>((Next() >> 11) + 1) * 0x1.0p-53;
}

double NoiseRandom::Gaussian()
{
    if (m_spare) {
        const double v = *m_spare;
        m_spare.reset();
        return v;
    }
    const double r = std::sqrt(-2.0 * std::log(Uniform()));
    const double a = 2.0 * std::numbers::pi * Uniform();
    m_spare = r * std::sin(a);
    return r * std::cos(a);
}

std::vector<float> MakeNoise(NoiseKind kind, std::size_t frames, double sampleRate,
                             std::uint64_t seed, float peak)
{
    NoiseRandom random(seed ^ StreamSalt(kind));
    std::vector<float> result;
    if (kind == NoiseKind::White) {
        std::vector<double> x(frames);
        for (double& v : x) v = random.Gaussian();
        ScaleToPeak(x, peak, result);
        return result;
    }

    std::vector<Complex> spectrum(frames);
    for (Complex& c : spectrum) c = random.Gaussian();
    dsp::AnyLengthDft dft(frames);
    dft.Forward(spectrum, 1.0);

    // Power density f^-exponent: the magnitude falls with f^(-exponent / 2).
    const double exponent = kind == NoiseKind::Pink ? 1.0 : 2.0;
    const double binHz = sampleRate / static_cast<double>(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t folded = std::min(k, frames - k); // bin k and n - k are one frequency
        const double f = static_cast<double>(folded) * binHz;
        if (f < kShapeFloorHz) {
            spectrum[k] = 0.0;
            continue;
        }
        const double magnitude = std::abs(spectrum[k]);
        const Complex phase = magnitude > 0.0 ? spectrum[k] / magnitude : Complex{1.0, 0.0};
        spectrum[k] = phase * std::pow(f, -exponent / 2.0);
    }
    // Unscaled: ScaleToPeak below sets the level.
    dft.Backward(spectrum, 1.0);

    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i) x[i] = spectrum[i].real();
    spectrum = {};
    ScaleToPeak(x, peak, result);
    return result;
}

} // namespace tools
