// The two exports of libSiltharrow.so that the engine calls, bound when the program is loaded.
//
// szPath is a code page 932 path (see ToMultiByte). CheckWaveFile2 stores the format and the frame
// count of a WAV file and returns 1, or returns 0; a file whose chunks end without a data chunk
// returns 1 without storing a frame count, so callers zero their outputs first.
// GetWaveFileData copies frames x block align bytes of sample data, as stored, into pBuffer and
// returns 1, or returns 0 (also when there is nothing to read).
//
// Threading: both are reentrant.
#pragma once

extern "C" {
int CheckWaveFile2(const char* szPath, int* pnChannels, int* pnSampleRate, int* pnBits, int* pnFormatTag,
                   int* pnFrames);
int GetWaveFileData(const char* szPath, void* pBuffer);
}
