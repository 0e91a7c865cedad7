// A renderer for a terminal: the command line has no windows to show, only message boxes, and
// each of those is printed to stderr as "caption: text" and answered with OK at once, so the
// engine's messages reach the user with the engine's own words and never block a script.
//
// Threading: install and use it on the thread that runs the message loop; Wake() may be called
// from any thread (the platform calls it while holding its queue lock, so it only signals).
#pragma once

#include "platform/win/Renderer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace plat {

class ConsoleRenderer : public plat::Renderer {
public:
    // beforePrint runs before a message is printed (the progress bar clears its line).
    explicit ConsoleRenderer(std::function<void()> beforePrint = {});
    void Realise(HWND hDlg) override;
    void Update(HWND hWnd) override;
    void Destroy(HWND hDlg) override;
    void WaitForInput(std::optional<std::uint64_t> deadlineMs) override;
    void Wake() override;

private:
    std::function<void()> m_beforePrint;
    std::vector<HWND> m_vPendingBoxes;   // printed, to be answered by the loop
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bWoken = false;
};

} // namespace plat
