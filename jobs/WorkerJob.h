// The job machinery both libraries share: the one job object each library holds, its two window
// messages, and the segment loop that filters a WAV file by overlap-add.
//
// A library defines its job by deriving from WorkerJob (adding its rates) and runs its worker by
// calling RunSegmentJob with a JobPlanner: the planner looks at the source's format once the data
// chunk is found and says how the output differs from the source (rate, byte rate, frame count,
// up-sampling factor, decimation factor, gain). The band filter keeps everything as it is; the
// rate conversion inserts nUp - 1 zeros after every source frame, scales by nUp and keeps every
// nDown-th frame. Both run the very same loop.
//
// Threading: one worker thread per job. Before a start and after WM_FILTER_END the caller's
// thread owns the job (channel count, filters, window, paths). While the worker runs the caller
// may only call DoStop and GethStatus (any thread); IsWorkerActive() says whether it runs, and
// the libraries refuse setup calls meanwhile rather than free filters under a running worker.
// m_sStatus, m_sStop and m_hWnd are atomics because the worker and the caller touch them without
// a lock. Messages are sent with SendMessageA, so the window's thread must keep serving messages
// while a job runs and must never block waiting for the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dsp/FirFilter.h"
#include "jobs/JobMessages.h"
#include "platform/win/WinApi.h"
#include "wavio/WaveHeader.h"

namespace jobs {

// The messages and status values of the public headers (jobs/JobMessages.h), under the names
// the job machinery uses.
using ::WM_FILTER_END;
using ::WM_FILTER_PROGRESS;
enum JobStatus : std::int16_t {
    kStatusIdle = FILTER_STATUS_IDLE,
    kStatusStarting = FILTER_STATUS_STARTING,
    kStatusFinished = FILTER_STATUS_FINISHED,
    kStatusStopped = FILTER_STATUS_STOPPED,
    kStatusFailed = FILTER_STATUS_FAILED,
    kStatusRefused = FILTER_STATUS_REFUSED,
};

class WorkerJob {
public:
    WorkerJob() = default;
    virtual ~WorkerJob() = default;
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;

    // Stores the window (null too), also while a job runs: the worker reads it before each
    // message. Returns 1.
    int SethWnd(HWND hWnd);

    // The part of SetChNum after the rates: drops the filter array, refuses nChNum < 1 and
    // nChNum > kMaxJobChannels, makes
    // nChNum filters without a design, clears the setup error. Any refusal (including out of
    // memory) sets the setup error and returns 0. Returns 0 without touching anything while a
    // worker runs.
    int ResetFilters(int nChNum);
    // Marks the job blocked, as a refused SetChNum does.
    void SetSetupError() { m_bSetupError = 1; }

    // Channel nCh's filter for a design or a query; null when the job is blocked or nCh is not
    // in 0..m_nChNum-1.
    FirFilter* FilterAt(int nCh);
    const FirFilter* FilterAt(int nCh) const;

    void DoStop() { m_sStop.store(1); }
    std::int16_t GethStatus() const { return m_sStatus.load(); }
    bool IsWorkerActive() const { return m_bWorkerActive.load(); }

    // WavFileThreadFIRStart: refuses (status -3, result 0) when the job is blocked, has no
    // window, or szDstPath names an existing folder; copies the paths (null = empty), clears the stop flag, sets status 1 and starts
    // threadProc(this) as a detached thread. Returns 1 once the thread exists, 0 when it could
    // not be made (status stays 1, no message follows). Returns 0 and changes nothing while a
    // previous worker is still active.
    int StartWorker(const char* szSrcPath, const char* szDstPath, void (*threadProc)(void*));

    // Ends a job: the status becomes nResult, or -1 when a stop was requested, and the window
    // gets WM_FILTER_END with that value. Returns 1 when nResult was reported, 0 when the stop
    // turned it into -1 or there is no window. The status is set even without a window, so
    // GethStatus always tells how the last job ended. Called once per job, as its last act.
    int SendEndMessage(std::int16_t nResult);
    // WM_FILTER_PROGRESS (nSegment, nSegments). Returns 0 when there is no window, else 1.
    int SendProgressMessage(int nSegment, int nSegments);

    bool StopRequested() const { return m_sStop.load() == 1; }

    // Unloading the library: drops the window (no more messages), asks a running worker to stop
    // and waits up to `timeout` for every worker thread to have left the job. true when none is
    // left, so the job may be freed; false when one still runs (it is then left alone).
    bool StopAndWait(std::chrono::milliseconds timeout);

