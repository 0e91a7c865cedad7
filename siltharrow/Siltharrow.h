// libSiltharrow.so, the wave reader and rate-conversion library.
//
// The program reads WAV files through CheckWaveFile2 and GetWaveFileData: first the format and
// frame count, then the samples, exactly as stored, into a buffer the caller sized from them.
// The library also carries one rate-conversion job (integer up-sampling by zero insertion, one
// FIR filter per channel at the raised rate, integer decimation), driven like the band-filter
// library's job and reporting with the same two messages, WM_FILTER_PROGRESS (0x1302) and
// WM_FILTER_END (0x1301). This header is all a caller includes: the exports, and (through
// jobs/JobMessages.h, shared with the band-filter library) the message ids and status values.
// At unload (process exit included) the library stops a running job and waits for its worker
// before freeing the job.
//
// Plain names only. Cobrine exports the same plain job names with another SetChNum; each library
// is linked with -Bsymbolic so its own calls stay inside it when both are loaded.
//
// Results: 1 success, 0 failure, unless stated. Paths are code page 932 strings, copied.
//
// Threading: CheckWaveFile2, GetWaveFileData and CheckFile are reentrant and may be called from
// any thread at any time, also while the job runs; a read may follow its check on another
// thread. The job is set up from one thread, then started; while its worker runs only DoStop,
// GethStatus and SethWnd do anything (the other setup calls and a second start are refused with
// 0 until WM_FILTER_END has been sent). The window's thread must keep serving messages while a
// job runs: both messages are sent synchronously.
#pragma once

#include "jobs/JobMessages.h"
#include "platform/win/WinApi.h"

// The library is built with hidden symbols; this marks the exported names.
#define SILTHARROW_API __attribute__((visibility("default")))

extern "C" {

// Format and frame count of a WAV file. Accepts PCM 8/16/24/32/64 and float 32/64 with 1..100
// channels and a block align of exactly channels x bits / 8. Stores the format fields when the
// format chunk is accepted and the frame count (data size / block align) at the data chunk;
// a data size larger than the file holds is refused. A file whose chunks end without a data
// chunk returns 1 with no frame count stored: callers zero their outputs first. A sample rate
// of 0 Hz is refused. Null output pointers are skipped. A path that is not a regular file (a
// FIFO, a device) is refused at once, without waiting.
SILTHARROW_API int CheckWaveFile2(const char* szPath, int* pnChannels, int* pnSampleRate, int* pnBits,
                                  int* pnFormatTag, int* pnFrames);
// Reads frames x block align bytes of sample data (frames as CheckWaveFile2 reports them) into
// pBuffer, which must hold that many. After a successful CheckWaveFile2 of szPath (the same
// string) by any thread of the process, it reads only the file the last such check found, and
// exactly the bytes that check reported: never more than the buffer the caller sized from it;
// 0 when that file was replaced or changed since (another inode, size or modification time,
// another data size), or when the last check of szPath failed or found no data. Without any
// check of szPath it reads the whole data chunk. 0 also for no data
// chunk, an empty one, or a short file.
SILTHARROW_API int GetWaveFileData(const char* szPath, void* pBuffer);
// Header check of a WAV file; stores channels and rate on success.
SILTHARROW_API int CheckFile(const char* szPath, int* pnChannels, int* pnSampleRate);

// Window that receives the job messages; null is stored too. Always stores, also while a job
// runs (its next message goes to the new window). Returns 1.
SILTHARROW_API int SethWnd(HWND hWnd);
// 1 <= nChNum <= 65535 channels (a WAV file's most), each with a new filter without a design.
// Rates in Hz, each > 0, checked and stored in order: dFsIn (kept, not used by the job),
// dFsFilter (the raised rate the filters are designed for), dFsOut (the output rate, a whole
// number of hertz, as the output's header holds it). dFsFilter must be a whole multiple of
// dFsOut (x1, x2, ...): decimation keeps every n-th frame, and any other ratio would write samples
// at a rate the header does not name. A refusal blocks the job until a later call succeeds;
// rates stored before the refused one stay stored.
SILTHARROW_API int SetChNum(int nChNum, double dFsIn, double dFsFilter, double dFsOut);
// Designs channel nCh's filter for the raised rate. nType: 1 low-pass, 2 high-pass, 3 band-pass,
// 4 band-stop (cut-offs dF1, dF2 in Hz), 5 vertical vibration, 6 horizontal vibration,
// 7 G weighting; every other code, 8 included, goes to the window method as it stands.
// dAtten stop-band attenuation in dB, nOrder even >= 2. An order whose job would need more
// than 4 GiB with the job's channels (about 8.5 segment lengths of doubles per channel, the
// segment being the order rounded up to a power of two, at least 32768) is refused at once;
// so is one for SetConditionBand.
SILTHARROW_API int SetCondition(int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder);
// Designs channel nCh's filter from per-band gains in dB: nKind 1 = 15 octave bands, else 45
// third-octave bands. pdGains must hold that many values; null is refused.
SILTHARROW_API int SetConditionBand(int nCh, int nKind, double dAtten, int nOrder, const double* pdGains, int nMode);
// Zero-phase response of channel nCh's filter at dFreq Hz in dB; -100.0 when refused or
// without a design.
SILTHARROW_API double GetdBAmp(int nCh, double dFreq);
// Asks the running job to stop at its next check; it then ends with WM_FILTER_END -1.
SILTHARROW_API void DoStop();
// FilterJobStatus: 0 idle or running, 1 starting, 2 finished, -1 stopped, -2 failed, -3 start
// refused.
SILTHARROW_API short GethStatus();
// Starts the conversion of szSrcPath into szDstPath. 0 with status -3 when the job is blocked,
// has no window, or szDstPath is a folder. The output appears only when the job has finished, holding exactly the frames
// its header announces: up x frames / down. The job fails (WM_FILTER_END -2, no output) when
// dFsFilter is not a whole multiple of the source's rate, or when the raised signal (up x frames)
// would exceed 2^32 frames, the most a WAV data chunk can count.
SILTHARROW_API int WavFileThreadFIRStart(const char* szSrcPath, const char* szDstPath);

}
