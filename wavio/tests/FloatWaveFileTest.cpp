// The mono float reader against files built byte by byte (each row one header, good or bad) and
// against the writer's own files: what the writer writes reads back sample for sample.
#include "wavio/FloatWaveFile.h"

#include "testsupport/Files.h"
#include "testsupport/WavBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace wavio;
using testsupport::WavBytes;

namespace {

std::vector<std::uint8_t> FloatBytes(const std::vector<float>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

} // namespace

TEST(ReadMonoFloatWave, TakesTheProgramsFormatOnlyAndSaysWhatElseItFound)
{
    const std::vector<float> three = {0.25f, -0.5f, 1.0f};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        FloatWaveReadResult expected;
    };
    const Case cases[] = {
        {"mono float", WavBytes().riff().fmt(3, 1, 48000, 32).dataChunk(FloatBytes(three)).finish(),
         FloatWaveReadResult::Ok},
        {"a chunk before the data, a longer format chunk",
         WavBytes().riff().fmt(3, 1, 48000, 32, 18).chunk("LIST", 6).dataChunk(FloatBytes(three)).finish(),
         FloatWaveReadResult::Ok},
        {"16-bit PCM", WavBytes().riff().fmt(1, 1, 48000, 16).dataChunk(std::vector<std::uint8_t>(6, 0)).finish(),
         FloatWaveReadResult::NotMonoFloat},
        {"64-bit float", WavBytes().riff().fmt(3, 1, 48000, 64).dataChunk(std::vector<std::uint8_t>(24, 0)).finish(),
         FloatWaveReadResult::NotMonoFloat},
        {"stereo float", WavBytes().riff().fmt(3, 2, 48000, 32).dataChunk(std::vector<std::uint8_t>(24, 0)).finish(),
         FloatWaveReadResult::NotWave},
        {"no data chunk", WavBytes().riff().fmt(3, 1, 48000, 32).finish(), FloatWaveReadResult::NotWave},
        {"a data size past the end",
         WavBytes().riff().fmt(3, 1, 48000, 32).raw("data").u32(400).data(FloatBytes(three)).finish(),
         FloatWaveReadResult::NotWave},
        {"not RIFF", WavBytes().raw("RIFX").u32(4).raw("WAVE").finish(), FloatWaveReadResult::NotWave},
        {"empty data, then a chunk", WavBytes().riff().fmt(3, 1, 48000, 32).dataChunk({}).chunk("LIST", 4).finish(),
         FloatWaveReadResult::NoSamples},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = testsupport::WriteTemp("mono" + std::to_string(n++) + ".wav", c.bytes);
        MonoFloatWave wave;
        wave.samples = {9.0f};
        ASSERT_EQ(ReadMonoFloatWave(path, wave), c.expected);
        if (c.expected == FloatWaveReadResult::Ok) {
            EXPECT_EQ(wave.sampleRate, 48000u);
            EXPECT_EQ(wave.samples, three);
        } else {
            EXPECT_TRUE(wave.samples.empty());
        }
    }
}

TEST(ReadMonoFloatWave, ReadsTheWritersFilesAndNeverWaitsOnAFifo)
{
    testsupport::TempFolder folder("float-wave");
    const std::vector<float> samples = {0.0f, 1e-30f, -1.0f, 0.125f, 0.75f};
    const std::string path = (folder / "Pink_Band5_0dB.wav").string();
    ASSERT_EQ(WriteMonoFloatWave(path, 44100, samples.data(), samples.size()), FloatWaveResult::Ok);
    MonoFloatWave wave;
    ASSERT_EQ(ReadMonoFloatWave(path, wave), FloatWaveReadResult::Ok);
    EXPECT_EQ(wave.sampleRate, 44100u);
    EXPECT_EQ(wave.samples, samples);

    EXPECT_EQ(ReadMonoFloatWave((folder / "missing.wav").string(), wave), FloatWaveReadResult::CannotOpen);
    const std::string fifo = (folder / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadMonoFloatWave(fifo, wave), FloatWaveReadResult::CannotOpen);
    EXPECT_EQ(ReadMonoFloatWave(folder.Path().string(), wave), FloatWaveReadResult::CannotOpen);
}
