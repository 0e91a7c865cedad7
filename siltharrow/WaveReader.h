// The chunk walk behind CheckWaveFile2 and GetWaveFileData.
//
// Threading: reentrant; one FILE* per call.
#pragma once

#include <cstdint>
#include <cstdio>

namespace siltharrow {

// Where the walk stores what it finds; null members are skipped. Format fields are stored when
// the format chunk is accepted, the frame count at the data chunk.
struct WaveReadOutputs {
    int* pnChannels = nullptr;
    int* pnSampleRate = nullptr;
    int* pnBits = nullptr;
    int* pnFormatTag = nullptr;
    int* pnFrames = nullptr;
    std::uint64_t* pnDataBytes = nullptr;  // frames x block align, stored with the frame count
};

// nExpectedBytes for a read with no check before it: the whole data chunk, whatever its size.
inline constexpr std::uint64_t kWholeDataChunk = UINT64_MAX;

// Walks the chunks of an open WAV file up to its data chunk. With pBuffer null it reports the
// format and frame count (CheckWaveFile2); with pBuffer it reads the frame data into it instead
// (GetWaveFileData), and only when the data come to exactly nExpectedBytes (what the caller's
// check reported and its buffer holds; kWholeDataChunk: any size): a file that changed since is
// a failure, never a write past the buffer. Returns 1 or 0 as those exports do.
int WalkWave(std::FILE* file, const WaveReadOutputs& outputs, void* pBuffer, std::uint64_t nExpectedBytes = 0);

} // namespace siltharrow
