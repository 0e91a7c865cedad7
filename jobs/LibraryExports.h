// The parts the exports of both job libraries share: the guard around every export, the one job
// a library holds from load to unload, and the set-up calls (design by kind, band design,
// response) with the libraries' one real difference as a parameter.
//
// Threading: as jobs::WorkerJob. The set-up helpers refuse while a worker runs.
#pragma once

#include <chrono>

#include "jobs/WorkerJob.h"

namespace jobs {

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

// How long unloading a library waits for a running worker to stop: it stops at its next segment
// boundary, milliseconds on any sane job. A worker that is stuck (its window's thread is the one
// unloading, and not serving messages) is left running rather than hang the process.
constexpr std::chrono::milliseconds kUnloadWait{10000};

// The library's one job, made at load. At unload (process exit or the last dlclose) the job is
// freed only after its worker has stopped and its thread has left the job: a process that exits
// while a job runs would otherwise free the job under the worker. A worker that does not end in
// time keeps its job (a leak at exit instead of a use after free).
template <class Job>
class LibraryJob {
public:
    LibraryJob() : m_job(new Job) {}
    ~LibraryJob()
    {
        if (m_job->StopAndWait(kUnloadWait))
            delete m_job;
    }
    LibraryJob(const LibraryJob&) = delete;
    LibraryJob& operator=(const LibraryJob&) = delete;

    Job& operator*() const { return *m_job; }
    Job* operator->() const { return m_job; }

private:
    Job* m_job;
};

// What design code 8 means in a library: Cobrine's integrator, or (Siltharrow) an ordinary
// window-method code like every other unknown code.
enum class Code8 { Integrator, WindowMethod };
// Which response GetdBAmp reports: the complex sum over all taps (Cobrine), or the zero-phase
// cosine series of the centre and right half (Siltharrow).
enum class ResponseForm { Complex, ZeroPhase };

// SetCondition: designs channel nCh's filter at dFs by kind (1-4 window method, 5 vertical
// vibration, 6 horizontal vibration, 7 G weighting, 8 per `code8`, others window method).
// 0 while a worker runs, for a blocked job or a channel out of range, or a refused design.
int DesignByKind(WorkerJob& job, double dFs, int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder,
                 Code8 code8);
// SetConditionBand: nKind 1 = octave bands, else third-octave bands; null gains refused.
int DesignBandsByKind(WorkerJob& job, double dFs, int nCh, int nKind, double dAtten, int nOrder,
                      const double* pdGains, int nMode);
// GetdBAmp: -100.0 for a blocked job, a channel out of range or no design.
double ResponseOf(const WorkerJob& job, int nCh, double dFreq, ResponseForm form);

} // namespace jobs
