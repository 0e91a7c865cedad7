// The road from a selection to a noise file, as the program's Play command takes it: serve the
// level file from the cache, else derive it from the cached 0 dB file, else band-filter the source
// noise with the band-filter library, normalise the result into the 0 dB file and derive the level
// file from that file read back from disk. Every failure is reported with the program's own
// message box (the engine's, or the Play command's with its stage title) and ends the road.
//
// Threading: UI thread only (the engine and the message loop). The band-filter library's worker
// talks to a message window of this thread, which the road serves while the job runs.
#pragma once

#include "Main.h"

#include <atomic>
#include <functional>

namespace tools {

// Progress of the band-filter job: segment about to run (from 1) and the number of segments.
using FilterProgress = std::function<void(int segment, int segments)>;

// Runs one band-filter job of the selection in `main` on its source noise into Temp/Temp.wav, and
// returns the job's result as the program's band-filter dialog does: > 0 finished, -1 stopped,
// -10 .. -14 refused at set-up, another negative value failed, 0 no result. A stopped or failed
// job's work file is deleted. A `stop` that becomes true asks the job to stop.
int RunBandFilter(CMain& main, const FilterProgress& progress, const std::atomic<bool>& stop);

enum class RoadEnd { FromCache, Derived, Filtered, Cancelled, Failed };

// Makes (or finds) the file of main's selection and level; on success levelPath is its full path.
RoadEnd GenerateSelection(CMain& main, CString& levelPath, const FilterProgress& progress,
                          const std::atomic<bool>& stop);

} // namespace tools
