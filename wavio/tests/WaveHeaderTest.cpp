/*
 * Builds small WAV files byte by byte and checks which headers are accepted, what is read out of
 * them and which bytes are written for output. WavBytes assembles the input, Open puts it on disk,
 * and CheckFileWalk, ReadWorkerHeader and ChunkWalker get a real FILE handle, since position and
 * file length affect their results. The format table runs the same bytes through both header
 * readers, while the two later tables pin down where those readers differ, such as a data chunk
 * placed before fmt. Output headers are compared as bytes in memory and then written and read
 * back.
 */
#include "wavio/WaveHeader.h"
#include "testsupport/Files.h"
#include "testsupport/WavBytes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace wavio;
using testsupport::WavBytes;

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The returned pointer closes the file when it goes out of scope, so a test can leave early
// through an ASSERT without leaking the handle.
FilePtr Open(const std::vector<std::uint8_t>& bytes)
{
    // The counter gives each call its own file name (h0.wav, h1.wav and so on), so opening one
    // file cannot overwrite another that is still open in the same process.
    static int n = 0;
    const auto path = testsupport::WriteTemp("h" + std::to_string(n++) + ".wav", bytes);
    return FilePtr(std::fopen(path.c_str(), "rb"), &std::fclose);
}

struct CheckResult {
    bool ok;
    int channels;
    int rate;
};

CheckResult Check(const std::vector<std::uint8_t>& bytes)
{
    auto f = Open(bytes);
    // -7 is a marker that no channel count or rate in a header can produce. A test that still
    // finds it after a refusal knows the outputs were left untouched.
    CheckResult r{false, -7, -7};
    r.ok = CheckFileWalk(f.get(), &r.channels, &r.rate);
    return r;
}

// The argument counts bytes, not samples: Samples(8) is two frames of mono 32-bit audio.
std::vector<std::uint8_t> Samples(std::size_t n) { return std::vector<std::uint8_t>(n, 0x11); }

// --- accepted formats ------------------------------------------------------------------------

struct FormatCase {
    std::uint16_t tag;
    std::uint16_t bits;
    bool accepted;
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, EveryReaderAgreesOnTagAndDepth)
{
    const auto c = GetParam();
    // Block align for two channels: 24 bits gives 2 * 3 = 6, and 12 bits rounds down to 2 * 1 = 2.
    // Zero bits would give 0, which the worker reader refuses by itself, so 2 is used to leave the
    // format as the reason for refusal.
    const int ba = c.bits >= 8 ? 2 * (c.bits / 8) : 2;
    const auto bytes = WavBytes().riff().fmt(c.tag, 2, 48000, c.bits, 16, ba).dataChunk(Samples(4 * ba)).finish();
    EXPECT_EQ(IsAcceptedFormat(c.tag, c.bits), c.accepted);

    const auto r = Check(bytes);
    EXPECT_EQ(r.ok, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(r.channels, 2);
        EXPECT_EQ(r.rate, 48000);
    } else {
        EXPECT_EQ(r.channels, -7) << "a refusal stores nothing";
    }

    // Opened afresh because ReadWorkerHeader has to start at the first byte, and Check has already
    // closed its own handle.
    auto f = Open(bytes);
    DataChunkInfo info;
    // The rule matches the file's 2 channels and 48000 Hz, so the tag and depth alone decide the
    // result. The empty braces pass no stop callback.
    const auto w = ReadWorkerHeader(f.get(), {1000, 2, 48000.0}, {}, info);
    EXPECT_EQ(w == HeaderResult::Ok, c.accepted);
}

// Tag 1 passes with 8, 16, 24, 32 and 64 bits, tag 3 with 32 and 64. Each refused row is one field
// away from an accepted pair, so a check that looks at the tag or the depth alone fails here.
INSTANTIATE_TEST_SUITE_P(Wav, FormatTable,
                         ::testing::Values(FormatCase{1, 8, true}, FormatCase{1, 16, true}, FormatCase{1, 24, true},
                                           FormatCase{1, 32, true}, FormatCase{1, 64, true}, FormatCase{3, 32, true},
                                           FormatCase{3, 64, true}, FormatCase{1, 12, false}, FormatCase{1, 0, false},
                                           FormatCase{1, 48, false}, FormatCase{3, 16, false}, FormatCase{3, 24, false},
                                           FormatCase{3, 8, false}, FormatCase{2, 16, false}, FormatCase{0xFFFE, 16, false},
                                           FormatCase{0, 32, false}));

