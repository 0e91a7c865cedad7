#include "cobrine/FilterJob.h"

namespace cobrine {

int FilterJob::FilterWavFile(const char* szSrcPath, const char* szDstPath)
{
    jobs::JobRules rules;
    rules.maxChannels = 1000;
    rules.requiredRateHz = m_dFs;
    rules.planner = jobs::KeepSourcePlan;
    return jobs::RunSegmentJob(*this, szSrcPath, szDstPath, rules);
}

void FilterThreadProc(void* pJob)
{
    auto* job = static_cast<FilterJob*>(pJob);
    job->FilterWavFile(job->m_strSrcPath.c_str(), job->m_strDstPath.c_str());
}

} // namespace cobrine
