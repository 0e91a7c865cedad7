// The one writer of the mono 32-bit float WAV files the program caches and the tools make: the
// 44-byte header of MakeOutputHeader (format tag 3, one channel, 32 bits, byte rate = rate x 4)
// followed by the samples, nothing after. Written through sys::AtomicFile, so the file appears
// complete under its name or not at all, and an older file of that name stays until then.
// Beside it the one test of that format, and the reader of such a file (the band noise a
// measurement plays), which takes any file of that format the workers' header walk accepts.
//
// Needs the platform library (the atomic file); whoever calls it links `platform`.
// Threading: reentrant.
#pragma once

#include "wavio/WaveHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavio {

enum class FloatWaveResult {
    Ok,
    TooLong,      // the sizes do not fit the format's 32-bit fields
    CannotCreate, // the target is a folder, or no temporary could be created beside it
    CannotWrite,  // a write, the flush, the sync, the close or the rename into place failed
};

// Writes `count` samples (count may be 0) at sampleRate Hz to path (UTF-8). On failure nothing
// under path has changed and errno tells the cause.
FloatWaveResult WriteMonoFloatWave(const std::string& path, std::uint32_t sampleRate, const float* samples,
                                   std::size_t count);

// The format of the files written here, as the header fields give it: IEEE float, one channel,
// 32 bits. Every reader that wants the program's own noise files asks this.
constexpr bool IsMonoFloat(int formatTag, int channels, int bitsPerSample)
{
    return formatTag == kFormatFloat && channels == 1 && bitsPerSample == 32;
}

enum class FloatWaveReadResult {
    Ok,
    CannotOpen,   // missing, unreadable, or not a regular file (a FIFO is never waited on); errno
    NotWave,      // the header walk refuses it: not RIFF/WAVE, no data, lying sizes, not one channel
    NotMonoFloat, // a WAV file of one channel, but not 32-bit float
    NoSamples,    // the data chunk is empty
    CannotRead,   // the samples cannot be read whole, or not held in memory
};

struct MonoFloatWave {
    std::uint32_t sampleRate = 0; // Hz, as stored
    std::vector<float> samples;
};

// Reads the mono 32-bit float file at path (UTF-8), whole. On anything but Ok, wave is empty.
FloatWaveReadResult ReadMonoFloatWave(const std::string& path, MonoFloatWave& wave);

} // namespace wavio
