/*
 * Checks the conversions between file bytes and numbers for integer PCM of 8 to 64 bits and for
 * 32- and 64-bit floats. Tables of literal bytes and values pin the one-sample functions; the
 * frame functions are then compared with those, so the frame test proves agreement while the
 * tables supply the absolute values. Doubles stay on the file's integer scale, -32768 to 32767 for
 * 16 bits, and only the unit-float path divides by full scale. Comparisons are exact, without
 * tolerance, so an expected value has to be representable in the type compared. The tests share no
 * mutable state and can run in any order.
 */
#include "wavio/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace wavio;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low n bytes of v, lowest first: Le(0x8000, 2) gives {0x00, 0x80}. n may be at most 8, since a
// shift by 64 or more is undefined.
Bytes Le(std::uint64_t v, int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// memcpy keeps the host's byte order, which matches the order of Le only on a little-endian
// machine.
Bytes FloatBytes(float f) { Bytes b(4); std::memcpy(b.data(), &f, 4); return b; }
Bytes DoubleBytes(double d) { Bytes b(8); std::memcpy(b.data(), &d, 8); return b; }

struct DecodeCase {
    SampleCoding coding;
    Bytes bytes;
    double value;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, ReadsTheIntegerScaleOfTheFile)
{
    const auto& c = GetParam();
    // Has to stop the test on a mismatch, because DecodeSample gets a bare pointer and would read
    // past a row that is too short.
    ASSERT_EQ(static_cast<int>(c.bytes.size()), BytesPerSample(c.coding));
    EXPECT_EQ(DecodeSample(c.coding, c.bytes.data()), c.value);
}

// The 24-bit row {0x01, 0x02, 0x03} has three different bytes so that a swapped order shows: 1 + 2
// x 256 + 3 x 65536 = 197121 = 0x030201. The rows with the top bit set check sign extension from
// bit 23. 1e30f is widened from float because the double 1e30 is a different number.
INSTANTIATE_TEST_SUITE_P(
    Wav, DecodeTable,
    ::testing::Values(DecodeCase{SampleCoding::Pcm8, {0}, -128.0}, DecodeCase{SampleCoding::Pcm8, {255}, 127.0},
                      DecodeCase{SampleCoding::Pcm8, {128}, 0.0},
                      DecodeCase{SampleCoding::Pcm16, Le(0x8000, 2), -32768.0},
                      DecodeCase{SampleCoding::Pcm16, Le(0x7FFF, 2), 32767.0},
                      DecodeCase{SampleCoding::Pcm16, Le(0xFFFF, 2), -1.0},
                      DecodeCase{SampleCoding::Pcm24, {0xFF, 0xFF, 0x7F}, 8388607.0},
                      DecodeCase{SampleCoding::Pcm24, {0x00, 0x00, 0x80}, -8388608.0},
                      DecodeCase{SampleCoding::Pcm24, {0xFF, 0xFF, 0xFF}, -1.0},
                      DecodeCase{SampleCoding::Pcm24, {0x01, 0x02, 0x03}, 0x030201},
                      DecodeCase{SampleCoding::Pcm32, Le(0x80000000u, 4), -2147483648.0},
                      DecodeCase{SampleCoding::Pcm32, Le(0x7FFFFFFFu, 4), 2147483647.0},
                      DecodeCase{SampleCoding::Pcm64, Le(0x8000000000000000ull, 8), -9223372036854775808.0},
                      DecodeCase{SampleCoding::Pcm64, Le(0xFFFFFFFFFFFFFFFFull, 8), -1.0},
                      DecodeCase{SampleCoding::Pcm64, Le(1ull << 52, 8), 4503599627370496.0},
                      DecodeCase{SampleCoding::Float32, FloatBytes(-0.25f), -0.25},
                      DecodeCase{SampleCoding::Float32, FloatBytes(1e30f), static_cast<double>(1e30f)},
                      DecodeCase{SampleCoding::Float64, DoubleBytes(1e300), 1e300}));

struct EncodeCase {
    SampleCoding coding;
    double value;
    Bytes bytes;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, ClampsThenTruncatesTowardZero)
{
    const auto& c = GetParam();
    // Filled with 0xAA rather than zero, so that a byte the encoder fails to write is not mistaken
    // for an encoded 0.
    Bytes out(BytesPerSample(c.coding), 0xAA);
    EncodeSample(c.coding, c.value, out.data());
    EXPECT_EQ(out, c.bytes) << "value " << c.value;
}

// 2^63 is exact as a double but one more than the largest 64-bit integer, so it has to be clamped
// before the cast. The next double below it is 1024 less, hence the expected 0x7FFFFFFFFFFFFC00 in
// its row.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Wav, EncodeTable,
    ::testing::Values(
        EncodeCase{SampleCoding::Pcm8, -0.5, {127}}, EncodeCase{SampleCoding::Pcm8, 300.0, {255}},
        EncodeCase{SampleCoding::Pcm8, 127.9, {255}}, EncodeCase{SampleCoding::Pcm8, -128.0, {0}},
        EncodeCase{SampleCoding::Pcm8, -1e9, {0}}, EncodeCase{SampleCoding::Pcm8, 0.7, {128}},
        EncodeCase{SampleCoding::Pcm16, -1.9, Le(0xFFFF, 2)}, EncodeCase{SampleCoding::Pcm16, 32767.5, Le(0x7FFF, 2)},
        EncodeCase{SampleCoding::Pcm16, 1e6, Le(0x7FFF, 2)}, EncodeCase{SampleCoding::Pcm16, -32768.9, Le(0x8000, 2)},
        EncodeCase{SampleCoding::Pcm16, 1.9, Le(1, 2)}, EncodeCase{SampleCoding::Pcm16, -0.9, Le(0, 2)},
        EncodeCase{SampleCoding::Pcm24, -9e6, {0x00, 0x00, 0x80}}, EncodeCase{SampleCoding::Pcm24, 9e6, {0xFF, 0xFF, 0x7F}},
        EncodeCase{SampleCoding::Pcm24, -1.5, {0xFF, 0xFF, 0xFF}},
        EncodeCase{SampleCoding::Pcm32, 2147483647.9, Le(0x7FFFFFFFu, 4)}, EncodeCase{SampleCoding::Pcm32, -3e9, Le(0x80000000u, 4)},
        EncodeCase{SampleCoding::Pcm32, -2.5, Le(0xFFFFFFFEu, 4)},
        EncodeCase{SampleCoding::Pcm64, kTwo63, Le(0x7FFFFFFFFFFFFFFFull, 8)},
        EncodeCase{SampleCoding::Pcm64, 1e300, Le(0x7FFFFFFFFFFFFFFFull, 8)},
        EncodeCase{SampleCoding::Pcm64, std::nextafter(kTwo63, 0.0), Le(0x7FFFFFFFFFFFFC00ull, 8)},
        EncodeCase{SampleCoding::Pcm64, -kTwo63, Le(0x8000000000000000ull, 8)},
        EncodeCase{SampleCoding::Pcm64, -1e300, Le(0x8000000000000000ull, 8)},
        EncodeCase{SampleCoding::Pcm64, -7.99, Le(static_cast<std::uint64_t>(-7), 8)},
        // A filter that blew up must not turn into undefined integer conversions.
        EncodeCase{SampleCoding::Pcm8, kNaN, {128}}, EncodeCase{SampleCoding::Pcm16, kNaN, Le(0, 2)},
        EncodeCase{SampleCoding::Pcm24, kNaN, {0, 0, 0}}, EncodeCase{SampleCoding::Pcm32, kNaN, Le(0, 4)},
        EncodeCase{SampleCoding::Pcm64, kNaN, Le(0, 8)},
        // Float formats are not clamped.
        EncodeCase{SampleCoding::Float32, 1e6, FloatBytes(1e6f)}, EncodeCase{SampleCoding::Float32, 0.1, FloatBytes(0.1f)},
        EncodeCase{SampleCoding::Float64, -3e200, DoubleBytes(-3e200)}));

