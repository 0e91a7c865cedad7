// Reading any WAV file a user points a tool at, whole: the analysis of the tools and the
// reverberation analysis of recordings read through this one reader.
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
// Threading: reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace wavio
