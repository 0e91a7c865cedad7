#include "wavio/AnyWave.h"

#include "platform/sys/Sys.h"
#include "wavio/LittleEndian.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace wavio {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

AnyWaveStatus ReadAnyWave(const std::string& path, int channel, bool readSamples, AnyWave& wave)
{
    wave = AnyWave{};
    std::unique_ptr<std::FILE, FileCloser> f(sys::OpenFileForReading(path));
    if (!f) return AnyWaveStatus::CannotOpen;
    BoundedFile in(f.get());
    if (!in.valid()) return AnyWaveStatus::CannotSize;
    std::uint8_t riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return AnyWaveStatus::NotWave;

    bool haveFormat = false;
    std::uint16_t blockAlign = 0;
    std::uint32_t dataSize = 0;
    ChunkWalker walk(in, kUnboundedWalk, OddSizePad::Skip);
    for (;;) {
        if (!walk.Next()) return AnyWaveStatus::NoData;
        const std::uint32_t size = walk.Size();
        if (walk.Is("fmt ")) {
            if (size < 16 || size > 1024 || size > in.remaining()) return AnyWaveStatus::BadFormatChunk;
            std::vector<std::uint8_t> fmt(size);
            if (!walk.Read(fmt.data(), size)) return AnyWaveStatus::BadFormatChunk;
            wave.formatTag = GetU16(&fmt[0]);
            wave.channels = GetU16(&fmt[2]);
            wave.sampleRate = GetU32(&fmt[4]);
            blockAlign = GetU16(&fmt[12]);
            wave.bitsPerSample = GetU16(&fmt[14]);
            if (wave.formatTag == 0xFFFE && size >= 26) wave.formatTag = GetU16(&fmt[24]);
            haveFormat = true;
            // A missing pad byte after an odd-sized format chunk ends the walk at the next read.
            walk.SkipRest();
        } else if (walk.Is("data")) {
            dataSize = size;
            break;
        } else if (!walk.SkipRest()) {
            return AnyWaveStatus::ChunkPastEnd;
        }
    }
    if (!haveFormat) return AnyWaveStatus::NoFormat;
    const unsigned bytes = wave.bitsPerSample / 8;
    const bool pcm = wave.formatTag == kFormatPcm && bytes >= 1 && bytes <= 4 && wave.bitsPerSample % 8 == 0;
    const bool flt = wave.formatTag == kFormatFloat && (wave.bitsPerSample == 32 || wave.bitsPerSample == 64);
    if ((!pcm && !flt) || wave.channels == 0 || wave.sampleRate == 0 || blockAlign != bytes * wave.channels)
        return AnyWaveStatus::Unsupported;
    if (channel < 0 || channel >= wave.channels) return AnyWaveStatus::NoSuchChannel;

    const std::uint64_t usable = std::min<std::uint64_t>(dataSize, in.remaining());
    wave.frames = static_cast<std::size_t>(usable / blockAlign);
    if (!readSamples) return AnyWaveStatus::Ok;

    const SampleCoding coding = *CodingOf(wave.formatTag, wave.bitsPerSample);
    const double scale = 1.0 / FullScale(coding);
    wave.samples.resize(wave.frames);
    // Read a block of frames at a time, so a long many-channel file never needs a second copy of
    // itself in memory.
    constexpr std::size_t kBlockFrames = 16384;
    std::vector<std::uint8_t> raw(std::min<std::size_t>(wave.frames, kBlockFrames) * blockAlign);
    for (std::size_t done = 0; done < wave.frames;) {
        const std::size_t n = std::min(kBlockFrames, wave.frames - done);
        if (!in.read(raw.data(), n * blockAlign)) {
            wave.samples.clear();
            return AnyWaveStatus::CannotRead;
        }
        const std::uint8_t* p = raw.data() + static_cast<std::size_t>(channel) * bytes;
        for (std::size_t i = 0; i < n; ++i, p += blockAlign) wave.samples[done + i] = DecodeSample(coding, p) * scale;
        done += n;
    }
    return AnyWaveStatus::Ok;
}

} // namespace wavio