// --- CheckFile's walk ------------------------------------------------------------------------

struct WalkCase {
    // Serves as the failure message and, after cleaning, as part of the test's name, so it must
    // stay unique within the table even once punctuation has become underscores.
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
};

class CheckFileWalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CheckFileWalkTable, AcceptsOrRefuses)
{
    const auto& c = GetParam();
    const auto r = Check(c.bytes);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // Accepted rows share these expected values, so a new row with ok set to true must describe
    // mono audio at 44100 Hz.
    if (r.ok) {
        EXPECT_EQ(r.channels, 1);
        EXPECT_EQ(r.rate, 44100);
    } else {
        EXPECT_EQ(r.channels, -7);
        EXPECT_EQ(r.rate, -7);
    }
}

// Returns a new builder holding just the RIFF header; the fmt chunk still has to be added by the
// caller. Being a function, it lets each row start from its own bytes.
const auto kFmt = [] { return WavBytes().riff(); };

// A data chunk is not required here: the "odd chunk, no pad" row ends after fmt and still passes.
// RIFF size 4 leaves 4 - 4 = 0 bytes to walk, and size 3 would drop below zero, which in unsigned
// arithmetic wraps to a huge limit. In "fmt beyond RIFF size" the limit of 16 is used up exactly
// by the junk chunk's 8 header and 8 body bytes. "fmt cut short" keeps 30 of 36 bytes, so the fmt
// body ends after 10 of its 16.
INSTANTIATE_TEST_SUITE_P(
    Wav, CheckFileWalkTable,
    ::testing::Values(
        WalkCase{"mono float", kFmt().fmt(3, 1, 44100, 32).dataChunk(Samples(16)).finish(), true},
        WalkCase{"LIST before fmt", kFmt().chunk("LIST", 26).fmt(3, 1, 44100, 32).dataChunk(Samples(8)).finish(), true},
        WalkCase{"18-byte fmt", kFmt().fmt(3, 1, 44100, 32, 18).dataChunk(Samples(8)).finish(), true},
        WalkCase{"data before fmt is skipped", kFmt().dataChunk(Samples(8)).fmt(3, 1, 44100, 32).finish(), true},
        // A 3-byte chunk followed directly by fmt: skipping a pad byte would land inside "fmt ".
        WalkCase{"odd chunk, no pad", kFmt().chunk("junk", 3).fmt(3, 1, 44100, 32).finish(), true},
        WalkCase{"fmt with size 15", kFmt().fmt(3, 1, 44100, 32, 15).finish(), false},
        WalkCase{"no channels", kFmt().fmt(3, 0, 44100, 32).dataChunk(Samples(8)).finish(), false},
        WalkCase{"RIFF size 4", WavBytes().riff(4).fmt(3, 1, 44100, 32).finish(), false},
        WalkCase{"RIFF size 3", WavBytes().riff(3).fmt(3, 1, 44100, 32).finish(), false},
        WalkCase{"form RIFX", WavBytes().raw("RIFF").u32(100).raw("WAVX").fmt(3, 1, 44100, 32).finish(), false},
        WalkCase{"id RIFX", WavBytes().raw("RIFX").u32(100).raw("WAVE").fmt(3, 1, 44100, 32).finish(), false},
        WalkCase{"only 11 bytes", WavBytes().raw("RIFF").u32(100).raw("WAV").finish(), false},
        WalkCase{"empty file", std::vector<std::uint8_t>{}, false},
        WalkCase{"no fmt at all", kFmt().dataChunk(Samples(8)).finish(), false},
        // The walk stops at RIFF size - 4; a fmt chunk beyond it is never looked at.
        WalkCase{"fmt beyond RIFF size", WavBytes().riff(4 + 16).chunk("junk", 8).fmt(3, 1, 44100, 32).finish(), false},
        WalkCase{"fmt cut short", [] { auto b = kFmt().fmt(3, 1, 44100, 32).finish(); b.resize(30); return b; }(), false},
        // A skipped chunk claiming 4 GB: refused without seeking past the end of the file.
        WalkCase{"lying chunk size", WavBytes().riff(0xFFFFFFF0u).raw("LIST").u32(0xFFFFFF00u).zeros(8).fmt(3, 1, 44100, 32).finish(), false}),
    [](const auto& info) {
        std::string s = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "18-byte fmt"
        // becomes "18_byte_fmt". The cast matters because isalnum is undefined for negative char
        // values.
        for (auto& ch : s) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// --- the workers' header reading ---------------------------------------------------------------

struct WorkerCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    WorkerFormatRule rule;
    HeaderResult expected;
};

class WorkerHeaderTable : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerHeaderTable, AcceptsOrRefuses)
{
    const auto& c = GetParam();
    auto f = Open(c.bytes);
    DataChunkInfo info;
    EXPECT_EQ(ReadWorkerHeader(f.get(), c.rule, {}, info), c.expected) << c.name;
}

