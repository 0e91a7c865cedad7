#include "jobs/LibraryExports.h"

#include <algorithm>

namespace jobs {

namespace {

// Setup calls are refused while the worker runs: it reads the filter array without a lock, so
// replacing or redesigning a filter under it would free memory it is convolving with.
FirFilter* FilterForSetup(WorkerJob& job, int nCh)
{
    return job.IsWorkerActive() ? nullptr : job.FilterAt(nCh);
}

// The job's longest order once this channel has nOrder.
int LongestOrderWith(const WorkerJob& job, int nCh, int nOrder)
{
    int longest = nOrder;
    for (int j = 0; j < job.m_nChNum; ++j)
        if (j != nCh)
            longest = std::max(longest, job.m_pFilters[static_cast<std::size_t>(j)].m_nOrder);
    return longest;
}

} // namespace

int DesignByKind(WorkerJob& job, double dFs, int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder,
                 Code8 code8)
{
    FirFilter* filter = FilterForSetup(job, nCh);
    if (!filter || !FitsJobMemory(LongestOrderWith(job, nCh, nOrder), job.m_nChNum))
        return 0;
    switch (nType) {
    case VerticalVibration:
        return filter->DesignVerticalVibration(dFs, dAtten, nOrder);
    case HorizontalVibration:
        return filter->DesignHorizontalVibration(dFs, dAtten, nOrder);
    case GWeighting:
        return filter->DesignGWeighting(dFs, dAtten, nOrder);
    case Integrator:
        if (code8 == Code8::Integrator)
            return filter->DesignIntegrator(dFs, dAtten, nOrder);
        [[fallthrough]];
    default:
        return filter->DesignWindowed(nType, dFs, dF1, dF2, dAtten, nOrder);
    }
}

int DesignBandsByKind(WorkerJob& job, double dFs, int nCh, int nKind, double dAtten, int nOrder,
                      const double* pdGains, int nMode)
{
    FirFilter* filter = FilterForSetup(job, nCh);
    if (!filter || !pdGains || !FitsJobMemory(LongestOrderWith(job, nCh, nOrder), job.m_nChNum))
        return 0;
    if (nKind == 1)
        return filter->DesignOctaveBands(dFs, dAtten, nOrder, pdGains, nMode);
    return filter->DesignThirdOctaveBands(dFs, dAtten, nOrder, pdGains, nMode);
}

double ResponseOf(const WorkerJob& job, int nCh, double dFreq, ResponseForm form)
{
    const FirFilter* filter = job.FilterAt(nCh);
    if (!filter)
        return -100.0;
    return form == ResponseForm::ZeroPhase ? filter->ResponseDbZeroPhase(dFreq) : filter->ResponseDb(dFreq);
}

} // namespace jobs
