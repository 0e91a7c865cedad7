#include "program/engine/Main.h"

#include "platform/sys/Sys.h"
#include "wavio/FloatWaveFile.h"

BOOL CMain::WriteFloatWave(const CString& strPath, int nSampleRate, std::size_t nSampleCount, const float* pSamples)
{
    // The cache takes any file under a cache name for a finished one, so the writer puts a file
    // there only once it is complete. An empty file is no noise to cache.
    if (!pSamples || nSampleCount == 0 || strPath.IsEmpty())
        return FALSE;
    const auto result = wavio::WriteMonoFloatWave(sys::WideToUtf8(strPath.Str()), static_cast<std::uint32_t>(nSampleRate),
                                                  pSamples, nSampleCount);
    return result == wavio::FloatWaveResult::Ok ? TRUE : FALSE;
}
