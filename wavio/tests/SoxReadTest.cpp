// Files written by an independent tool (sox) are read with the values sox itself reports.
// sox writes each file at test time; its own raw 64-bit float rendering of the same file is the
// oracle, scaled back to the file's integer scale (PCM) or taken as it stands (float).
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace wavio;

namespace {

struct SoxCase {
    const char* encoding;   // sox's -b/-e arguments
    std::uint16_t tag;
    std::uint16_t bits;
    double scale;           // file value = sox value x scale
    double tolerance;       // sox renders float input through its 32-bit integer sample
};

class SoxFiles : public ::testing::TestWithParam<SoxCase> {};

TEST_P(SoxFiles, ReadWithTheValuesSoxReports)
{
    if (!testsupport::RunQuietly("command -v sox")) GTEST_SKIP() << "sox is not installed";
    const auto& c = GetParam();
    const std::string name = "sox" + std::to_string(c.tag) + "_" + std::to_string(c.bits);
    const auto wav = testsupport::TempPath(name + ".wav").string();
    const auto raw = testsupport::TempPath(name + ".f64").string();
    // Two channels, 8 kHz, 0.1 s of two sines; "wavpcm" keeps sox from the extensible header.
    ASSERT_TRUE(testsupport::RunQuietly("sox -n -r 8000 -c 2 " + std::string(c.encoding) + " -t wavpcm '" + wav +
                             "' synth 0.1 sine 440 sine 1000 vol 0.9"));
    ASSERT_TRUE(testsupport::RunQuietly("sox '" + wav + "' -t raw -e floating-point -b 64 '" + raw + "'"));
    const auto oracleBytes = testsupport::ReadBytes(raw);
    std::vector<double> oracle(oracleBytes.size() / 8);
    std::memcpy(oracle.data(), oracleBytes.data(), oracle.size() * 8);
    ASSERT_EQ(oracle.size(), 1600u);

    int channels = 0, rate = 0;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(wav.c_str(), "rb"), &std::fclose);
        ASSERT_TRUE(CheckFileWalk(f.get(), &channels, &rate));
    }
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 8000);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(wav.c_str(), "rb"), &std::fclose);
    DataChunkInfo info;
    ASSERT_EQ(ReadWorkerHeader(f.get(), {100, 2, 8000.0}, {}, info), HeaderResult::Ok);
    EXPECT_EQ(info.format.formatTag, c.tag);
    EXPECT_EQ(info.format.bitsPerSample, c.bits);
    ASSERT_EQ(info.frames, 800u);

    std::vector<std::uint8_t> bytes(info.dataSize);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    std::vector<double> left(800), right(800);
    double* dst[] = {left.data(), right.data()};
    DecodeFrames(*CodingOf(c.tag, c.bits), bytes.data(), 800, 2, dst);
    double peak = 0;
    for (std::size_t k = 0; k < 800; ++k) {
        ASSERT_NEAR(left[k], oracle[2 * k] * c.scale, c.tolerance) << "frame " << k;
        ASSERT_NEAR(right[k], oracle[2 * k + 1] * c.scale, c.tolerance) << "frame " << k;
        peak = std::max(peak, std::abs(right[k]));
    }
    EXPECT_GT(peak, 0.8 * c.scale) << "the signal is really there";
}

INSTANTIATE_TEST_SUITE_P(Wav, SoxFiles,
                         ::testing::Values(SoxCase{"-b 8 -e unsigned-integer", 1, 8, 128.0, 0.0},
                                           SoxCase{"-b 16 -e signed-integer", 1, 16, 32768.0, 0.0},
                                           SoxCase{"-b 24 -e signed-integer", 1, 24, 8388608.0, 0.0},
                                           SoxCase{"-b 32 -e signed-integer", 1, 32, 2147483648.0, 0.0},
                                           // Float files come with an 18-byte fmt chunk and a fact chunk.
                                           SoxCase{"-b 32 -e floating-point", 3, 32, 1.0, 1.0 / (1u << 30)},
                                           SoxCase{"-b 64 -e floating-point", 3, 64, 1.0, 1.0 / (1u << 30)}));

} // namespace