    int m_nChNum = 0;                         // channels = filters; 0 until ResetFilters succeeds
    std::unique_ptr<FirFilter[]> m_pFilters;  // one per channel; null until ResetFilters succeeds
    int m_bSetupError = 0;                    // 1 after a refused channel setup: job blocked
    std::atomic<std::int16_t> m_sStatus{0};
    std::atomic<std::int16_t> m_sStop{0};     // 1 = stop requested
    std::atomic<HWND> m_hWnd{nullptr};
    std::string m_strSrcPath;                 // code page 932, as the caller gave it
    std::string m_strDstPath;

private:
    // Set by StartWorker, cleared right before WM_FILTER_END is sent (everything is freed and
    // closed by then), so the end message's handler may already set up and start the next job.
    std::atomic<bool> m_bWorkerActive{false};

    // The worker threads that have not yet returned (a new job may start from the previous
    // one's end message, before that thread has returned): StopAndWait waits for 0.
    static void ThreadMain(void* pJob);
    void ThreadEnded();
    void (*m_threadProc)(void*) = nullptr;
    std::mutex m_threadMutex;
    std::condition_variable m_threadEnded;
    int m_nThreads = 0;
};

// How the output of a job differs from its source. Filled by the library's planner.
struct JobPlan {
    std::uint32_t sampleRate = 0;  // Hz, written to the output header
    std::uint32_t byteRate = 0;    // written to the output header as it stands
    std::uint64_t outFrames = 0;   // frames the header announces; the loop writes exactly these
                                   // when the signal has that many, never more
    int nUp = 1;                   // zero-insertion factor (>= 1): source frame k of a segment
                                   // sits at phase + k x nUp in a zeroed block; segments count
                                   // raised-rate frames; the phase runs across segments
    int nDown = 1;                 // decimation (>= 1): of the writable frames (overall queue
                                   // index nDelay .. nDelay + nUp x frames - 1) the first and then
                                   // every nDown-th is written; the count runs across segments
    double dGain = 1.0;            // applied to every value taken from a queue before conversion
};

// Called once the data chunk is found, before the output file is created. Returns false to fail
// the job (no output file is made). `frames` is data size / block align.
using JobPlanner = std::function<bool(const wavio::WaveFormat& format, std::uint64_t frames, JobPlan& plan)>;

// The plan that keeps the source's rate, byte rate and length (the band-filter job).
bool KeepSourcePlan(const wavio::WaveFormat& format, std::uint64_t frames, JobPlan& plan);

// What the header walk demands of the source beyond an accepted format. RunSegmentJob fills
// requiredChannels with job.m_nChNum itself.
struct JobRules {
    int maxChannels = 1000;                 // 1000 band filter, 100 rate conversion
    std::optional<double> requiredRateHz;   // compared after truncation; nullopt = any rate
    JobPlanner planner = KeepSourcePlan;
};

// The worker body: status 0, stop cleared; per-channel queues delayed to the longest filter;
// header walk (stop checked before each chunk); output created and its header written; segments
// of SegmentLength frames with one WM_FILTER_PROGRESS each, both halves of a segment convolved
// through one complex FFT and overlap-added per filtered channel, delay removed through
// the queues, stop checked before the first and after each segment but the last; a flush of the
// tails; then exactly one WM_FILTER_END (2, or -1/-2). Every buffer is allocated before the
// segment loop.
//
// The output is written beside szDstPath under a temporary name and renamed over szDstPath only
// when it is complete, so a stopped or failed job leaves no output (and an older file of that
// name untouched) instead of a truncated file whose header announces the full length.
//
// Never throws. Returns 1 when the job finished (even if a late stop turned the report into -1),
// else 0. Call it from the worker thread as the thread's last act: the job may be restarted as
// soon as WM_FILTER_END has been sent.
int RunSegmentJob(WorkerJob& job, const char* szSrcPath, const char* szDstPath, const JobRules& rules);

// The transform length for the longest filter order: the smallest power of two, at least
// 32768, that holds twice the order, so that a segment half of length - order samples is never
// shorter than the impulse response. 0 when that exceeds what the loop can hold (2^30).
std::int64_t TransformLength(int nMaxOrder);
// Segment length in frames: two halves of TransformLength - nMaxOrder frames, which go through
// one complex transform together (each half's convolution fills the transform exactly). 0 when
// TransformLength is 0.
std::int64_t SegmentLength(int nMaxOrder);

// The most channels a job may have: what a WAV file's 16-bit channel field can name.
inline constexpr int kMaxJobChannels = 65535;
// The memory a job may use, in bytes. A design whose job would need more is refused when it is
// set up, on the caller's thread and at once, instead of designing for minutes and then failing
// (or swapping the machine to a halt) in the worker.
inline constexpr std::uint64_t kJobMemoryBytes = std::uint64_t{4} << 30;
// True when a job of nChannels channels whose longest filter has nMaxOrder fits kJobMemoryBytes:
// per channel the taps and their half (1.5 x order), the block (2t), the taps' transform (2t),
// the tail (order) and the delay queue (at most 65536 + order) doubles,
// t = TransformLength(nMaxOrder).
bool FitsJobMemory(int nMaxOrder, int nChannels);

} // namespace jobs
