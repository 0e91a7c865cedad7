// The exports of libCobrine.so. Each is defined once under its plain name; the Cobrine_DLL_
// name is an ELF alias of the same code, so the two can never drift apart.
#include "cobrine/Cobrine.h"

#include "cobrine/FilterJob.h"
#include "jobs/LibraryExports.h"
#include "wavio/WaveHeader.h"

namespace {

// The library's one job, alive from load to unload (and stopped before it is freed).
jobs::LibraryJob<cobrine::FilterJob> g_job;

using jobs::Guarded;

} // namespace

extern "C" {

COBRINE_API int SethWnd(HWND hWnd)
{
    return Guarded(0, [&] { return g_job->SethWnd(hWnd); });
}

COBRINE_API int SetChNum(int nChNum, double dFs)
{
    return Guarded(0, [&] {
        if (g_job->IsWorkerActive())
            return 0;
        if (!(dFs > 0.0)) {
            g_job->SetSetupError();
            return 0;
        }
        g_job->m_dFs = dFs;
        return g_job->ResetFilters(nChNum);
    });
}

COBRINE_API int SetCondition(int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder)
{
    return Guarded(0, [&] {
        return jobs::DesignByKind(*g_job, g_job->m_dFs, nCh, nType, dF1, dF2, dAtten, nOrder, jobs::Code8::Integrator);
    });
}

COBRINE_API int SetConditionBand(int nCh, int nKind, double dAtten, int nOrder, const double* pdGains, int nMode)
{
    return Guarded(0, [&] {
        return jobs::DesignBandsByKind(*g_job, g_job->m_dFs, nCh, nKind, dAtten, nOrder, pdGains, nMode);
    });
}

COBRINE_API double GetdBAmp(int nCh, double dFreq)
{
    return Guarded(-100.0, [&] { return jobs::ResponseOf(*g_job, nCh, dFreq, jobs::ResponseForm::Complex); });
}

COBRINE_API void DoStop()
{
    g_job->DoStop();
}

COBRINE_API short GethStatus()
{
    return g_job->GethStatus();
}

COBRINE_API int WavFileThreadFIRStart(const char* szSrcPath, const char* szDstPath)
{
    return Guarded(0, [&] { return g_job->StartWorker(szSrcPath, szDstPath, cobrine::FilterThreadProc); });
}

COBRINE_API int CheckFile(const char* szPath, int* pnChannels, int* pnSampleRate)
{
    return Guarded(0, [&] { return wavio::CheckFileAtPath(szPath, pnChannels, pnSampleRate); });
}

#define COBRINE_ALIAS(name) __attribute__((alias(#name)))

COBRINE_API int Cobrine_DLL_SethWnd(HWND) COBRINE_ALIAS(SethWnd);
COBRINE_API int Cobrine_DLL_SetChNum(int, double) COBRINE_ALIAS(SetChNum);
COBRINE_API int Cobrine_DLL_SetCondition(int, int, double, double, double, int) COBRINE_ALIAS(SetCondition);
COBRINE_API int Cobrine_DLL_SetConditionBand(int, int, double, int, const double*, int) COBRINE_ALIAS(SetConditionBand);
COBRINE_API double Cobrine_DLL_GetdBAmp(int, double) COBRINE_ALIAS(GetdBAmp);
COBRINE_API void Cobrine_DLL_DoStop() COBRINE_ALIAS(DoStop);
COBRINE_API short Cobrine_DLL_GethStatus() COBRINE_ALIAS(GethStatus);
COBRINE_API int Cobrine_DLL_WavFileThreadFIRStart(const char*, const char*) COBRINE_ALIAS(WavFileThreadFIRStart);
COBRINE_API int Cobrine_DLL_CheckFile(const char*, int*, int*) COBRINE_ALIAS(CheckFile);

} // extern "C"
