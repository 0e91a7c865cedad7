// Reading and writing WAV files in the tools.
//
// The writer is the program's own (wavio/FloatWaveFile.h): the 44-byte layout the engine writes
// for its cache files, so a source made here passes every check the program applies, and the
// file appears complete under its name or not at all.
//
// The reader is for the analysis of any WAV file a user points it at, so every size in the file
// is untrusted: chunk sizes are checked against what the file really holds before anything is
// allocated or read.
//
// Threading: every function is reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

// Writes samples as a mono 32-bit float WAV file at sampleRate Hz (1 .. 2^31 - 1). On failure
// returns false, leaves no file under `path` changed or created, and puts the reason in error.
// An existing file of that name is replaced only when the whole new file has been written.
bool WriteMonoFloatWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                        const std::vector<float>& samples, std::string& error);

struct WaveData {
    std::uint32_t sampleRate = 0;   // Hz
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t formatTag = 0;    // 1 PCM, 3 IEEE float (also when given by an extensible format)
    std::vector<double> samples;    // channel 0, full scale 1.0
};

// Reads a WAV file: the sample formats the libraries read (PCM of 8, 16, 24, 32 or 64 bits, IEEE
// float of 32 or 64 bits, decoded by wavio), any channel count, plain or extensible format chunk,
// other chunks skipped (with the pad byte after an odd size, as any writer may use it). Keeps
// channel 0. On failure returns false and puts the reason in error.
bool ReadWave(const std::filesystem::path& path, WaveData& wave, std::string& error);
// As ReadWave without reading the samples: wave.samples stays empty and frames receives the
// number of frames the file holds.
bool ReadWaveInfo(const std::filesystem::path& path, WaveData& wave, std::size_t& frames, std::string& error);

} // namespace tools
