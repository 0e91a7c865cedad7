// The one road from a selection to a noise file, shared by the window's Play command and the
// command line: serve the file from the cache, else derive the level from the cached 0 dB file,
// else band-filter the source noise with libCobrine.so, normalise the result into the 0 dB file
// and derive the level file from that file read back from disk. Every failure is reported with
// the program's own message box and ends the road.
//
// A front end describes what to make in a Request (OctaveRequest fills one from the engine's
// octave selection) and supplies a FilterRunner: the part that runs the band-filter job under its
// own message loop and shows its progress. The road and the FilterJob it hands to the runner
// hold every fixed part of the recipe (filter kind and attenuation, filter length, work names).
//
// Processes that share a program folder take turns at band filtering: a FilterJob takes an
// exclusive lock on the folder's lock file before its job starts and keeps it until the 0 dB file
// is in the cache. Each job writes its own work file in Temp/ (named after the process and the
// file it makes), and a process that takes the turn removes the work files that processes before
// it left behind (they were killed: work files exist only while their owner holds the turn).
//
// Threading: UI thread, except FilterJob::WaitForTurn (any one thread at a time).
#pragma once

#include "program/engine/Main.h"
#include "platform/sys/FileLock.h"
#include "platform/win/WinApi.h"

#include <atomic>

namespace generation {

// What a runner shows while another process in the same folder has the turn.
// The Japanese original: a front end shows it through i18n::Tr.
inline constexpr const wchar_t* kWaitingText = L"このフォルダーで別の生成が終わるのを待っています…";

// One noise file to make: a band of a source noise, cached at 0 dB and at a level.
struct Request {
    CString sourcePath;     // source noise, full path
    double sampleRate = 0;  // Hz: the source's, and so the job's and every cached file's
    double lowHz = 0;       // band-pass cut-offs
    double highHz = 0;
    CString basePath;       // the 0 dB cache file, full path
    CString levelPath;      // the file served: the level file, or basePath at 0 dB
    int levelDb = 0;
    CString workPath;       // the job's output in Temp/, this process's and this request's own
    CString lockPath;       // the program folder's lock file
};

// The request of the engine's octave selection (m_nSource, m_nBand, m_nLevelDb) in its folders.
Request OctaveRequest(const CMain& main);
// The request of any band of main's source noise at m_nLevelDb in main's folders: cut-offs
// lowHz .. highHz (Hz), cached as baseName at 0 dB and levelName at the level (names without a
// folder; the same name at 0 dB). The command line's third-octave bands come this way.
Request BandRequest(const CMain& main, double lowHz, double highHz, const CString& baseName,
                    const CString& levelName);

// A cached file fit to be served: a regular file (never a FIFO or device, which could block or
// lie) that passes the wave check as mono 32-bit float with samples, at sampleRate.
bool IsServable(const CString& path, double sampleRate);

// The band filter: libCobrine.so's Kaiser window band-pass with this stop band, in dB.
inline constexpr double kStopBandAttenuationDb = 80.0;

// The band-filter order for a rate: six seconds of taps, made even (the library takes even
// orders only); 0, which the library refuses, when that does not fit an int.
int FilterOrderFor(double sampleRateHz);

// One band-filter job of a request, from taking the folder's turn to discarding its work file.
// The turn is released when the object is destroyed.
class FilterJob {
public:
    enum class Turn {
        Waiting, // another process has the turn
        Go,      // the turn is ours and the 0 dB file is still missing: run the job
        Cached,  // the turn is ours and the 0 dB file is now in the cache: no job to run
    };

    explicit FilterJob(const Request& request);
    FilterJob(const FilterJob&) = delete;
    FilterJob& operator=(const FilterJob&) = delete;

    const Request& GetRequest() const { return m_request; }

    // Takes the turn without waiting. Once taken (or when the lock file cannot be used at all, as
    // in a read-only folder, where the job goes on unserialised and fails its own way), removes
    // stale work files and looks at the cache again. The answer, once not Waiting, stays.
    Turn TryTakeTurn();
    // Tries the turn every 50 ms until it is not Waiting or stop becomes true (then Waiting).
    Turn WaitForTurn(const std::atomic<bool>& stop);
    // True when taking the turn found the 0 dB file made by another process meanwhile.
    bool FoundInCache() const { return m_turn == Turn::Cached; }

    // Sets the library's job up for the request, reporting to window, and starts it. 0 started;
    // -10 the rate refused, -11 the design refused, -12/-13 no code page 932 copy of the source /
    // work path, -14 the start refused.
    int Start(HWND window) const;
    // Asks the running job to stop; it answers with its end message, -1.
    static void Stop();
    // Deletes the work file (a job that did not finish, or one whose result has been read).
    void DiscardWork() const;

private:
    void RemoveStaleWork() const;

    Request m_request;
    sys::FileLock m_lock;
    Turn m_turn = Turn::Waiting;
};

// Runs band-filter jobs for the road under a message loop of its own and shows their progress.
class FilterRunner {
public:
    virtual ~FilterRunner() = default;
    // Waits for job's turn (showing kWaitingText while it waits; a stop or cancel then ends the
    // run as cancelled), then, unless the turn found the file cached, starts the job and serves
    // its messages until its end. Returns >0 finished (the work file holds the band), -1
    // cancelled, -10..-14 refused at set-up (FilterJob::Start), another negative value failed,
    // 0 no result. When job.FoundInCache() the result does not matter.
    virtual int RunFilter(FilterJob& job) = 0;
};

enum class End { FromCache, Derived, Filtered, Cancelled, Failed };

// Makes (or finds) request.levelPath, loading and writing through main's sample buffer; message
// boxes are owned by owner (null for none).
End Generate(CMain& main, const Request& request, FilterRunner& runner, HWND owner);

} // namespace generation
