// The one writer of the mono 32-bit float WAV files the program caches and the tools make: the
// 44-byte header of MakeOutputHeader (format tag 3, one channel, 32 bits, byte rate = rate x 4)
// followed by the samples, nothing after. Written through sys::AtomicFile, so the file appears
// complete under its name or not at all, and an older file of that name stays until then.
//
// Needs the platform library (the atomic file); whoever calls it links `platform`.
// Threading: reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

} // namespace wavio
