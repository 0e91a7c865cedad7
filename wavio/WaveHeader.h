// WAV headers as the two libraries read and write them.
//
// All multi-byte fields are little-endian (LittleEndian.h). Every reader walks the chunks with
// one ChunkWalker; the readers differ only in the two rules it takes, each named below: how an
// odd-sized body is stepped over, and how far into the RIFF size a chunk may start.
//
// Input files are untrusted. Every size taken from a file is compared with what the file really
// holds (its size from fstat, against our own position) before anything is read, skipped or
// allocated on its strength; a lying size is a refusal, never a huge allocation or a seek past
// the end that later reads as a short file.
//
// Threading: every function here is reentrant; it uses only its arguments and the FILE* it is
// given (one thread per FILE*).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace wavio {

constexpr std::uint16_t kFormatPcm = 1;    // integer PCM
constexpr std::uint16_t kFormatFloat = 3;  // IEEE float

// The first 16 bytes of a format chunk body; no reader looks at more.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;     // Hz
    std::uint32_t byteRate = 0;       // bytes per second, as stored (never recomputed)
    std::uint16_t blockAlign = 0;     // bytes per frame
    std::uint16_t bitsPerSample = 0;
};

// PCM 8/16/24/32/64 and float 32/64; every other tag and depth is refused.
bool IsAcceptedFormat(std::uint16_t formatTag, std::uint16_t bitsPerSample);

// True when a frame is exactly channels x bits/8 bytes and not empty. The segment loops and the
// sample conversions place samples by channels x bits/8; a file whose block align says otherwise
// would have every sample misplaced (and a caller sizing a buffer from it overrun), so every
// reader that hands out samples refuses it.
bool HasConsistentBlockAlign(const WaveFormat& format);

// The 12-byte file header test shared by every reader: read whole, "RIFF", "WAVE", RIFF size at
// least 4. Returns the RIFF size, or nullopt. Leaves the file after the 12 bytes.
std::optional<std::uint32_t> ReadRiffHeader(std::FILE* file);

// The header check of the libraries' CheckFile export: header test, then a chunk walk in which
// the first "fmt " chunk decides (size >= 16, accepted format, at least one channel) and any
// other chunk, "data" included, is skipped. On success stores channels and rate and returns
// true; otherwise stores nothing. Does not close the file.
bool CheckFileWalk(std::FILE* file, int* pnChannels, int* pnSampleRate);

// CheckFile on a code page 932 path: opens, walks, closes. Never throws; 0 on every failure,
// null pointers included. Needs the platform library (code page 932 paths).
int CheckFileAtPath(const char* szPath, int* pnChannels, int* pnSampleRate) noexcept;

// What a job demands of its source's format beyond an accepted tag and depth.
struct WorkerFormatRule {
    int maxChannels = 1000;              // 1000 for the band filter, 100 for rate conversion
    int requiredChannels = 0;            // the job's channel count
    // The job's rate in Hz, compared with the file's rate after truncation toward zero;
    // nullopt when the job takes any rate.
    std::optional<double> requiredRateHz;
};

struct DataChunkInfo {
    WaveFormat format;
    std::uint32_t dataSize = 0;   // bytes, as stored; checked to lie within the file
    std::uint64_t frames = 0;     // dataSize / blockAlign (integer division)
};

enum class HeaderResult {
    Ok,        // the file is positioned at the first sample byte
    Refused,   // short read, not RIFF/WAVE, format refused, data before fmt, no data chunk, lying size
    Stopped,   // stopRequested() answered true before a chunk or before skipping one
};

// The band-filter and rate-conversion workers' header reading: header test, then chunks until
// "data". The walk ends without success once the bytes consumed after the file header are no
// longer less than the RIFF size - 12. "fmt " must come before "data"; its size must be at least
// 16 (longer chunks have the rest skipped); the format must be accepted, have a consistent block
// align, 1..rule.maxChannels channels equal to rule.requiredChannels, and the required rate.
// The data size must not exceed what the file holds after it. stopRequested (may be empty) is
// asked before each chunk id and before skipping an unknown chunk's body.
HeaderResult ReadWorkerHeader(std::FILE* file, const WorkerFormatRule& rule,
                              const std::function<bool()>& stopRequested, DataChunkInfo& out);

