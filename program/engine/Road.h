// Running the generation road (Generation.h) from a front end that has no message window of its
// own: the command line and the measurement window's run thread. LoopRunner serves the
// band-filter job's messages with a message window it makes on the calling thread; MessageSink
// keeps the texts of the engine's message boxes for a front end that shows them itself; MakeNoise
// is the road for one selection, from its request to its typed end.
//
// Threading: every object belongs to the thread that made it; the road runs on that thread. Any
// thread may do so, one road at a time in a process (the band-filter library reports to one
// window), as the program folder's turn serialises the processes.
#pragma once

#include "program/engine/Generation.h"
#include "program/engine/Main.h"
#include "program/engine/Selection.h"
#include "platform/win/Renderer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace generation {

// Progress of the band-filter job: segment about to run (from 1) and the number of segments.
using FilterProgress = std::function<void(int segment, int segments)>;

class LoopRunner : public FilterRunner {
public:
    // A `stop` that becomes true ends a wait for the turn, or asks the running job to stop, within
    // a tenth of a second. `waiting` (may be empty) is called once when another process has the
    // turn, with kWaitingText in the user's language.
    LoopRunner(FilterProgress progress, const std::atomic<bool>& stop,
               std::function<void(const std::wstring& text)> waiting = {});
    JobEnd RunFilter(FilterJob& job) override;

private:
    FilterProgress m_progress;
    const std::atomic<bool>& m_stop;
    std::function<void(const std::wstring&)> m_waiting;
};

// While it lives, the message boxes the engine shows on this thread are answered at once and
// their texts kept, in the user's language: for a thread that has no renderer (the window's run
// thread), where a box would otherwise reach nobody but stderr. On a thread that has a renderer
// (the command line's console) it changes nothing and keeps nothing.
class MessageSink : private plat::Renderer {
public:
    MessageSink();
    ~MessageSink() override;
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    // The texts so far, one a line, without trailing line breaks.
    std::wstring Text() const;

private:
    void Realise(HWND hDlg) override;
    void Update(HWND) override {}
    void Destroy(HWND hDlg) override;
    void WaitForInput(std::optional<std::uint64_t> deadlineMs) override;
    void Wake() override;

    bool m_installed = false;
    std::vector<std::wstring> m_texts;
    std::vector<HWND> m_pendingBoxes; // shown, to be answered by the box's own loop
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wake = false;
};

// How MakeNoise ended: the road's end, or (request not Finished and requestError not empty) the
// reason, for the user, why no request could be made for the selection at main's rate.
struct NoiseEnd {
    End end;
    std::string requestError;
};

// The road for `selection` in main's folders at main's rate (main prepared: PrepareFolders and
// a passing CheckSourceFiles), its band-filter jobs run by runner.
NoiseEnd MakeNoise(CMain& main, const engine::Selection& selection, FilterRunner& runner);

} // namespace generation
