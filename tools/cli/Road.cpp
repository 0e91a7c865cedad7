#include "tools/cli/Road.h"

#include "cobrine/Cobrine.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <cstdio>
#include <utility>

namespace tools {

ConsoleFilterRunner::ConsoleFilterRunner(FilterProgress progress, const std::atomic<bool>& stop)
    : m_progress(std::move(progress)), m_stop(stop)
{
}

int ConsoleFilterRunner::RunFilter(generation::FilterJob& job)
{
    using Turn = generation::FilterJob::Turn;
    Turn turn = job.TryTakeTurn();
    if (turn == Turn::Waiting) {
        std::fprintf(stderr, "tess-cli: %s\n", sys::WideToUtf8(i18n::Tr(generation::kWaitingText)).c_str());
        std::fflush(stderr);
        turn = job.WaitForTurn(m_stop);
        if (turn == Turn::Waiting)
            return -1; // Ctrl+C while waiting
    }
    if (turn == Turn::Cached)
        return 0;

    int result = 0;
    bool ended = false;
    const HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_FILTER_PROGRESS) {
            if (m_progress) m_progress(static_cast<int>(wParam), static_cast<int>(lParam));
        } else if (msg == WM_FILTER_END) {
            result = static_cast<int>(lParam);
            ended = true;
        }
        return 0;
    });
    if (window == nullptr) return 0;
    struct WindowGuard {
        HWND h;
        ~WindowGuard() { DestroyWindow(h); }
    } guard{window};

    const int refused = job.Start(window);
    if (refused < 0) return refused;

    bool stopSent = false;
    while (!ended) {
        // Short turns so that a stop request (Ctrl+C) is passed on within a tenth of a second.
        PumpMessagesUntil([&] { return ended; }, 100);
        if (!ended && !stopSent && m_stop.load()) {
            generation::FilterJob::Stop();
            stopSent = true;
        }
    }
    if (result <= 0) job.DiscardWork();
    return result;
}

} // namespace tools
