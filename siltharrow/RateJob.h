// The rate-conversion job: the shared worker job with three rates. The source is raised by
// nUp = dFsFilter / source rate (zeros inserted between its frames, the level restored by a
// gain of nUp), filtered at dFsFilter with the channels' filters, and lowered by
// nDown = dFsFilter / dFsOut (every nDown-th frame kept); both must be whole numbers.
//
// Threading: as jobs::WorkerJob. The rates are set up before a start and read by the worker.
#pragma once

#include "jobs/WorkerJob.h"

namespace siltharrow {

class RateJob : public jobs::WorkerJob {
public:
    double m_dFsIn = 0.0;      // Hz; required positive, not used by the conversion
    double m_dFsFilter = 0.0;  // Hz; the raised rate the filters are designed for
    double m_dFsOut = 0.0;     // Hz, a whole number (SetChNum refuses others); the output header's rate

    // The worker body: converts szSrcPath (code page 932) into szDstPath; ends with exactly one
    // WM_FILTER_END. 1 when it finished, 0 otherwise. Never throws.
    int ConvertWavFile(const char* szSrcPath, const char* szDstPath);
};

// The most frames the raised signal (nUp x source frames) may have: 2^32, the most frames any WAV
// data chunk can count (8-bit mono). The loop's work grows with the raised signal, not with the
// output: a 1 Hz file raised to 2^31 - 1 Hz asks for hundreds of millions of segments (days of
// transforms) for a signal no WAV file could hold before decimation. At this limit a job has at
// most 131072 segments of 32768 frames, minutes of work.
constexpr double kMaxRaisedFrames = 4294967296.0;

// A rate a WAV header can hold exactly: a whole number of hertz from 1 to 2^32 - 1.
bool IsWholeHertz(double dRate);
// dRate is a whole multiple (x1, x2, ...) of dOf > 0, both finite.
bool IsWholeMultiple(double dRate, double dOf);

// How a source of `format` and `frames` frames leaves the conversion: nUp, nDown, gain nUp,
// the output rate dFsOut truncated, byte rate nUp x source byte rate / nDown, and
// nUp x frames / nDown frames (integer divisions). false when dFsFilter is not a whole multiple
// of the source rate or of dFsOut (a factor below 1 included), the source rate is 0, the raised
// signal exceeds kMaxRaisedFrames, or a value does not fit its field.
bool PlanConversion(double dFsFilter, double dFsOut, const wavio::WaveFormat& format, std::uint64_t frames,
                    jobs::JobPlan& plan);

// Entry of the detached worker thread; pJob is the RateJob. Runs ConvertWavFile on the job's
// stored paths and returns, which ends the thread.
void RateThreadProc(void* pJob);

} // namespace siltharrow
