// The exports of libSiltharrow.so.
#include "siltharrow/Siltharrow.h"

#include "siltharrow/RateJob.h"
#include "siltharrow/WaveReader.h"
#include "platform/sys/Sys.h"
#include "wavio/WaveHeader.h"

#include <memory>

namespace {

// The library's one job, alive from load to unload.
siltharrow::RateJob g_job;

// No exception may cross an export: everything an export does runs inside this.
template <class Result, class Fn>
Result Guarded(Result onFailure, Fn&& fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return onFailure;
    }
}

// Setup calls are refused while the worker runs: it reads the filter array without a lock, so
// replacing or redesigning a filter under it would free memory it is convolving with.
bool SetupAllowed()
{
    return !g_job.IsWorkerActive();
}

// Stores a rate after the positive check; a refusal blocks the job.
bool StoreRate(double dFs, double& field)
{
    if (!(dFs > 0.0)) {
        g_job.SetSetupError();
        return false;
    }
    field = dFs;
    return true;
}

int WalkWaveAt(const char* szPath, const siltharrow::WaveReadOutputs& outputs, void* pBuffer)
{
    if (!szPath)
        return 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(sys::OpenFileCp932(szPath, "rb"), &std::fclose);
    if (!file)
        return 0;
    return siltharrow::WalkWave(file.get(), outputs, pBuffer);
}

} // namespace

extern "C" {

SILTHARROW_API int CheckWaveFile2(const char* szPath, int* pnChannels, int* pnSampleRate, int* pnBits,
                                  int* pnFormatTag, int* pnFrames)
{
    return Guarded(0, [&] {
        return WalkWaveAt(szPath, {pnChannels, pnSampleRate, pnBits, pnFormatTag, pnFrames}, nullptr);
    });
}

SILTHARROW_API int GetWaveFileData(const char* szPath, void* pBuffer)
{
    return Guarded(0, [&] { return pBuffer ? WalkWaveAt(szPath, {}, pBuffer) : 0; });
}

SILTHARROW_API int CheckFile(const char* szPath, int* pnChannels, int* pnSampleRate)
{
    return Guarded(0, [&] { return wavio::CheckFileAtPath(szPath, pnChannels, pnSampleRate); });
}

SILTHARROW_API int SethWnd(HWND hWnd)
{
    return Guarded(0, [&] { return g_job.SethWnd(hWnd); });
}

SILTHARROW_API int SetChNum(int nChNum, double dFsIn, double dFsFilter, double dFsOut)
{
    return Guarded(0, [&] {
        if (!SetupAllowed())
            return 0;
        if (!StoreRate(dFsIn, g_job.m_dFsIn) || !StoreRate(dFsFilter, g_job.m_dFsFilter) ||
            !StoreRate(dFsOut, g_job.m_dFsOut))
            return 0;
        return g_job.ResetFilters(nChNum);
    });
}

SILTHARROW_API int SetCondition(int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder)
{
    return Guarded(0, [&] {
        FirFilter* filter = SetupAllowed() ? g_job.FilterAt(nCh) : nullptr;
        if (!filter)
            return 0;
        const double dFs = g_job.m_dFsFilter;
        // This library has no integrating design: code 8 is an ordinary window-method code.
        switch (nType) {
        case VerticalVibration:
            return filter->DesignVerticalVibration(dFs, dAtten, nOrder);
        case HorizontalVibration:
            return filter->DesignHorizontalVibration(dFs, dAtten, nOrder);
        case GWeighting:
            return filter->DesignGWeighting(dFs, dAtten, nOrder);
        default:
            return filter->DesignWindowed(nType, dFs, dF1, dF2, dAtten, nOrder);
        }
    });
}

SILTHARROW_API int SetConditionBand(int nCh, int nKind, double dAtten, int nOrder, const double* pdGains, int nMode)
{
    return Guarded(0, [&] {
        FirFilter* filter = SetupAllowed() ? g_job.FilterAt(nCh) : nullptr;
        if (!filter || !pdGains)
            return 0;
        if (nKind == 1)
            return filter->DesignOctaveBands(g_job.m_dFsFilter, dAtten, nOrder, pdGains, nMode);
        return filter->DesignThirdOctaveBands(g_job.m_dFsFilter, dAtten, nOrder, pdGains, nMode);
    });
}

SILTHARROW_API double GetdBAmp(int nCh, double dFreq)
{
    return Guarded(-100.0, [&] {
        const FirFilter* filter = g_job.FilterAt(nCh);
        return filter ? filter->ResponseDbZeroPhase(dFreq) : -100.0;
    });
}

SILTHARROW_API void DoStop()
{
    g_job.DoStop();
}

SILTHARROW_API short GethStatus()
{
    return g_job.GethStatus();
}

SILTHARROW_API int WavFileThreadFIRStart(const char* szSrcPath, const char* szDstPath)
{
    return Guarded(0, [&] { return g_job.StartWorker(szSrcPath, szDstPath, siltharrow::RateThreadProc); });
}

} // extern "C"
