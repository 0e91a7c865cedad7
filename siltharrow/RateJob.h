// The rate-conversion job: the shared worker job with three rates. The source is raised by
// nUp = dFsFilter / source rate (zeros inserted between its frames, the level restored by a
// gain of nUp), filtered at dFsFilter with the channels' filters, and lowered by
// nDown = dFsFilter / dFsOut (every nDown-th frame kept); both factors truncated.
//
// Threading: as jobs::WorkerJob. The rates are set up before a start and read by the worker.
#pragma once

#include "jobs/WorkerJob.h"

namespace siltharrow {

class RateJob : public jobs::WorkerJob {
public:
    double m_dFsIn = 0.0;      // Hz; required positive, not used by the conversion
    double m_dFsFilter = 0.0;  // Hz; the raised rate the filters are designed for
    double m_dFsOut = 0.0;     // Hz; written to the output header, truncated

    // The worker body: converts szSrcPath (code page 932) into szDstPath; ends with exactly one
    // WM_FILTER_END. 1 when it finished, 0 otherwise. Never throws.
    int ConvertWavFile(const char* szSrcPath, const char* szDstPath);
};

// How a source of `format` and `frames` frames leaves the conversion: nUp, nDown, gain nUp,
// the output rate dFsOut truncated, byte rate nUp x source byte rate / nDown, and
// nUp x frames / nDown frames (integer divisions). false when a factor is below 1 (a source
// rate or output rate above dFsFilter), the source rate is 0, or a value does not fit its field.
bool PlanConversion(double dFsFilter, double dFsOut, const wavio::WaveFormat& format, std::uint64_t frames,
                    jobs::JobPlan& plan);

// Entry of the detached worker thread; pJob is the RateJob. Runs ConvertWavFile on the job's
// stored paths and returns, which ends the thread.
void RateThreadProc(void* pJob);

} // namespace siltharrow
