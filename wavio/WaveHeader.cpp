#include "WaveHeader.h"

#include "SampleConversion.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace wavio {

namespace {

std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool IsId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

} // namespace

bool IsAcceptedFormat(std::uint16_t formatTag, std::uint16_t bitsPerSample)
{
    return CodingOf(formatTag, bitsPerSample).has_value();
}

bool HasConsistentBlockAlign(const WaveFormat& format)
{
    const unsigned frameBytes = static_cast<unsigned>(format.channels) * (format.bitsPerSample / 8u);
    return format.blockAlign != 0 && format.blockAlign == frameBytes;
}

WaveFormat ParseFormat(const std::uint8_t* p)
{
    WaveFormat f;
    f.formatTag = GetU16(p);
    f.channels = GetU16(p + 2);
    f.sampleRate = GetU32(p + 4);
    f.byteRate = GetU32(p + 8);
    f.blockAlign = GetU16(p + 12);
    f.bitsPerSample = GetU16(p + 14);
    return f;
}

BoundedFile::BoundedFile(std::FILE* file) : m_file(file)
{
    if (!file) return;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const off_t pos = ftello(file);
    if (pos < 0) return;
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_pos = static_cast<std::uint64_t>(pos);
    m_valid = true;
}

bool BoundedFile::read(void* dst, std::size_t n)
{
    if (!m_valid) return false;
    if (n > remaining()) return false;
    const std::size_t got = std::fread(dst, 1, n, m_file);
    m_pos += got;
    return got == n;
}

bool BoundedFile::skip(std::uint64_t n)
{
    if (!m_valid || n > remaining()) return false;
    if (n == 0) return true;
    if (fseeko(m_file, static_cast<off_t>(n), SEEK_CUR) != 0) return false;
    m_pos += n;
    return true;
}

bool BoundedFile::readU16(std::uint16_t& v)
{
    std::uint8_t b[2];
    if (!read(b, 2)) return false;
    v = GetU16(b);
    return true;
}

bool BoundedFile::readU32(std::uint32_t& v)
{
    std::uint8_t b[4];
    if (!read(b, 4)) return false;
    v = GetU32(b);
    return true;
}

std::optional<std::uint32_t> ReadRiffHeader(std::FILE* file)
{
    if (!file) return std::nullopt;
    std::uint8_t h[12];
    if (std::fread(h, 1, sizeof h, file) != sizeof h) return std::nullopt;
    const std::uint32_t riffSize = GetU32(h + 4);
    if (!IsId(h, "RIFF") || !IsId(h + 8, "WAVE") || riffSize < 4) return std::nullopt;
    return riffSize;
}

bool CheckFileWalk(std::FILE* file, int* pnChannels, int* pnSampleRate)
{
    const auto riffSize = ReadRiffHeader(file);
    if (!riffSize) return false;
    BoundedFile in(file);
    if (!in.valid()) return false;

    // The RIFF size only bounds the walk; nothing is sized from it.
    const std::uint64_t limit = *riffSize - 4u;
    std::uint64_t count = 0;
    if (limit == 0) return false;
    do {
        std::uint8_t id[4];
        if (!in.read(id, 4)) return false;
        if (IsId(id, "fmt ")) {
            std::uint8_t body[20];
            if (!in.read(body, sizeof body)) return false;
            const std::uint32_t size = GetU32(body);
            const WaveFormat f = ParseFormat(body + 4);
            if (size < 16 || !IsAcceptedFormat(f.formatTag, f.bitsPerSample) || f.channels < 1) return false;
            if (pnChannels) *pnChannels = f.channels;
            if (pnSampleRate) *pnSampleRate = static_cast<int>(f.sampleRate);
            return true;
        }
        std::uint32_t size = 0;
        if (!in.readU32(size) || !in.skip(size)) return false;
        count += static_cast<std::uint64_t>(size) + 8u;
    } while (count < limit);
    return false;
}

