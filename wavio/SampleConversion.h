// Conversion between the sample formats the libraries accept and the doubles the filters use.
//
// Reading keeps the integer scale of the file (no scaling to -1..1): 8-bit PCM is byte - 128,
// 16/24/32/64-bit PCM the signed integer (24-bit sign-extended from bit 23), float the value.
// Writing PCM clamps to the width's range, then truncates toward zero (no rounding, no dither);
// 8-bit adds 128 after the clamp; 64-bit maps every value at or above 2^63 to INT64_MAX (2^63 - 1
// has no double). A NaN is written to PCM as 0: converting it to an integer is undefined and
// a filter blowing up must not corrupt memory or trap. Float formats are stored as they are
// (32-bit rounded to single precision).
//
// The frame functions run over every sample of a long file (600 s of audio per job), so they
// dispatch on the coding once per call and run a tight loop per format.
//
// Threading: pure functions on their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wavio {

enum class SampleCoding { Pcm8, Pcm16, Pcm24, Pcm32, Pcm64, Float32, Float64 };

// The coding of an accepted (tag, bits) pair; nullopt for everything the libraries refuse.
std::optional<SampleCoding> CodingOf(std::uint16_t formatTag, std::uint16_t bitsPerSample);
int BytesPerSample(SampleCoding coding);   // 1, 2, 3, 4 or 8
// Full scale at the file's integer scale: 2^(bits - 1) for PCM (128 for 8-bit), 1 for float. A
// decoded sample divided by it lies in -1 .. 1, as the tools' analysis reads files.
double FullScale(SampleCoding coding);

double DecodeSample(SampleCoding coding, const std::uint8_t* src);
void EncodeSample(SampleCoding coding, double value, std::uint8_t* dst);

// Decodes `count` interleaved samples to floats on the -1..1 scale a sound device takes:
// DecodeSample's value divided by FullScale (float samples as they are, out-of-range values
// kept). For playback, which works in single precision.
void DecodeToUnitFloat(SampleCoding coding, const std::uint8_t* src, std::size_t count, float* dst);

// Splits `frames` interleaved frames of `channels` samples (frame stride channels x bytes per
// sample) into per-channel doubles: sample j of frame k goes to dst[j][k * dstStep]. dstStep > 1
// places frames apart, as zero-insertion up-sampling does (the caller zeroes the gaps).
void DecodeFrames(SampleCoding coding, const std::uint8_t* src, std::size_t frames, int channels,
                  double* const* dst, std::size_t dstStep = 1);

// Interleaves per-channel doubles into `frames` frames: sample j of frame k is
// src[j][k * srcStep] x gain, converted as above. srcStep > 1 keeps every srcStep-th value
// (decimation); gain restores the level after zero insertion (1.0 leaves values bit-exact).
void EncodeFrames(SampleCoding coding, const double* const* src, std::size_t frames, int channels,
                  std::uint8_t* dst, std::size_t srcStep = 1, double gain = 1.0);

} // namespace wavio
