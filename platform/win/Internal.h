// The window registry, the per-thread queues and the loop, shared by the parts of libplatform.
// Not installed for users: they see WinApi.h, Renderer.h and Clock.h.
#pragma once

#include "platform/win/Renderer.h"
#include "platform/win/WinApi.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plat::detail {

struct ThreadQueue;

// A SendMessage from another thread, waiting for its result. It lives on the sender's stack,
// which is safe because the sender waits until `done`, and whoever completes it (the window's
// thread, or the clean-up of a window or a thread that goes) first takes it out of the queue and
// touches it no more once `done` is set under waitMutex.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The sender's: its queue's mutex and condition when it owns windows (it serves sends to
    // them while it waits), else a pair on its own stack.
    std::mutex* waitMutex = nullptr;
    std::condition_variable* waitCv = nullptr;
    LRESULT result = 0; // guarded by *waitMutex
    bool done = false;  // guarded by *waitMutex
};

struct PostedMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    std::uint64_t periodMs = 0;
    std::uint64_t dueMs = 0;
};

// One per thread that owns windows or sends across threads.
struct ThreadQueue {
    std::thread::id thread;
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex:
    std::deque<SentMessage*> sent;
    std::deque<PostedMessage> posted;
    bool dead = false;            // the thread has ended; nobody serves this queue any more
    Renderer* renderer = nullptr; // written by the owner under mutex; read by Wake from anywhere
    // Owner thread only:
    std::vector<Timer> timers;
    bool shiftDown = false; // Shift at the input being handled, or at the last input
    HWND focus = nullptr;
    std::vector<HWND> pendingPaint;

    // Caller holds mutex.
    void WakeLocked()
    {
        cv.notify_all();
        if (renderer != nullptr)
            renderer->Wake();
    }
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<ThreadQueue> queue; // the owner thread's; never changes
    bool destroyed = false;             // guarded by queue->mutex

    // Owner thread only from here on.
    WindowProc proc;                    // empty for controls: they behave as built in
    HWND parent = nullptr;              // a control's dialog
    HWND owner = nullptr;               // a dialog's owner
    std::shared_ptr<const DialogTemplate> tmpl; // dialogs
    int controlIndex = -1;              // controls: index into the dialog's template
    std::vector<HWND> controls;

    std::wstring text;
    bool checked = false;
    std::vector<std::wstring> items;
    int selection = -1;
    bool enabled = true;
    bool visible = false;
    bool iconic = false;
    std::int64_t background = -1;
    int iconId = 0;
    bool hasSystemMenu = false;
    std::vector<std::pair<UINT, std::wstring>> systemMenu; // (0, title): a submenu
    std::vector<std::pair<std::wstring, std::vector<std::pair<UINT, std::wstring>>>> systemSubMenus;
    std::vector<UINT> systemMenuChecked;                   // commands shown with a check mark

    bool modal = false;
    bool messageBox = false;
    UINT messageBoxType = 0;
    std::wstring messageBoxText;
    bool endRequested = false;
    INT_PTR endResult = 0;
    bool destroying = false;
    bool needsPaint = false;
    Renderer* realisedBy = nullptr;

    const ControlTemplate* Control() const;
    bool IsDialog() const { return tmpl != nullptr && controlIndex < 0; }
};

std::shared_ptr<ThreadQueue> CurrentQueue();
// A live window, from any thread; null when the handle is not one.
std::shared_ptr<Window> FindWindow(HWND h);
// A live window owned by the calling thread; null otherwise (other threads are refused rather
// than allowed to race the owner).
std::shared_ptr<Window> OwnWindow(HWND h);
HWND RegisterWindow(const std::shared_ptr<Window>& w);
// Removes the window from the registry, releases senders waiting on it with 0 and drops its
// timers and posted messages. No message is sent.
void Unregister(Window& w);
std::vector<std::shared_ptr<Window>> ThreadWindows(); // the calling thread's, in creation order

// Calls the window's procedure (or the built-in control behaviour) on the owner thread.
LRESULT CallProc(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ControlProc(Window& w, UINT msg, WPARAM wParam, LPARAM lParam);

// Tells the renderer that a window changed, if its dialog has been realised by it.
void NotifyUpdate(Window& w);
void PaintNow(const std::shared_ptr<Window>& w);

// One turn of the calling thread's loop: handles one sent, posted or timer message, or, when
// there is none, waits for input until the next timer (or `deadline`, on the steady clock).
// `realLimit` bounds a wait that has no deadline in virtual time (steady-clock milliseconds).
void RunLoopTurn(std::optional<std::uint64_t> deadline, std::optional<std::uint64_t> realLimit);

HWND CreateDialogImpl(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam,
                      bool modal, const wchar_t* messageBoxText, UINT messageBoxType);
INT_PTR RunModal(HWND hDlg, HWND owner);

inline HWND ToHandle(std::uintptr_t v) { return reinterpret_cast<HWND>(v); }

} // namespace plat::detail
