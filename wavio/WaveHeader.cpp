/*
 * Reads the front of WAV files within the bounds of the real file size, and builds the header of
 * new ones. A walk starts with ReadRiffHeader, which consumes 12 bytes; only then is BoundedFile
 * made, because it takes over the stream position it finds. ChunkWalker moves from chunk to chunk
 * through it. CheckFileWalk ends at the first format chunk, while ReadWorkerHeader goes on to the
 * data chunk and on success leaves the stream at the first sample.
 */
#include "wavio/WaveHeader.h"

#include "wavio/LittleEndian.h"
#include "wavio/SampleConversion.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace wavio {

namespace {

bool IsId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

} // namespace

bool IsAcceptedFormat(std::uint16_t formatTag, std::uint16_t bitsPerSample)
{
    return CodingOf(formatTag, bitsPerSample).has_value();
}

bool HasConsistentBlockAlign(const WaveFormat& format)
{
    // Computed in unsigned, so a large channel count can't wrap to 16 bits and match by accident.
    // The test for 0 refuses formats where both sides would be 0.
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

// An early return leaves the object not valid, and read and skip then refuse. Pipes and devices
// end that way, having no size to bound the reads.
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
    // A request beyond the end fails before a byte is consumed.
    if (n > remaining()) return false;
    const std::size_t got = std::fread(dst, 1, n, m_file);
    // A short read still moves the stream, so the count follows what was really read.
    m_pos += got;
    return got == n;
}

bool BoundedFile::skip(std::uint64_t n)
{
    // Must be checked here: seeking past the end of a regular file succeeds, and the error would
    // show only at a later read.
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
    // The RIFF size counts the bytes after its own field, and "WAVE" already takes 4 of them.
    if (!IsId(h, "RIFF") || !IsId(h + 8, "WAVE") || riffSize < 4) return std::nullopt;
    return riffSize;
}

// Reads a header wherever the stream stands, so the previous chunk must have been read or skipped
// to its end first.
bool ChunkWalker::Next()
{
    std::uint8_t header[8];
    if (!m_in.read(header, sizeof header)) return false;
    std::memcpy(m_id, header, 4);
    m_size = GetU32(header + 4);
    m_left = m_size;
    m_consumed += 8;
    return true;
}

bool ChunkWalker::Is(const char* id) const { return IsId(m_id, id); }

bool ChunkWalker::Read(void* dst, std::size_t n)
{
    // The first test keeps a read from running over into the next chunk's header.
    if (n > m_left || !m_in.read(dst, n)) return false;
    m_left -= n;
    m_consumed += static_cast<std::int64_t>(n);
    return true;
}

bool ChunkWalker::SkipRest()
{
    // Whether a pad byte follows depends on the full size, not on what is left. With size 7 and 3
    // bytes read, 4 remain, and OddSizePad::Skip makes it 5.
    const std::uint64_t n = m_left + (m_pad == OddSizePad::Skip ? (m_size & 1u) : 0u);
    if (!m_in.skip(n)) return false;
    m_left = 0;
    m_consumed += static_cast<std::int64_t>(n);
    return true;
}

bool CheckFileWalk(std::FILE* file, int* pnChannels, int* pnSampleRate)
{
    const auto riffSize = ReadRiffHeader(file);
    if (!riffSize) return false;
    BoundedFile in(file);
    if (!in.valid()) return false;

    // The RIFF size only bounds the walk; nothing is sized from it. The first format chunk
    // decides; every other chunk, "data" included, is skipped.
    ChunkWalker walk(in, ReaderWalkBudget(*riffSize), OddSizePad::None);
    while (walk.More()) {
        if (!walk.Next()) return false;
        if (walk.Is("fmt ")) {
            std::uint8_t body[16];
            // Sixteen bytes are enough even for a longer chunk, because the walk ends here
            // whichever way the check goes.
            if (walk.Size() < 16 || !walk.Read(body, sizeof body)) return false;
            const WaveFormat f = ParseFormat(body);
            if (!IsAcceptedFormat(f.formatTag, f.bitsPerSample) || f.channels < 1) return false;
            // Either pointer may be null, and both targets stay untouched when the file is
            // refused.
            if (pnChannels) *pnChannels = f.channels;
            if (pnSampleRate) *pnSampleRate = static_cast<int>(f.sampleRate);
            return true;
        }
        if (!walk.SkipRest()) return false;
    }
    return false;
}

