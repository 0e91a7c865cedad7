#include "program/engine/Road.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"
#include "platform/win/Clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace generation {

LoopRunner::LoopRunner(FilterProgress progress, const std::atomic<bool>& stop,
                       std::function<void(const std::wstring&)> waiting)
    : m_progress(std::move(progress)), m_stop(stop), m_waiting(std::move(waiting))
{
}

JobEnd LoopRunner::RunFilter(FilterJob& job)
{
    using Turn = FilterJob::Turn;
    using Kind = JobEnd::Kind;
    Turn turn = job.TryTakeTurn();
    if (turn == Turn::Waiting) {
        if (m_waiting) m_waiting(i18n::Tr(kWaitingText));
        turn = job.WaitForTurn(m_stop);
        if (turn == Turn::Waiting)
            return {Kind::Cancelled}; // stopped while waiting
    }
    if (turn == Turn::Cached)
        return {Kind::NoResult};

    int result = 0;
    bool ended = false;
    const HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == kJobProgressMessage) {
            if (m_progress) m_progress(static_cast<int>(wParam), static_cast<int>(lParam));
        } else if (msg == kJobEndMessage) {
            result = static_cast<int>(lParam);
            ended = true;
        }
        return 0;
    });
    if (window == nullptr) return {Kind::NoResult};
    struct WindowGuard {
        HWND h;
        ~WindowGuard() { DestroyWindow(h); }
    } guard{window};

    if (const Refusal refusal = job.Start(window); refusal != Refusal::None)
        return {Kind::Refused, refusal};

    bool stopSent = false;
    while (!ended) {
        // Short turns, so that a stop is passed on within a tenth of a second.
        PumpMessagesUntil([&] { return ended; }, 100);
        if (!ended && !stopSent && m_stop.load()) {
            FilterJob::Stop();
            stopSent = true;
        }
    }
    if (result <= 0) job.DiscardWork();
    return JobEnd::FromCode(result);
}

MessageSink::MessageSink()
{
    if (plat::GetRenderer() == nullptr) {
        plat::SetRenderer(this);
        m_installed = true;
    }
}

MessageSink::~MessageSink()
{
    if (m_installed) plat::SetRenderer(nullptr);
}

std::wstring MessageSink::Text() const
{
    std::wstring text;
    for (const std::wstring& t : m_texts)
        text += (text.empty() ? L"" : L"\n") + t;
    return text;
}

void MessageSink::Realise(HWND hDlg)
{
    if (!plat::IsMessageBox(hDlg)) return;
    std::wstring text = plat::GetMessageBoxText(hDlg); // already translated by the box
    while (!text.empty() && (text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (!text.empty()) m_texts.push_back(std::move(text));
    // Answered from the box's loop: its modal loop has not started yet.
    m_pendingBoxes.push_back(hDlg);
}

void MessageSink::Destroy(HWND hDlg)
{
    m_pendingBoxes.erase(std::remove(m_pendingBoxes.begin(), m_pendingBoxes.end(), hDlg), m_pendingBoxes.end());
}

void MessageSink::WaitForInput(std::optional<std::uint64_t> deadlineMs)
{
    if (!m_pendingBoxes.empty()) {
        const HWND box = m_pendingBoxes.back();
        m_pendingBoxes.pop_back();
        if (IsWindow(box)) plat::UserKey(box, VK_RETURN);
        return;
    }
    std::unique_lock lock(m_mutex);
    if (!m_wake) {
        if (deadlineMs) {
            const std::uint64_t now = plat::ClockNowMs();
            if (*deadlineMs > now)
                m_woken.wait_for(lock, std::chrono::milliseconds(*deadlineMs - now), [this] { return m_wake; });
        } else {
            m_woken.wait(lock, [this] { return m_wake; });
        }
    }
    m_wake = false;
}

void MessageSink::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_wake = true;
    }
    m_woken.notify_all();
}

NoiseEnd MakeNoise(CMain& main, const engine::Selection& selection, FilterRunner& runner)
{
    NoiseEnd r;
    const std::optional<Request> request = SolvedRequestFor(main, selection, r.requestError);
    if (!request) {
        r.end.kind = End::Kind::Failed;
        return r;
    }
    r.end = Generate(main, *request, runner, nullptr);
    return r;
}

} // namespace generation
