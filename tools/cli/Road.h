// The command line's runner of the engine's generation road (engine/Generation.h): it runs the
// band-filter job under a message window of this thread and reports the segments as they start.
//
// Threading: UI thread only (the engine and the message loop). The band-filter library's worker
// talks to a message window of this thread, which the runner serves while the job runs.
#pragma once

#include "program/engine/Generation.h"

#include <atomic>
#include <functional>

namespace tools {

// Progress of the band-filter job: segment about to run (from 1) and the number of segments.
using FilterProgress = std::function<void(int segment, int segments)>;

class ConsoleFilterRunner : public generation::FilterRunner {
public:
    // A `stop` that becomes true ends a wait for the turn, or asks the running job to stop, within
    // a tenth of a second.
    ConsoleFilterRunner(FilterProgress progress, const std::atomic<bool>& stop);
    generation::JobEnd RunFilter(generation::FilterJob& job) override;

private:
    FilterProgress m_progress;
    const std::atomic<bool>& m_stop;
};

} // namespace tools