HeaderResult ReadWorkerHeader(std::FILE* file, const WorkerFormatRule& rule,
                              const std::function<bool()>& stopRequested, DataChunkInfo& out)
{
    // An empty function means that nobody can stop the walk.
    const auto stop = [&] { return stopRequested && stopRequested(); };
    const auto riffSize = ReadRiffHeader(file);
    if (!riffSize) return HeaderResult::Refused;
    BoundedFile in(file);
    if (!in.valid()) return HeaderResult::Refused;

    ChunkWalker walk(in, WorkerWalkBudget(*riffSize), OddSizePad::None);
    bool haveFormat = false;
    WaveFormat format;

    while (walk.More()) {
        if (stop()) return HeaderResult::Stopped;
        if (!walk.Next()) return HeaderResult::Refused;

        if (walk.Is("fmt ")) {
            std::uint8_t body[16];
            if (walk.Size() < 16 || !walk.Read(body, sizeof body)) return HeaderResult::Refused;
            const WaveFormat f = ParseFormat(body);
            if (!IsAcceptedFormat(f.formatTag, f.bitsPerSample) || !HasConsistentBlockAlign(f))
                return HeaderResult::Refused;
            if (f.channels < 1 || f.channels > rule.maxChannels || f.channels != rule.requiredChannels)
                return HeaderResult::Refused;
            // The required rate loses its fraction before the comparison: 44100.5 accepts a file
            // of 44100 Hz.
            if (rule.requiredRateHz && static_cast<double>(f.sampleRate) != std::trunc(*rule.requiredRateHz))
                return HeaderResult::Refused;
            // The walk continues from here, so an extension after the 16 bytes must be passed or
            // it would be read as the next chunk header.
            if (!walk.SkipRest()) return HeaderResult::Refused;
            format = f;
            haveFormat = true;
        } else if (walk.Is("data")) {
            if (!haveFormat) return HeaderResult::Refused;
            // A size the file cannot hold would only fail later, after the output is created.
            if (walk.Size() > in.remaining()) return HeaderResult::Refused;
            // Filled only on success. The block align is not 0, as HasConsistentBlockAlign saw to
            // that, and a partial last frame is not counted: 10 bytes at 4 a frame give 2.
            out.format = format;
            out.dataSize = walk.Size();
            out.frames = walk.Size() / format.blockAlign;
            return HeaderResult::Ok;
        } else {
            if (stop()) return HeaderResult::Stopped;
            if (!walk.SkipRest()) return HeaderResult::Refused;
        }
    }
    return HeaderResult::Refused;
}

std::optional<std::array<std::uint8_t, 44>> MakeOutputHeader(const WaveFormat& format, std::uint64_t frames)
{
    const std::uint64_t dataSize = frames * format.blockAlign;
    // Divides instead of multiplying, so the test itself can't overflow. The product above may
    // have wrapped for a huge count, but it is not used before this has passed.
    if (format.blockAlign != 0 && frames > (0xFFFFFFFFull - 36u) / format.blockAlign) return std::nullopt;
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36: 1000 frames of 4
    // bytes give 4000 for the data and 4036 here.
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

// Writes at the current position of the stream, so the caller must stand at the start of the file.
// Sizes that don't fit write nothing.
bool WriteOutputHeader(std::FILE* file, const WaveFormat& format, std::uint64_t frames)
{
    const auto h = MakeOutputHeader(format, frames);
    return file && h && std::fwrite(h->data(), 1, h->size(), file) == h->size();
}

} // namespace wavio
