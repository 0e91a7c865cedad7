#include "platform/console/ConsoleRenderer.h"

#include "platform/sys/Sys.h"
#include "platform/win/Clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace plat {

ConsoleRenderer::ConsoleRenderer(std::function<void()> beforePrint) : m_beforePrint(std::move(beforePrint)) {}

void ConsoleRenderer::Realise(HWND hDlg)
{
    if (!plat::IsMessageBox(hDlg)) return;
    std::wstring text = plat::GetMessageBoxText(hDlg);
    while (!text.empty() && text.back() == L'\n') text.pop_back();
    if (m_beforePrint) m_beforePrint();
    // Every line a tool prints starts with its name; a box of the engine already carries it as
    // its title, a box of a stage ("フィルタ処理") gets it in front.
    const std::string title = sys::WideToUtf8(GetWindowTextW(hDlg));
    const std::string tool = program_invocation_short_name;
    if (title == tool)
        std::fprintf(stderr, "%s: %s\n", title.c_str(), sys::WideToUtf8(text).c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", tool.c_str(), title.c_str(), sys::WideToUtf8(text).c_str());
    std::fflush(stderr);
    // Answered from the loop, not here: the modal loop of the box has not started yet.
    m_vPendingBoxes.push_back(hDlg);
}

void ConsoleRenderer::Update(HWND) {}

void ConsoleRenderer::Destroy(HWND hDlg)
{
    m_vPendingBoxes.erase(std::remove(m_vPendingBoxes.begin(), m_vPendingBoxes.end(), hDlg), m_vPendingBoxes.end());
}

void ConsoleRenderer::WaitForInput(std::optional<std::uint64_t> deadlineMs)
{
    if (!m_vPendingBoxes.empty()) {
        const HWND box = m_vPendingBoxes.back();
        m_vPendingBoxes.pop_back();
        if (IsWindow(box)) plat::UserKey(box, VK_RETURN);
        return;
    }
    std::unique_lock lock(m_mutex);
    if (!m_bWoken) {
        if (deadlineMs) {
            const std::uint64_t now = plat::ClockNowMs();
            if (*deadlineMs > now)
                m_cv.wait_for(lock, std::chrono::milliseconds(*deadlineMs - now), [this] { return m_bWoken; });
        } else {
            m_cv.wait(lock, [this] { return m_bWoken; });
        }
    }
    m_bWoken = false;
}

void ConsoleRenderer::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_bWoken = true;
    }
    m_cv.notify_all();
}

} // namespace plat
