#include "tools/common/WaveFile.h"

#include "platform/sys/Sys.h"
#include "wavio/FloatWaveFile.h"
#include "wavio/LittleEndian.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace tools {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool WriteMonoFloatWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                        const std::vector<float>& samples, std::string& error)
{
    if (sampleRate == 0 || sampleRate > 0x7FFFFFFFU) {
        error = "sample rate or length outside what a WAV file can hold";
        return false;
    }
    switch (wavio::WriteMonoFloatWave(path.string(), sampleRate, samples.data(), samples.size())) {
    case wavio::FloatWaveResult::Ok:
        return true;
    case wavio::FloatWaveResult::TooLong:
        error = "sample rate or length outside what a WAV file can hold";
        return false;
    case wavio::FloatWaveResult::CannotCreate:
        error = errno == EEXIST ? path.string() + " exists and is not a regular file: not replaced"
                                : "cannot create a file beside " + path.string() + ": " + std::strerror(errno);
        return false;
    case wavio::FloatWaveResult::CannotWrite:
        break;
    }
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
}

namespace {

bool ReadWaveImpl(const std::filesystem::path& path, WaveData& wave, std::string& error, std::size_t* infoFrames)
{
    wave = WaveData{};
    FilePtr f(sys::OpenFileForReading(path.string()));
    if (!f) {
        error = errno == EINVAL ? path.string() + " is not a regular file"
                                : "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    wavio::BoundedFile in(f.get());
    if (!in.valid()) {
        error = "cannot read the size of " + path.string();
        return false;
    }
    std::uint8_t riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path.string() + " is not a RIFF WAVE file";
        return false;
    }

    bool haveFormat = false;
    std::uint16_t blockAlign = 0;
    std::uint32_t dataSize = 0;
    wavio::ChunkWalker walk(in, wavio::kUnboundedWalk, wavio::OddSizePad::Skip);
    for (;;) {
        if (!walk.Next()) {
            error = path.string() + " ends before its data chunk";
            return false;
        }
        const std::uint32_t size = walk.Size();
        if (walk.Is("fmt ")) {
            if (size < 16 || size > 1024 || size > in.remaining()) {
                error = path.string() + ": format chunk of impossible size";
                return false;
            }
            std::vector<std::uint8_t> fmt(size);
            if (!walk.Read(fmt.data(), size)) {
                error = path.string() + ": format chunk cut short";
                return false;
            }
            wave.formatTag = wavio::GetU16(&fmt[0]);
            wave.channels = wavio::GetU16(&fmt[2]);
            wave.sampleRate = wavio::GetU32(&fmt[4]);
            blockAlign = wavio::GetU16(&fmt[12]);
            wave.bitsPerSample = wavio::GetU16(&fmt[14]);
            if (wave.formatTag == 0xFFFE && size >= 26) wave.formatTag = wavio::GetU16(&fmt[24]);
            haveFormat = true;
            // A missing pad byte after an odd-sized format chunk ends the walk at the next read.
            walk.SkipRest();
        } else if (walk.Is("data")) {
            dataSize = size;
            break;
        } else if (!walk.SkipRest()) {
            error = path.string() + ": a chunk runs past the end of the file";
            return false;
        }
    }
    if (!haveFormat) {
        error = path.string() + ": no format chunk before the data";
        return false;
    }
    // The samples are decoded as the libraries decode them (wavio), then scaled to full scale 1.
    const std::optional<wavio::SampleCoding> coding = wavio::CodingOf(wave.formatTag, wave.bitsPerSample);
    const unsigned bytes = coding ? static_cast<unsigned>(wavio::BytesPerSample(*coding)) : 0;
    if (!coding || wave.channels == 0 || wave.sampleRate == 0 || blockAlign != bytes * wave.channels) {
        error = path.string() + ": unsupported format (tag " + std::to_string(wave.formatTag) + ", " +
                std::to_string(wave.bitsPerSample) + " bits, " + std::to_string(wave.channels) + " channels)";
        return false;
    }

    // A data size larger than the file (a writer that never patched it) means: up to the end.
    const std::uintmax_t usable = std::min<std::uintmax_t>(dataSize, in.remaining());
    const std::size_t frames = static_cast<std::size_t>(usable / blockAlign);
    if (infoFrames) {
        *infoFrames = frames;
        return true;
    }

    std::vector<std::uint8_t> raw(frames * blockAlign);
    if (!raw.empty() && !in.read(raw.data(), raw.size())) {
        error = path.string() + ": the samples cannot be read";
        return false;
    }
    wave.samples.resize(frames);
    const double fullScale = wavio::FullScale(*coding);
    for (std::size_t i = 0; i < frames; ++i)
        wave.samples[i] = wavio::DecodeSample(*coding, &raw[i * blockAlign]) / fullScale;
    return true;
}

} // namespace

bool ReadWave(const std::filesystem::path& path, WaveData& wave, std::string& error)
{
    return ReadWaveImpl(path, wave, error, nullptr);
}

bool ReadWaveInfo(const std::filesystem::path& path, WaveData& wave, std::size_t& frames, std::string& error)
{
    frames = 0;
    return ReadWaveImpl(path, wave, error, &frames);
}

} // namespace tools
