#include "wavio/SampleConversion.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace wavio {

// The byte copies below read and write the file's little-endian fields in place.
static_assert(std::endian::native == std::endian::little, "sample conversions assume a little-endian host");

namespace {

template <class T>
T Load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(std::uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Clamp to [lo, hi], then truncate toward zero. Comparisons are written so that a value is
// clamped only when it is strictly beyond a bound; NaN becomes 0.
template <class Int>
Int ClampTruncate(double v, double lo, double hi)
{
    if (std::isnan(v)) return 0;
    if (v > hi) v = hi;
    else if (v < lo) v = lo;
    return static_cast<Int>(v);
}

std::int64_t ClampTruncate64(double v)
{
    // 2^63 is exactly representable, 2^63 - 1 is not: everything at or above 2^63 saturates.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(v)) return 0;
    if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (v < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

template <SampleCoding C>
double Decode(const std::uint8_t* p)
{
    if constexpr (C == SampleCoding::Pcm8) return static_cast<double>(p[0]) - 128.0;
    else if constexpr (C == SampleCoding::Pcm16) return Load<std::int16_t>(p);
    else if constexpr (C == SampleCoding::Pcm24) {
        std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16);
        return static_cast<std::int32_t>(u << 8) >> 8;   // sign-extend from bit 23
    }
    else if constexpr (C == SampleCoding::Pcm32) return Load<std::int32_t>(p);
    else if constexpr (C == SampleCoding::Pcm64) return static_cast<double>(Load<std::int64_t>(p));
    else if constexpr (C == SampleCoding::Float32) return Load<float>(p);
    else return Load<double>(p);
}

template <SampleCoding C>
void Encode(double v, std::uint8_t* p)
{
    if constexpr (C == SampleCoding::Pcm8) {
        if (std::isnan(v)) v = 0.0;
        if (v > 127.0) v = 127.0;
        else if (v < -128.0) v = -128.0;
        p[0] = static_cast<std::uint8_t>(v + 128.0);
    }
    else if constexpr (C == SampleCoding::Pcm16) Store(p, ClampTruncate<std::int16_t>(v, -32768.0, 32767.0));
    else if constexpr (C == SampleCoding::Pcm24) {
        auto i = static_cast<std::uint32_t>(ClampTruncate<std::int32_t>(v, -8388608.0, 8388607.0));
        p[0] = static_cast<std::uint8_t>(i);
        p[1] = static_cast<std::uint8_t>(i >> 8);
        p[2] = static_cast<std::uint8_t>(i >> 16);
    }
    else if constexpr (C == SampleCoding::Pcm32) Store(p, ClampTruncate<std::int32_t>(v, -2147483648.0, 2147483647.0));
    else if constexpr (C == SampleCoding::Pcm64) Store(p, ClampTruncate64(v));
    else if constexpr (C == SampleCoding::Float32) Store(p, static_cast<float>(v));
    else Store(p, v);
}

constexpr int Width(SampleCoding c)
{
    switch (c) {
    case SampleCoding::Pcm8: return 1;
    case SampleCoding::Pcm16: return 2;
    case SampleCoding::Pcm24: return 3;
    case SampleCoding::Pcm32: return 4;
    case SampleCoding::Float32: return 4;
    case SampleCoding::Pcm64: return 8;
    case SampleCoding::Float64: return 8;
    }
    return 0;
}

template <SampleCoding C>
void DecodeLoop(const std::uint8_t* src, std::size_t frames, int channels, double* const* dst, std::size_t step)
{
    constexpr std::size_t w = Width(C);
    const std::size_t stride = w * static_cast<std::size_t>(channels);
    for (int j = 0; j < channels; ++j) {
        const std::uint8_t* p = src + w * static_cast<std::size_t>(j);
        double* out = dst[j];
        for (std::size_t k = 0; k < frames; ++k, p += stride) out[k * step] = Decode<C>(p);
    }
}

template <SampleCoding C>
void EncodeLoop(const double* const* src, std::size_t frames, int channels, std::uint8_t* dst, std::size_t step,
                double gain)
{
    constexpr std::size_t w = Width(C);
    const std::size_t stride = w * static_cast<std::size_t>(channels);
    for (int j = 0; j < channels; ++j) {
        std::uint8_t* p = dst + w * static_cast<std::size_t>(j);
        const double* in = src[j];
        if (gain == 1.0) {
            for (std::size_t k = 0; k < frames; ++k, p += stride) Encode<C>(in[k * step], p);
        } else {
            for (std::size_t k = 0; k < frames; ++k, p += stride) Encode<C>(in[k * step] * gain, p);
        }
    }
}

} // namespace

std::optional<SampleCoding> CodingOf(std::uint16_t formatTag, std::uint16_t bitsPerSample)
{
    if (formatTag == 1) {
        switch (bitsPerSample) {
        case 8: return SampleCoding::Pcm8;
        case 16: return SampleCoding::Pcm16;
        case 24: return SampleCoding::Pcm24;
        case 32: return SampleCoding::Pcm32;
        case 64: return SampleCoding::Pcm64;
        default: return std::nullopt;
        }
    }
    if (formatTag == 3) {
        if (bitsPerSample == 32) return SampleCoding::Float32;
        if (bitsPerSample == 64) return SampleCoding::Float64;
    }
    return std::nullopt;
}

int BytesPerSample(SampleCoding coding) { return Width(coding); }

double FullScale(SampleCoding coding)
{
    if (coding == SampleCoding::Float32 || coding == SampleCoding::Float64)
        return 1.0;
    return std::ldexp(1.0, 8 * Width(coding) - 1);
}

namespace {

// Calls f with the coding as a compile-time constant, so each format gets its own tight loop.
template <class F>
void WithCoding(SampleCoding coding, F&& f)
{
    using enum SampleCoding;
    switch (coding) {
    case Pcm8: f(std::integral_constant<SampleCoding, Pcm8>{}); break;
    case Pcm16: f(std::integral_constant<SampleCoding, Pcm16>{}); break;
    case Pcm24: f(std::integral_constant<SampleCoding, Pcm24>{}); break;
    case Pcm32: f(std::integral_constant<SampleCoding, Pcm32>{}); break;
    case Pcm64: f(std::integral_constant<SampleCoding, Pcm64>{}); break;
    case Float32: f(std::integral_constant<SampleCoding, Float32>{}); break;
    case Float64: f(std::integral_constant<SampleCoding, Float64>{}); break;
    }
}

} // namespace

double DecodeSample(SampleCoding coding, const std::uint8_t* src)
{
    double v = 0.0;
    WithCoding(coding, [&](auto c) { v = Decode<decltype(c)::value>(src); });
    return v;
}

void EncodeSample(SampleCoding coding, double value, std::uint8_t* dst)
{
    WithCoding(coding, [&](auto c) { Encode<decltype(c)::value>(value, dst); });
}

void DecodeToUnitFloat(SampleCoding coding, const std::uint8_t* src, std::size_t count, float* dst)
{
    if (coding == SampleCoding::Float32) {
        std::memcpy(dst, src, count * sizeof(float));
        return;
    }
    const double scale = 1.0 / FullScale(coding);
    WithCoding(coding, [&](auto c) {
        constexpr SampleCoding C = decltype(c)::value;
        constexpr std::size_t w = Width(C);
        if constexpr (C == SampleCoding::Pcm8 || C == SampleCoding::Pcm16 || C == SampleCoding::Pcm24) {
            // Up to 24 bits are exact in a float, and so is their product with a power of two:
            // single precision gives the double computation's values, at less cost (a long
            // recording is read a few times over).
            const auto unit = static_cast<float>(scale);
            for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(Decode<C>(src + i * w)) * unit;
        } else {
            for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(Decode<C>(src + i * w) * scale);
        }
    });
}

void DecodeFrames(SampleCoding coding, const std::uint8_t* src, std::size_t frames, int channels,
                  double* const* dst, std::size_t dstStep)
{
    WithCoding(coding, [&](auto c) { DecodeLoop<decltype(c)::value>(src, frames, channels, dst, dstStep); });
}

void EncodeFrames(SampleCoding coding, const double* const* src, std::size_t frames, int channels,
                  std::uint8_t* dst, std::size_t srcStep, double gain)
{
    WithCoding(coding, [&](auto c) { EncodeLoop<decltype(c)::value>(src, frames, channels, dst, srcStep, gain); });
}

} // namespace wavio
