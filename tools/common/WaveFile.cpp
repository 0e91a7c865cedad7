#include "WaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace tools {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void PutU16(std::vector<unsigned char>& b, std::uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void PutU32(std::vector<unsigned char>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void PutId(std::vector<unsigned char>& b, const char* id) { b.insert(b.end(), id, id + 4); }

std::uint16_t GetU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The format's largest sample count: both 32-bit sizes must hold.
constexpr std::size_t kMaxFloatSamples = (0xFFFFFFFFULL - 36) / 4;

} // namespace

bool WriteMonoFloatWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                        const std::vector<float>& samples, std::string& error)
{
    if (sampleRate == 0 || sampleRate > 0x7FFFFFFFU || samples.size() > kMaxFloatSamples) {
        error = "sample rate or length outside what a WAV file can hold";
        return false;
    }
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::vector<unsigned char> header;
    PutId(header, "RIFF");
    PutU32(header, dataBytes + 36);
    PutId(header, "WAVE");
    PutId(header, "fmt ");
    PutU32(header, 16);
    PutU16(header, 3);
    PutU16(header, 1);
    PutU32(header, sampleRate);
    PutU32(header, sampleRate * 4);
    PutU16(header, 4);
    PutU16(header, 32);
    PutId(header, "data");
    PutU32(header, dataBytes);

    std::vector<unsigned char> body(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], 4);
        for (int b = 0; b < 4; ++b) body[4 * i + b] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
    }

    // The temporary lives in the target folder so that the rename cannot cross file systems.
    std::filesystem::path temp = path;
    temp += ".part" + std::to_string(::getpid());
    {
        FilePtr f(std::fopen(temp.c_str(), "wb"));
        if (!f) {
            error = "cannot create " + temp.string() + ": " + std::strerror(errno);
            return false;
        }
        const bool ok = std::fwrite(header.data(), 1, header.size(), f.get()) == header.size() &&
                        std::fwrite(body.data(), 1, body.size(), f.get()) == body.size() &&
                        std::fflush(f.get()) == 0 && ::fsync(::fileno(f.get())) == 0;
        const bool closed = std::fclose(f.release()) == 0;
        if (!ok || !closed) {
            error = "cannot write " + temp.string() + ": " + std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot rename " + temp.string() + " to " + path.string() + ": " + ec.message();
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

namespace {

bool ReadWaveImpl(const std::filesystem::path& path, WaveData& wave, std::string& error, std::size_t* infoFrames)
{
    wave = WaveData{};
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read the size of " + path.string();
        return false;
    }
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, f.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path.string() + " is not a RIFF WAVE file";
        return false;
    }

    bool haveFormat = false;
    std::uint16_t blockAlign = 0;
    std::uint32_t dataSize = 0;
    std::uintmax_t pos = 12;
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, f.get()) != 8) {
            error = path.string() + " ends before its data chunk";
            return false;
        }
        pos += 8;
        const std::uint32_t size = GetU32(chunk + 4);
        const std::uintmax_t available = fileSize > pos ? fileSize - pos : 0;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > 1024 || size > available) {
                error = path.string() + ": format chunk of impossible size";
                return false;
            }
            std::vector<unsigned char> fmt(size);
            if (std::fread(fmt.data(), 1, size, f.get()) != size) {
                error = path.string() + ": format chunk cut short";
                return false;
            }
            wave.formatTag = GetU16(&fmt[0]);
            wave.channels = GetU16(&fmt[2]);
            wave.sampleRate = GetU32(&fmt[4]);
            blockAlign = GetU16(&fmt[12]);
            wave.bitsPerSample = GetU16(&fmt[14]);
            if (wave.formatTag == 0xFFFE && size >= 26) wave.formatTag = GetU16(&fmt[24]);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            dataSize = size;
            break;
        } else {
            if (size > available) {
                error = path.string() + ": a chunk runs past the end of the file";
                return false;
            }
            if (std::fseek(f.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
                error = path.string() + ": cannot skip a chunk";
                return false;
            }
        }
        pos += size + (size & 1);
    }
    if (!haveFormat) {
        error = path.string() + ": no format chunk before the data";
        return false;
    }
    const unsigned bytes = wave.bitsPerSample / 8;
    const bool pcm = wave.formatTag == 1 && (bytes >= 1 && bytes <= 4) && wave.bitsPerSample % 8 == 0;
    const bool flt = wave.formatTag == 3 && (wave.bitsPerSample == 32 || wave.bitsPerSample == 64);
    if ((!pcm && !flt) || wave.channels == 0 || wave.sampleRate == 0 ||
        blockAlign != bytes * wave.channels) {
        error = path.string() + ": unsupported format (tag " + std::to_string(wave.formatTag) + ", " +
                std::to_string(wave.bitsPerSample) + " bits, " + std::to_string(wave.channels) + " channels)";
        return false;
    }

    // A data size larger than the file (a writer that never patched it) means: up to the end.
    const std::uintmax_t available = fileSize > pos ? fileSize - pos : 0;
    const std::uintmax_t usable = std::min<std::uintmax_t>(dataSize, available);
    const std::size_t frames = static_cast<std::size_t>(usable / blockAlign);
    if (infoFrames) {
        *infoFrames = frames;
        return true;
    }

    std::vector<unsigned char> raw(frames * blockAlign);
    if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size()) {
        error = path.string() + ": the samples cannot be read";
        return false;
    }
    wave.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* p = &raw[i * blockAlign];
        double v = 0.0;
        if (flt && bytes == 4) {
            std::uint32_t u = GetU32(p);
            float x;
            std::memcpy(&x, &u, 4);
            v = x;
        } else if (flt) {
            std::uint64_t u = GetU32(p) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
            std::memcpy(&v, &u, 8);
        } else if (bytes == 1) {
            v = (static_cast<int>(p[0]) - 128) / 128.0;
        } else {
            std::uint32_t u = 0;
            for (unsigned b = 0; b < bytes; ++b) u |= static_cast<std::uint32_t>(p[b]) << (8 * (4 - bytes + b));
            v = static_cast<std::int32_t>(u) / 2147483648.0;
        }
        wave.samples[i] = v;
    }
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