TEST(SampleConversion, CodingTableMatchesTheAcceptedFormats)
{
    // Tries 5 x 73 tag and depth pairs, of which exactly seven may yield a coding; 72 bits lies
    // beyond the widest one.
    for (int tag = 0; tag < 5; ++tag)
        for (int bits = 0; bits <= 72; ++bits) {
            const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64);
            const bool flt = tag == 3 && (bits == 32 || bits == 64);
            const auto c = CodingOf(static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(bits));
            ASSERT_EQ(c.has_value(), pcm || flt) << tag << "/" << bits;
            if (c) {
                EXPECT_EQ(BytesPerSample(*c) * 8, bits);
            }
        }
}

// The frame functions against the one-sample functions: interleaving, steps and gain, for every
// coding and a few channel counts, over random bytes (fixed seed).
TEST(SampleConversion, FramesAgreeWithSamplesForEveryCoding)
{
    // The generator's sequence is fixed by the standard, but the distributions below may map it to
    // other values in another standard library.
    std::mt19937 rng(1234);
    for (auto coding : {SampleCoding::Pcm8, SampleCoding::Pcm16, SampleCoding::Pcm24, SampleCoding::Pcm32,
                        SampleCoding::Pcm64, SampleCoding::Float32, SampleCoding::Float64}) {
        for (int channels : {1, 2, 5}) {
            // A step above 1 spreads each channel out: frame k lands at index 3k, so 37 frames
            // need a buffer of 111 doubles and the last one sits at 108.
            const std::size_t frames = 37, step = 3;
            const int w = BytesPerSample(coding);
            Bytes src(frames * channels * w);
            for (auto& b : src) b = static_cast<std::uint8_t>(rng());
            // Floats stay finite so that equality means something; 64-bit integers stay within
            // the 53 bits a double holds exactly.
            for (std::size_t i = 0; i < frames * channels; ++i) {
                // Integer codings up to 32 bits keep their random bytes, since a double holds each
                // of their values exactly.
                if (coding == SampleCoding::Float32 || coding == SampleCoding::Float64)
                    EncodeSample(coding, std::uniform_real_distribution<double>(-2, 2)(rng), src.data() + i * w);
                else if (coding == SampleCoding::Pcm64)
                    EncodeSample(coding, std::uniform_int_distribution<std::int64_t>(-(1ll << 53), 1ll << 53)(rng),
                                 src.data() + i * w);
            }
            // These vectors must not be resized once dst holds pointers into them.
            std::vector<std::vector<double>> chans(channels, std::vector<double>(frames * step, -99.0));
            std::vector<double*> dst;
            for (auto& c : chans) dst.push_back(c.data());
            DecodeFrames(coding, src.data(), frames, channels, dst.data(), step);
            for (std::size_t k = 0; k < frames; ++k)
                for (int j = 0; j < channels; ++j) {
                    // In the file, channel j of frame k starts at byte (k x channels + j) x w.
                    // With 5 channels of 3 bytes, frame 2 of channel 1 is at byte 33 and decodes
                    // to chans[1][6].
                    ASSERT_EQ(chans[j][k * step], DecodeSample(coding, src.data() + (k * channels + j) * w));
                    if (step > 1) {
                        ASSERT_EQ(chans[j][k * step + 1], -99.0) << "gaps are left alone";
                    }
                }

            // Encode every step-th value with gain 1 gives the source bytes back.
            Bytes back(src.size(), 0);
            // A vector of double* does not convert to one of const double*, so the pointers are
            // copied; they still refer to the decoded buffers.
            std::vector<const double*> in(dst.begin(), dst.end());
            EncodeFrames(coding, in.data(), frames, channels, back.data(), step, 1.0);
            EXPECT_EQ(back, src);

            // Gain is applied before the conversion.
            Bytes scaled(src.size(), 0);
            // Doubling pushes many integer samples past full scale, which shows that clamping
            // follows the gain: a 16-bit 20000 becomes 40000 and is stored as 32767.
            EncodeFrames(coding, in.data(), frames, channels, scaled.data(), step, 2.0);
            for (std::size_t k = 0; k < frames; ++k)
                for (int j = 0; j < channels; ++j) {
                    Bytes one(w);
                    EncodeSample(coding, chans[j][k * step] * 2.0, one.data());
                    ASSERT_EQ(0, std::memcmp(one.data(), scaled.data() + (k * channels + j) * w, w));
                }
        }
    }
}

} // namespace