HeaderResult ReadWorkerHeader(std::FILE* file, const WorkerFormatRule& rule,
                              const std::function<bool()>& stopRequested, DataChunkInfo& out)
{
    const auto stop = [&] { return stopRequested && stopRequested(); };
    const auto riffSize = ReadRiffHeader(file);
    if (!riffSize) return HeaderResult::Refused;
    BoundedFile in(file);
    if (!in.valid()) return HeaderResult::Refused;

    // Bytes consumed after the file header (ids, sizes, bodies); a data chunk must start while
    // this is still below RIFF size - 12.
    const std::int64_t limit = static_cast<std::int64_t>(*riffSize) - 12;
    std::int64_t count = 0;
    bool haveFormat = false;
    WaveFormat format;

    while (count < limit) {
        if (stop()) return HeaderResult::Stopped;
        std::uint8_t id[4];
        if (!in.read(id, 4)) return HeaderResult::Refused;
        count += 4;

        if (IsId(id, "fmt ")) {
            std::uint8_t body[20];
            if (!in.read(body, sizeof body)) return HeaderResult::Refused;
            count += 20;
            const std::uint32_t size = GetU32(body);
            const WaveFormat f = ParseFormat(body + 4);
            if (size < 16 || !IsAcceptedFormat(f.formatTag, f.bitsPerSample) || !HasConsistentBlockAlign(f))
                return HeaderResult::Refused;
            if (f.channels < 1 || f.channels > rule.maxChannels || f.channels != rule.requiredChannels)
                return HeaderResult::Refused;
            if (rule.requiredRateHz && static_cast<double>(f.sampleRate) != std::trunc(*rule.requiredRateHz))
                return HeaderResult::Refused;
            if (size > 16) {
                if (!in.skip(size - 16u)) return HeaderResult::Refused;
                count += static_cast<std::int64_t>(size) - 16;
            }
            format = f;
            haveFormat = true;
        } else if (IsId(id, "data")) {
            if (!haveFormat) return HeaderResult::Refused;
            std::uint32_t dataSize = 0;
            if (!in.readU32(dataSize)) return HeaderResult::Refused;
            // A size the file cannot hold would only fail later, after the output is created.
            if (dataSize > in.remaining()) return HeaderResult::Refused;
            out.format = format;
            out.dataSize = dataSize;
            out.frames = dataSize / format.blockAlign;
            return HeaderResult::Ok;
        } else {
            std::uint32_t size = 0;
            if (!in.readU32(size)) return HeaderResult::Refused;
            count += 4;
            if (stop()) return HeaderResult::Stopped;
            if (!in.skip(size)) return HeaderResult::Refused;
            count += size;
        }
    }
    return HeaderResult::Refused;
}

std::optional<std::array<std::uint8_t, 44>> MakeOutputHeader(const WaveFormat& format, std::uint64_t frames)
{
    const std::uint64_t dataSize = frames * format.blockAlign;
    if (format.blockAlign != 0 && frames > (0xFFFFFFFFull - 36u) / format.blockAlign) return std::nullopt;
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    PutU32(h.data() + 4, static_cast<std::uint32_t>(dataSize + 36u));
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    PutU32(h.data() + 16, 16);
    PutU16(h.data() + 20, format.formatTag);
    PutU16(h.data() + 22, format.channels);
    PutU32(h.data() + 24, format.sampleRate);
    PutU32(h.data() + 28, format.byteRate);
    PutU16(h.data() + 32, format.blockAlign);
    PutU16(h.data() + 34, format.bitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    PutU32(h.data() + 40, static_cast<std::uint32_t>(dataSize));
    return h;
}

bool WriteOutputHeader(std::FILE* file, const WaveFormat& format, std::uint64_t frames)
{
    const auto h = MakeOutputHeader(format, frames);
    return file && h && std::fwrite(h->data(), 1, h->size(), file) == h->size();
}

} // namespace wavio