// The 44-byte header the jobs write: RIFF, RIFF size = frames x blockAlign + 36, a 16-byte
// "fmt " chunk with the given fields as they stand, "data", data size = frames x blockAlign.
// nullopt when the sizes do not fit 32 bits.
std::optional<std::array<std::uint8_t, 44>> MakeOutputHeader(const WaveFormat& format, std::uint64_t frames);
// Writes that header at the file's position; false when the sizes do not fit or the write is short.
bool WriteOutputHeader(std::FILE* file, const WaveFormat& format, std::uint64_t frames);

// Bounded reading of an open file: a position we track ourselves and the file's real size, so
// that every size from the file can be checked before it is used. For the chunk walks here and
// Siltharrow's readers.
class BoundedFile {
public:
    // Takes the size from fstat and the position from ftell; valid() is false for a file that
    // is not a regular file or whose position cannot be read.
    explicit BoundedFile(std::FILE* file);
    bool valid() const { return m_valid; }
    std::uint64_t size() const { return m_size; }
    std::uint64_t position() const { return m_pos; }
    std::uint64_t remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }
    // Reads exactly n bytes; false (position unknown afterwards) on a short read.
    bool read(void* dst, std::size_t n);
    // Skips n bytes; false without moving when fewer than n bytes remain in the file.
    bool skip(std::uint64_t n);
    bool readU16(std::uint16_t& v);
    bool readU32(std::uint32_t& v);

private:
    std::FILE* m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
    bool m_valid = false;
};

// How a walk steps over a chunk body of odd size.
enum class OddSizePad {
    // Exactly the stated size, no pad byte: the libraries' readers. The files this system meets
    // are written that way, and a pad skip would misalign them.
    None,
    // One pad byte after an odd-sized body, as the RIFF layout prescribes: the tools' analysis,
    // which reads any file a user points it at.
    Skip,
};

// The budgets of the walks: how many bytes a walk may consume after the 12-byte file header
// (ids, sizes, bodies) before it ends without success.
// The readers (CheckFile, the wave reader): RIFF size - 4, all that the RIFF size announces
// after "WAVE".
inline std::int64_t ReaderWalkBudget(std::uint32_t riffSize) { return std::int64_t{riffSize} - 4; }
// The workers: RIFF size - 12. Stricter than the readers' on purpose: a job's data chunk must
// start 8 bytes further inside the RIFF size than a reader's, and that bound decides which sources
// the jobs take, so it stays as the jobs have always applied it.
inline std::int64_t WorkerWalkBudget(std::uint32_t riffSize) { return std::int64_t{riffSize} - 12; }
// The tools' analysis: no bound from the RIFF size, which writers of the files it reads often
// leave unpatched; the end of the file bounds the walk.
constexpr std::int64_t kUnboundedWalk = INT64_MAX;

// The chunk walk every reader shares. Positioned after the file header, it reads each chunk's id
// and size, lets the caller read from the body, and skips the rest of it; every skip is checked
// against what the file holds (BoundedFile), so a lying size is a refusal.
class ChunkWalker {
public:
    ChunkWalker(BoundedFile& in, std::int64_t budget, OddSizePad pad) : m_in(in), m_budget(budget), m_pad(pad) {}
    // True while the bytes consumed are below the budget: another chunk may follow.
    bool More() const { return m_consumed < m_budget; }
    // Reads the next chunk's id and size. False on a short read.
    bool Next();
    bool Is(const char* id) const;
    std::uint32_t Size() const { return m_size; }
    // Reads n bytes of the current body (no more than is left of it). False on a short read.
    bool Read(void* dst, std::size_t n);
    // Skips what is left of the current body, and the pad byte under OddSizePad::Skip. False,
    // without moving, when the file does not hold that much.
    bool SkipRest();

private:
    BoundedFile& m_in;
    std::int64_t m_budget;
    OddSizePad m_pad;
    std::int64_t m_consumed = 0;
    std::uint8_t m_id[4] = {};
    std::uint32_t m_size = 0;
    std::uint64_t m_left = 0;   // body bytes not read yet
};

// Parses the 16 format bytes (little-endian) at p.
WaveFormat ParseFormat(const std::uint8_t* p);

} // namespace wavio