// Playback's floats: the extremes of every integer width land on -1 and just below 1, the 8-bit
// offset is removed, floats pass unchanged (out-of-range ones too).
TEST(SampleConversion, UnitFloatsScaleEveryWidthToItsFullScale)
{
    struct Case {
        SampleCoding coding;
        Bytes bytes;
        float value;
    };
    // Each integer is divided by half its range: 8-bit (192 - 128) / 128 = 0.5, and 24-bit
    // 0xC00000 is -4194304 / 8388608 = -0.5. The largest 32-bit value rounds to 1.0f in the cast,
    // because floats just below 1 are 2^-24 apart.
    const Case cases[] = {
        {SampleCoding::Pcm8, {0}, -1.0f},
        {SampleCoding::Pcm8, {128}, 0.0f},
        {SampleCoding::Pcm8, {192}, 0.5f},
        {SampleCoding::Pcm16, Le(0x8000, 2), -1.0f},
        {SampleCoding::Pcm16, Le(0x4000, 2), 0.5f},
        {SampleCoding::Pcm24, {0x00, 0x00, 0x80}, -1.0f},
        {SampleCoding::Pcm24, {0x00, 0x00, 0xC0}, -0.5f},
        {SampleCoding::Pcm32, Le(0x80000000u, 4), -1.0f},
        {SampleCoding::Pcm32, Le(0x7FFFFFFFu, 4), static_cast<float>(2147483647.0 / 2147483648.0)},
        {SampleCoding::Pcm64, Le(0x8000000000000000ull, 8), -1.0f},
        {SampleCoding::Pcm64, Le(0x4000000000000000ull, 8), 0.5f},
        {SampleCoding::Float32, FloatBytes(-1.5f), -1.5f},
        {SampleCoding::Float64, DoubleBytes(0.25), 0.25f},
    };
    for (const Case& c : cases) {
        // Three samples in a row: the loop's stride is the width.
        Bytes three;
        for (int i = 0; i < 3; ++i) three.insert(three.end(), c.bytes.begin(), c.bytes.end());
        // 9 is no row's expected value, so a slot left unwritten fails.
        float out[3] = {9, 9, 9};
        DecodeToUnitFloat(c.coding, three.data(), 3, out);
        for (float v : out) EXPECT_EQ(v, c.value) << static_cast<int>(c.coding);
        // Ties the bulk path to the one-sample path: dividing in double and rounding once to float
        // must give the same result. For the float codings this holds only with a full scale of 1.
        EXPECT_EQ(static_cast<float>(DecodeSample(c.coding, c.bytes.data()) / FullScale(c.coding)), c.value);
    }
}
