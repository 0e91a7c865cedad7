/*
 * Runs one band-filter job to its end on the calling thread and turns the outcome into a JobEnd.
 * The job first needs its turn; a cached file or a stopped wait ends the run there. Otherwise a
 * message window receives progress and the end code, and a message loop runs until that code
 * arrives.
 */
#include "tools/cli/Road.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <cstdio>
#include <utility>

namespace tools {

ConsoleFilterRunner::ConsoleFilterRunner(FilterProgress progress, const std::atomic<bool>& stop)
    : m_progress(std::move(progress)), m_stop(stop)
{
}

generation::JobEnd ConsoleFilterRunner::RunFilter(generation::FilterJob& job)
{
    using Turn = generation::FilterJob::Turn;
    using Kind = generation::JobEnd::Kind;
    Turn turn = job.TryTakeTurn();
    if (turn == Turn::Waiting) {
        std::fprintf(stderr, "tess-cli: %s\n", sys::WideToUtf8(i18n::Tr(generation::kWaitingText)).c_str());
        std::fflush(stderr);
        turn = job.WaitForTurn(m_stop);
        if (turn == Turn::Waiting)
            return {Kind::Cancelled}; // Ctrl+C while waiting
    }
    if (turn == Turn::Cached)
        return {Kind::NoResult};

    int result = 0;
    bool ended = false;
    const HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == generation::kJobProgressMessage) {
            if (m_progress) m_progress(static_cast<int>(wParam), static_cast<int>(lParam));
        } else if (msg == generation::kJobEndMessage) {
            result = static_cast<int>(lParam);
            ended = true;
        }
        return 0;
    });
    if (window == nullptr) return {Kind::NoResult};
    // The window's lambda writes to result and ended by reference, so both are declared before the
    // guard and outlive the window on each return.
    struct WindowGuard {
        HWND h;
        ~WindowGuard() { DestroyWindow(h); }
    } guard{window};

    if (const generation::Refusal refusal = job.Start(window); refusal != generation::Refusal::None)
        return {Kind::Refused, refusal};

    bool stopSent = false;
    while (!ended) {
        // Short turns so that a stop request (Ctrl+C) is passed on within a tenth of a second.
        PumpMessagesUntil([&] { return ended; }, 100);
        // A stop is sent once and the loop goes on, as only the end message sets ended.
        if (!ended && !stopSent && m_stop.load()) {
            generation::FilterJob::Stop();
            stopSent = true;
        }
    }
    // Work is kept only for a positive code.
    if (result <= 0) job.DiscardWork();
    return generation::JobEnd::FromCode(result);
}

} // namespace tools
