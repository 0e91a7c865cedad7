// A message window that records what a library's job sends it, for the tests that run a job of
// either library (header only; the tests link `platform`).
#pragma once

#include "platform/win/WinApi.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace testsupport {

// The two messages a job sends, by their values as a caller of the libraries sees them.
constexpr UINT kJobEnd = 0x1301;       // lParam 2 finished / -1 stopped / -2 failed
constexpr UINT kJobProgress = 0x1302;  // wParam segment (from 1), lParam segments

struct JobMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const JobMessage&) const = default;
};

class JobWindow {
public:
    JobWindow()
    {
        m_hWnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == kJobEnd || msg == kJobProgress) {
                m_messages.push_back({msg, w, l});
                if (onMessage)
                    onMessage(m_messages.back());
            }
            return 0;
        });
    }
    ~JobWindow() { DestroyWindow(m_hWnd); }
    JobWindow(const JobWindow&) = delete;
    JobWindow& operator=(const JobWindow&) = delete;

    HWND hwnd() const { return m_hWnd; }
    bool Ended() const
    {
        return std::any_of(m_messages.begin(), m_messages.end(), [](const JobMessage& m) { return m.msg == kJobEnd; });
    }
    // Runs the loop until the end message arrived: its lParam, or nullopt on a timeout.
    std::optional<LPARAM> WaitForEnd(std::uint64_t timeoutMs = 120000)
    {
        if (!PumpMessagesUntil([this] { return Ended(); }, timeoutMs))
            return std::nullopt;
        return m_messages.back().lParam;
    }
    const std::vector<JobMessage>& messages() const { return m_messages; }
    // Runs inside the send, while the worker waits for it.
    std::function<void(const JobMessage&)> onMessage;

private:
    HWND m_hWnd = nullptr;
    std::vector<JobMessage> m_messages;
};

} // namespace testsupport
