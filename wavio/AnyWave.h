// Reading any WAV file a user points a tool at, whole or a stretch at a time: the analysis of
// the tools and the reverberation analysis of recordings read through this one reader.
//
// The walk is the analysis rule of ChunkWalker (pad byte after an odd-sized chunk, no bound from
// the RIFF size, which recorders often leave unpatched); a data size larger than the file means
// "up to the end of the file". Accepted: PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or 64
// bits, plain or extensible format chunk, any channel count. Every size in the file is checked
// against what the file holds before anything is allocated or read.
//
// Samples come back at full scale 1.0: PCM divided by 2^(bits - 1) (8-bit after removing its
// offset of 128), float as stored.
//
// Threading: reentrant; one AnyWaveReader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace wavio {

enum class AnyWaveStatus {
    Ok,
    CannotOpen,        // errno tells why
    CannotSize,        // not a regular file, or its size cannot be read
    NotWave,           // no RIFF/WAVE header
    NoData,            // the file ends before a data chunk
    BadFormatChunk,    // a format chunk of impossible size, or cut short
    ChunkPastEnd,      // a chunk before the data runs past the end of the file
    NoFormat,          // data before any format chunk
    Unsupported,       // format tag, depth, channels, rate or block align not accepted
    NoSuchChannel,     // the channel asked for is not in the file
    CannotRead,        // the samples cannot be read
};

struct AnyWave {
    std::uint32_t sampleRate = 0;   // Hz
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t formatTag = 0;    // 1 PCM, 3 IEEE float (also when given by an extensible format)
    std::size_t frames = 0;         // frames the file holds
    std::vector<double> samples;    // the chosen channel, full scale 1.0
};

// Reads the header and channel `channel` (0-based) of the file at path (UTF-8). With
// readSamples false only the header fields and `frames` are filled. On anything but Ok, `wave`
// holds what was read so far (the format fields, when the failure came after them).
AnyWaveStatus ReadAnyWave(const std::string& path, int channel, bool readSamples, AnyWave& wave);

// The same file held open, its header read once, one channel read a stretch at a time by frame
// offset, in any order and as often as asked: a recording of any length without a copy of it in
// memory. ReadAnyWave reads through it, so both take the same files and give the same values.
class AnyWaveReader {
public:
    AnyWaveReader();
    ~AnyWaveReader();
    AnyWaveReader(const AnyWaveReader&) = delete;
    AnyWaveReader& operator=(const AnyWaveReader&) = delete;

    // Opens path (UTF-8) and reads its header; on anything but Ok the reader stays closed and
    // format() holds what was read so far, as ReadAnyWave's `wave` does.
    AnyWaveStatus Open(const std::string& path, int channel);
    // The header's fields and `frames` (samples stays empty).
    const AnyWave& format() const { return m_format; }
    // Frames [from, from + count) of the channel at full scale 1.0 into out. False when the
    // reader is not open, the stretch lies beyond `frames`, or the file cannot be read there.
    bool Read(std::size_t from, std::size_t count, double* out);
    bool Read(std::size_t from, std::size_t count, float* out);

private:
    template <class T>
    bool ReadAs(std::size_t from, std::size_t count, T* out);

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
    AnyWave m_format;
    int m_channel = 0;
    std::uint64_t m_dataStart = 0;        // file offset of the first frame
    std::uint64_t m_position = 0;         // the file's offset now, to save a seek per stretch
    std::vector<std::uint8_t> m_raw;      // one block of frames as stored
    std::vector<double> m_decoded;        // the block's samples, every channel
};

} // namespace wavio
