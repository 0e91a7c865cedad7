#include "siltharrow/RateJob.h"

#include <cmath>
#include <limits>

namespace siltharrow {

bool IsWholeHertz(double dRate)
{
    return dRate >= 1.0 && dRate <= std::numeric_limits<std::uint32_t>::max() && std::trunc(dRate) == dRate;
}

bool IsWholeMultiple(double dRate, double dOf)
{
    return dOf > 0.0 && dRate >= dOf && std::isfinite(dRate) && std::fmod(dRate, dOf) == 0.0;
}

bool PlanConversion(double dFsFilter, double dFsOut, const wavio::WaveFormat& format, std::uint64_t frames,
                    jobs::JobPlan& plan)
{
    if (format.sampleRate == 0 || !(dFsOut > 0.0))
        return false;
    // Both factors are whole numbers or the output's samples are not at the rate its header
    // names (96000 to 44100 would keep every second frame and call 48 kHz 44.1 kHz).
    if (!IsWholeMultiple(dFsFilter, format.sampleRate) || !IsWholeMultiple(dFsFilter, dFsOut))
        return false;
    const double up = std::trunc(dFsFilter / format.sampleRate);
    const double down = std::trunc(dFsFilter / dFsOut);
    constexpr double kIntMax = std::numeric_limits<int>::max();
    if (!(up >= 1.0 && up <= kIntMax && down >= 1.0 && down <= kIntMax))
        return false;
    if (up * static_cast<double>(frames) > kMaxRaisedFrames)
        return false;
    const double rate = std::trunc(dFsOut);
    if (rate > std::numeric_limits<std::uint32_t>::max())
        return false;

    jobs::JobPlan p;
    p.nUp = static_cast<int>(up);
    p.nDown = static_cast<int>(down);
    const auto nUp = static_cast<std::uint64_t>(p.nUp);
    const auto nDown = static_cast<std::uint64_t>(p.nDown);
    // frames < 2^32 and nUp < 2^31: the products below stay inside 64 bits.
    const std::uint64_t byteRate = nUp * format.byteRate / nDown;
    if (byteRate > std::numeric_limits<std::uint32_t>::max())
        return false;
    p.sampleRate = static_cast<std::uint32_t>(rate);
    p.byteRate = static_cast<std::uint32_t>(byteRate);
    // The header's count; the loop writes exactly these frames, not the one more that keeping
    // "the first of every run of nDown" would give when nUp x frames is not a multiple of nDown.
    p.outFrames = nUp * frames / nDown;
    p.dGain = static_cast<double>(p.nUp);
    plan = p;
    return true;
}

int RateJob::ConvertWavFile(const char* szSrcPath, const char* szDstPath)
{
    jobs::JobRules rules;
    rules.maxChannels = 100;
    rules.requiredRateHz.reset();   // any source rate; it only sets nUp
    const double dFsFilter = m_dFsFilter;
    const double dFsOut = m_dFsOut;
    rules.planner = [dFsFilter, dFsOut](const wavio::WaveFormat& format, std::uint64_t frames, jobs::JobPlan& plan) {
        return PlanConversion(dFsFilter, dFsOut, format, frames, plan);
    };
    return jobs::RunSegmentJob(*this, szSrcPath, szDstPath, rules);
}

void RateThreadProc(void* pJob)
{
    auto* job = static_cast<RateJob*>(pJob);
    job->ConvertWavFile(job->m_strSrcPath.c_str(), job->m_strDstPath.c_str());
}

} // namespace siltharrow
