// The band-filter job: the shared worker job with the one sampling frequency the filters are
// designed for and the source must have.
//
// Threading: as jobs::WorkerJob. m_dFs is set up before a start and read by the worker.
#pragma once

#include "jobs/WorkerJob.h"

namespace cobrine {

class FilterJob : public jobs::WorkerJob {
public:
    double m_dFs = 0.0;   // Hz; a source must have this rate truncated to an integer

    // The worker body: filters szSrcPath (code page 932) into szDstPath with the job's filters,
    // keeping format, length and time alignment; ends with exactly one WM_FILTER_END. 1 when it
    // finished, 0 otherwise. Never throws.
    int FilterWavFile(const char* szSrcPath, const char* szDstPath);
};

// Entry of the detached worker thread; pJob is the FilterJob. Runs FilterWavFile on the job's
// stored paths and returns, which ends the thread.
void FilterThreadProc(void* pJob);

} // namespace cobrine
