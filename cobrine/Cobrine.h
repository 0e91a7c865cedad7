// libCobrine.so, the band-filter library: one job that filters a WAV file with one FIR filter
// per channel in a worker thread and reports to a window with WM_FILTER_PROGRESS (0x1302) and
// WM_FILTER_END (0x1301). This header is all a caller includes: the exports, and (through
// jobs/JobMessages.h, shared with the other job library) the message ids and status values.
//
// Every function is also exported under its plain name (SethWnd, SetChNum, ...) as the same
// function; only the prefixed names are declared here, because Siltharrow exports the plain names
// too (with another SetChNum) and a program may include both headers.
//
// Results: 1 success, 0 failure, unless stated. Paths are code page 932 strings, copied.
//
// At unload (process exit included) the library stops a running job and waits for its worker
// before freeing the job.
//
// Threading: set up (SethWnd, SetChNum, SetCondition, SetConditionBand) from one thread, then
// start. While the worker runs only DoStop, GethStatus and SethWnd do anything (from any
// thread); the other setup calls and a second start are refused with 0 until WM_FILTER_END has
// been sent. The
// window's thread must keep serving messages while a job runs: both messages are sent
// synchronously.
#pragma once

#include "jobs/JobMessages.h"
#include "platform/win/WinApi.h"

// The library is built with hidden symbols; this marks the exported names.
#define COBRINE_API __attribute__((visibility("default")))

extern "C" {

// Window that receives the job messages; null is stored too. Always stores, also while a job
// runs (its next message goes to the new window). Returns 1.
COBRINE_API int Cobrine_DLL_SethWnd(HWND hWnd);
// 1 <= nChNum <= 65535 channels (a WAV file's most), each with a new filter without a design;
// dFs in Hz > 0. A refusal
// blocks the job until a later call succeeds.
COBRINE_API int Cobrine_DLL_SetChNum(int nChNum, double dFs);
// Designs channel nCh's filter for the job's rate. nType: 1 low-pass, 2 high-pass, 3 band-pass,
// 4 band-stop (cut-offs dF1, dF2 in Hz), 5 vertical vibration, 6 horizontal vibration,
// 7 G weighting, 8 integrator; dAtten stop-band attenuation in dB, nOrder even >= 2. An order
// whose job would need more than 4 GiB with the job's channels (about 8.5 segment lengths of
// doubles per channel, the segment being the order rounded up to a power of two, at least
// 32768) is refused at once; so is one for SetConditionBand.
COBRINE_API int Cobrine_DLL_SetCondition(int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder);
// Designs channel nCh's filter from per-band gains in dB: nKind 1 = 15 octave bands, else 45
// third-octave bands. pdGains must hold that many values; null is refused.
COBRINE_API int Cobrine_DLL_SetConditionBand(int nCh, int nKind, double dAtten, int nOrder, const double* pdGains,
                                 int nMode);
// Response of channel nCh's filter at dFreq Hz in dB; -100.0 when refused or without a design.
COBRINE_API double Cobrine_DLL_GetdBAmp(int nCh, double dFreq);
// Asks the running job to stop at its next check; it then ends with WM_FILTER_END -1.
COBRINE_API void Cobrine_DLL_DoStop();
// FilterJobStatus: 0 idle or running, 1 starting, 2 finished, -1 stopped, -2 failed, -3 start
// refused.
COBRINE_API short Cobrine_DLL_GethStatus();
// Starts the worker on szSrcPath writing szDstPath. 0 with status -3 when the job is blocked, has
// no window, or szDstPath is a folder. The output appears only when the job has finished; until
// then it is written under a short work name of its own in the same folder. A source whose data
// chunk is empty fails (-2) without a progress message.
COBRINE_API int Cobrine_DLL_WavFileThreadFIRStart(const char* szSrcPath, const char* szDstPath);
// Header check of a WAV file; stores channels and rate on success.
COBRINE_API int Cobrine_DLL_CheckFile(const char* szPath, int* pnChannels, int* pnSampleRate);

}
