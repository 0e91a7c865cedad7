// The one road from a selection to a noise file, shared by the window's Play command and the
// command line: serve the file from the cache, else derive the level from the cached 0 dB file,
// else band-filter the source noise with libCobrine.so, normalise the result into the 0 dB file
// and derive the level file from that file read back from disk. Every failure is reported with
// the program's own message box, after the folder's turn has been given up (another process
// must not wait on a box nobody answers), and ends the road; Generate hands back a typed End.
//
// A front end describes what to make in a Request (RequestFor fills one from an
// engine::Selection) and supplies a FilterRunner: the part that runs the band-filter job under
// its own message loop and shows its progress. The road and the FilterJob it hands to the runner
// hold the work names, the turn and the job's messages, BandRecipe.h the filter itself: a front
// end includes no library header.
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
#include <optional>
#include <string>
#include <vector>

namespace generation {

// What a runner shows while another process in the same folder has the turn.
// The Japanese original: a front end shows it through i18n::Tr.
inline constexpr const wchar_t* kWaitingText = L"このフォルダーで別の生成が終わるのを待っています…";

// The band-filter job's messages to the window a runner gives FilterJob::Start, sent from the
// worker thread and waiting for the window's thread to serve them. Progress: wParam the segment
// about to run (from 1), lParam the number of segments. End: lParam the job's end code (JobEnd
// reads it); exactly one end message comes, and the worker ends by itself after it.
// (The library's own values; Generation.cpp checks that they agree.)
inline constexpr UINT kJobEndMessage = 0x1301;
inline constexpr UINT kJobProgressMessage = 0x1302;

// Why a band-filter job was not started. The values are the codes the band-filter dialog keeps
// in m_nResult.
enum class Refusal {
    None = 0,         // started
    Rate = -10,       // the library refused the sample rate
    Design = -11,     // the library refused the band-pass design
    SourcePath = -12, // no code page 932 copy of the source path (out of memory)
    WorkPath = -13,   // no code page 932 copy of the work path
    Start = -14,      // the library refused to start
};

// How one run of a band-filter job ended, as its runner reports it.
struct JobEnd {
    enum class Kind {
        Finished,  // the work file holds the band
        Cancelled, // stopped by the user, while waiting for the turn or while running
        Refused,   // not started: refusal says why
        Failed,    // the job ran and failed
        NoResult,  // nothing to report: no job was run, or its end said nothing
    };
    Kind kind = Kind::NoResult;
    Refusal refusal = Refusal::None;

    // The end code convention of the job and the dialog's m_nResult: > 0 finished, -1
    // cancelled, a Refusal's value refused, another negative value failed, 0 no result.
    static JobEnd FromCode(int code);
};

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
    // A third-octave run whose cut-offs are solved only when the job really filters (its file
    // was in the cache when the request was made): until then lowHz .. highHz are the nominal
    // edges, and a request served from the cache designs nothing.
    std::optional<engine::BandSelection> unsolvedThirds;
    // A shaped noise: the equaliser's 45 gains (BandRecipe.h), which the job filters with in place
    // of the band-pass lowHz .. highHz. Empty for every other noise.
    std::vector<double> equaliserGainsDb;
};

// The request of a selection in main's folders at main's sample rate, with band-pass cut-offs
// lowHz .. highHz (Hz) and the selection's cache names.
Request RequestFor(const CMain& main, const engine::Selection& selection, double lowHz, double highHz);
// The same for All Pass or an octave run, whose cut-offs are the selection's edges.
Request RequestFor(const CMain& main, const engine::Selection& selection);
// The request of any selection, its filter by the recipe of its kind (BandRecipe.h: a shaped
// noise's equaliser gains; a
// third-octave run's are solved, which designs it in the library); nullopt with the reason for
// the user in error when the recipe refuses main's rate. A third-octave run whose 0 dB or level
// file is servable already is not designed here: its cut-offs are solved by FilterJob::Start
// should the file be gone by the time the job has its turn (unsolvedThirds).
std::optional<Request> SolvedRequestFor(const CMain& main, const engine::Selection& selection, std::string& error);
// The request of the settings record's own selection (m_nSource, m_nBand, m_nLevelDb).
Request OctaveRequest(const CMain& main);

// A cached file fit to be served: a regular file (never a FIFO or device, which could block or
// lie) that passes the wave check as mono 32-bit float with samples, at sampleRate.
bool IsServable(const CString& path, double sampleRate);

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

    // Takes the turn without waiting. Once taken (or when the lock file cannot be used at all, as
    // in a read-only folder, where the job goes on unserialised and fails its own way), removes
    // stale work files and looks at the cache again. The answer, once not Waiting, stays.
    Turn TryTakeTurn();
    // Tries the turn every 50 ms until it is not Waiting or stop becomes true (then Waiting).
    Turn WaitForTurn(const std::atomic<bool>& stop);
    // True when taking the turn found the 0 dB file made by another process meanwhile.
    bool FoundInCache() const { return m_turn == Turn::Cached; }

    // Sets the library's job up for the request, reporting to window (kJobProgressMessage,
    // kJobEndMessage), and starts it: Refusal::None when it runs.
    Refusal Start(HWND window) const;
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
    // its messages until its end. A job that did not finish leaves no work file. When
    // job.FoundInCache() the result does not matter.
    virtual JobEnd RunFilter(FilterJob& job) = 0;
};

// How the road ended.
struct End {
    enum class Kind { Finished, Cancelled, Refused, Failed };
    // How a finished road came by its file.
    enum class How { FromCache, Derived, Filtered };

    Kind kind = Kind::Failed;
    How how = How::FromCache; // Finished only
    CString path;             // Finished: the file to play (request.levelPath)
    Refusal refusal = Refusal::None; // Refused: which set-up step of the job refused
    // The message shown for a road that did not finish ("キャンセルしました.\n", "エラー発生.\n",
    // or the engine's load message), already shown when Generate returns.
    CString text;

    bool Finished() const { return kind == Kind::Finished; }
};

// Makes (or finds) request.levelPath, loading and writing through main's sample buffer; message
// boxes are owned by owner (null for none).
End Generate(CMain& main, const Request& request, FilterRunner& runner, HWND owner);

} // namespace generation