// In order: the largest channel count allowed, the exact count expected, and the expected rate.
// The limit is inclusive, and a rate of nullopt accepts any rate.
const WorkerFormatRule kMono44{1000, 1, 44100.0};

// Refused rows keep the rest of the header acceptable where they can, so one check is responsible:
// with 101 channels the expected count matches and just the limit of 100 fails. Block align must
// equal channels times bytes per sample, 4 for mono 32-bit, so 8 and 0 are both refused. In "data
// past the walk's limit" the RIFF size is 36, giving a limit of 36 - 12 = 24; the fmt chunk
// consumes exactly 24 bytes and the walk ends before data.
INSTANTIATE_TEST_SUITE_P(
    Wav, WorkerHeaderTable,
    ::testing::Values(
        WorkerCase{"plain", kFmt().fmt(3, 1, 44100, 32).dataChunk(Samples(8)).finish(), kMono44, HeaderResult::Ok},
        WorkerCase{"LIST between", kFmt().fmt(3, 1, 44100, 32).chunk("LIST", 5).dataChunk(Samples(8)).finish(), kMono44, HeaderResult::Ok},
        WorkerCase{"data before fmt", kFmt().dataChunk(Samples(8)).fmt(3, 1, 44100, 32).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"no data chunk", kFmt().fmt(3, 1, 44100, 32).chunk("LIST", 8).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"channels differ", kFmt().fmt(3, 2, 44100, 32).dataChunk(Samples(8)).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"rate differs", kFmt().fmt(3, 1, 48000, 32).dataChunk(Samples(8)).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"rate compared truncated", kFmt().fmt(3, 1, 44100, 32).dataChunk(Samples(8)).finish(), {1000, 1, 44100.99}, HeaderResult::Ok},
        WorkerCase{"any rate", kFmt().fmt(3, 1, 12345, 32).dataChunk(Samples(8)).finish(), {100, 1, std::nullopt}, HeaderResult::Ok},
        WorkerCase{"101 channels over 100", kFmt().fmt(1, 101, 44100, 16).dataChunk(Samples(202)).finish(), {100, 101, std::nullopt}, HeaderResult::Refused},
        WorkerCase{"1000 channels", kFmt().fmt(1, 1000, 44100, 8).dataChunk(Samples(1000)).finish(), {1000, 1000, std::nullopt}, HeaderResult::Ok},
        WorkerCase{"1001 channels", kFmt().fmt(1, 1001, 44100, 8).dataChunk(Samples(1001)).finish(), {1000, 1001, std::nullopt}, HeaderResult::Refused},
        WorkerCase{"block align too large", kFmt().fmt(3, 1, 44100, 32, 16, 8).dataChunk(Samples(16)).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"block align zero", kFmt().fmt(3, 1, 44100, 32, 16, 0).dataChunk(Samples(16)).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"data size beyond the file", kFmt().fmt(3, 1, 44100, 32).raw("data").u32(4000).zeros(40).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"skipped chunk beyond the file", kFmt().fmt(3, 1, 44100, 32).raw("LIST").u32(1u << 30).zeros(4).finish(), kMono44, HeaderResult::Refused},
        // The walk must reach "data" before RIFF size - 12 bytes are consumed.
        WorkerCase{"data past the walk's limit", WavBytes().riff(4 + 24 + 8 + 8 - 8).fmt(3, 1, 44100, 32).dataChunk(Samples(8)).finish(), kMono44, HeaderResult::Refused},
        WorkerCase{"not WAVE", WavBytes().raw("RIFF").u32(100).raw("AVI ").fmt(3, 1, 44100, 32).dataChunk(Samples(8)).finish(), kMono44, HeaderResult::Refused}),
    [](const auto& info) {
        std::string s = info.param.name;
        for (auto& ch : s) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(WorkerHeader, LeavesTheFileAtTheFirstSampleAndSkipsFmtExtension)
{
    // Ascending values make the file position visible: the byte 1 can be read only at the very
    // start of the samples.
    const std::vector<std::uint8_t> samples{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 18-byte fmt, odd LIST chunk without pad, 10 data bytes with block align 4: 2 frames.
    auto f = Open(kFmt().fmt(3, 1, 44100, 32, 18).chunk("LIST", 3).dataChunk(samples).finish());
    DataChunkInfo info;
    ASSERT_EQ(ReadWorkerHeader(f.get(), kMono44, {}, info), HeaderResult::Ok);
    EXPECT_EQ(info.format.formatTag, 3);
    EXPECT_EQ(info.format.channels, 1);
    EXPECT_EQ(info.format.sampleRate, 44100u);
    EXPECT_EQ(info.format.byteRate, 44100u * 4);
    EXPECT_EQ(info.format.blockAlign, 4);
    EXPECT_EQ(info.format.bitsPerSample, 32);
    // dataSize keeps the chunk's full 10 bytes, while frames counts whole frames only: 10 / 4 = 2,
    // with 2 bytes left over.
    EXPECT_EQ(info.dataSize, 10u);
    EXPECT_EQ(info.frames, 2u);
    std::uint8_t first = 0;
    ASSERT_EQ(std::fread(&first, 1, 1, f.get()), 1u);
    EXPECT_EQ(first, 1);
}

TEST(WorkerHeader, StopIsAskedBeforeEachChunkAndBeforeSkipping)
{
    const auto bytes = kFmt().fmt(3, 1, 44100, 32).chunk("LIST", 4).dataChunk(Samples(8)).finish();
    // Chunks: fmt (1 ask), LIST (ask before id, ask before skip), data (1 ask) = 4 asks.
    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
        auto f = Open(bytes);
        int asks = 0;
        DataChunkInfo info;
        // The callback returns true for a single ask and false afterwards, so a reader that
        // ignored the answer and carried on would end with Ok and fail the test.
        const auto r = ReadWorkerHeader(f.get(), kMono44, [&] { return ++asks == stopAt; }, info);
        EXPECT_EQ(r, HeaderResult::Stopped) << "stop at ask " << stopAt;
    }
    auto f = Open(bytes);
    int asks = 0;
    DataChunkInfo info;
    EXPECT_EQ(ReadWorkerHeader(f.get(), kMono44, [&] { ++asks; return false; }, info), HeaderResult::Ok);
    // Confirms that four is the full number of asks, so the loop above has tried a stop at each of
    // them.
    EXPECT_EQ(asks, 4);
}

// --- output header -----------------------------------------------------------------------------

TEST(OutputHeader, BytesOfTheFortyFourByteLayout)
{
    // The rate and block align would give 22050 * 6 = 132300, so the differing 123456 shows up any
    // recomputation.
    WaveFormat f{1, 2, 22050, 123456, 6, 24};   // byte rate copied as it stands, not recomputed
    const auto h = MakeOutputHeader(f, 1000);
    ASSERT_TRUE(h);
    const std::vector<std::uint8_t> expected = WavBytes()
                                                   .raw("RIFF").u32(6000 + 36).raw("WAVE")
                                                   .raw("fmt ").u32(16).u16(1).u16(2).u32(22050).u32(123456).u16(6).u16(24)
                                                   .raw("data").u32(6000)
                                                   .finish();
    EXPECT_EQ(std::vector<std::uint8_t>(h->begin(), h->end()), expected);

    // The largest frame count whose sizes fit 32 bits, and the first that does not.
    WaveFormat mono{3, 1, 44100, 176400, 4, 32};
    // (4294967295 - 36) / 4 rounds down to 1073741814 frames. Their data size plus 36 is
    // 4294967292, which fits; one more frame makes it 4294967296, one past the largest 32-bit
    // value.
    EXPECT_TRUE(MakeOutputHeader(mono, (0xFFFFFFFFull - 36) / 4));
    EXPECT_FALSE(MakeOutputHeader(mono, (0xFFFFFFFFull - 36) / 4 + 1));
    // 2^62 frames of 4 bytes make 2^64, which wraps to 0 in 64-bit arithmetic. A check made on the
    // product alone would let this count through.
    EXPECT_FALSE(MakeOutputHeader(mono, 1ull << 62));
}

TEST(OutputHeader, WrittenFileIsReadBackByBothWalks)
{
    WaveFormat f{3, 1, 44100, 176400, 4, 32};
    const auto path = testsupport::TempPath("out.wav").string();
    {
        // The inner scope closes the file, which flushes buffered output, before the same path is
        // opened for reading.
        FilePtr out(std::fopen(path.c_str(), "wb"), &std::fclose);
        ASSERT_TRUE(WriteOutputHeader(out.get(), f, 3));
        // Three frames of 4 bytes. They must really be in the file, because the reader refuses a
        // data size that reaches past its end.
        std::uint8_t zeros[12] = {};
        ASSERT_EQ(std::fwrite(zeros, 1, 12, out.get()), 12u);
    }
    FilePtr in(std::fopen(path.c_str(), "rb"), &std::fclose);
    DataChunkInfo info;
    ASSERT_EQ(ReadWorkerHeader(in.get(), kMono44, {}, info), HeaderResult::Ok);
    EXPECT_EQ(info.frames, 3u);
}

// The two pad rules read the same bytes differently: after a 3-byte chunk and its pad byte the
// RIFF rule finds "fmt " and "data"; the libraries' rule, which never skips a pad, does not.
TEST(ChunkWalker, PadRulesDifferOnAPaddedOddChunk)
{
    const auto bytes = WavBytes().riff().chunk("LIST", 3).zeros(1).fmt(3, 1, 44100, 32).dataChunk({0, 0, 0, 0}).finish();
    for (const OddSizePad pad : {OddSizePad::Skip, OddSizePad::None}) {
        auto f = Open(bytes);
        std::uint8_t header[12];
        // The walker begins at the current file position, so the 12-byte RIFF header has to be
        // consumed first.
        ASSERT_EQ(std::fread(header, 1, 12, f.get()), 12u);
        BoundedFile in(f.get());
        ChunkWalker walk(in, kUnboundedWalk, pad);
        std::string ids;
        while (walk.Next()) {
            ids += std::string(walk.Is("fmt ") ? "fmt " : walk.Is("data") ? "data" : walk.Is("LIST") ? "LIST" : "?") + ";";
            // Under OddSizePad::None the second id is read one byte early, as the zero pad plus
            // "fmt". The size field then takes in the space and the first three bytes of the real
            // size, 0x1020 or 4128, far more than is left in the file. Skipping fails and the walk
            // ends after "?".
            if (!walk.SkipRest())
                break;
        }
        EXPECT_EQ(ids, pad == OddSizePad::Skip ? "LIST;fmt ;data;" : "LIST;?;") << static_cast<int>(pad);
    }
}

} // namespace
