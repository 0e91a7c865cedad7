// The five exports of libCobrine.so that the band-filter dialog calls, bound when the program is
// loaded, and the two messages its worker sends to the registered window.
//
// Results: 1 success, 0 refusal. Paths are code page 932 strings (ToMultiByte); the library
// copies them.
//
// Threading: the set-up calls and the start are made on the UI thread before the worker runs;
// Cobrine_DLL_DoStop may be called at any time. The worker sends both messages synchronously, so
// the window's thread must keep serving messages until WM_FILTER_END.
#pragma once

#include "win/WinApi.h"

// wParam 0; lParam the job's result: 2 finished, -1 stopped, -2 failed.
constexpr UINT WM_FILTER_END = 0x1301;
// wParam the segment about to be processed, from 1; lParam the number of segments.
constexpr UINT WM_FILTER_PROGRESS = 0x1302;

extern "C" {
// Window that receives the job messages.
int Cobrine_DLL_SethWnd(HWND hWnd);
// nChNum channels at dFs Hz, each with a filter without a design.
int Cobrine_DLL_SetChNum(int nChNum, double dFs);
// Designs channel nCh's filter: nType 3 is band-pass from dF1 to dF2 Hz; dAtten stop-band
// attenuation in dB; nOrder even, >= 2.
int Cobrine_DLL_SetCondition(int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder);
// Starts the worker filtering szSrcPath into szDstPath; 0 when the job is not set up or has no
// window.
int Cobrine_DLL_WavFileThreadFIRStart(const char* szSrcPath, const char* szDstPath);
// Asks the running job to stop; it answers with WM_FILTER_END -1.
void Cobrine_DLL_DoStop();
}
