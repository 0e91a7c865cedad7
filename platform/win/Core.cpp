// Window registry, per-thread queues, SendMessage across threads, posted messages, timers and
// the loop every wait of a UI thread runs.
#include "platform/win/Clock.h"
#include "platform/win/Internal.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace plat::detail {

namespace {

// Leaked on purpose: a detached worker may still send while the process exits, after static
// destructors would have run.
struct Registry {
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<Window>> windows; // ordered: creation order
    // Handles count up and are never reused within a run, so a stale handle can never reach a
    // newer window. Starts high and steps by 4 so that no small integer is a window.
    std::uintptr_t next = 0x10000;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// The last touch of a sent message: the sender may return (and its stack, the message with it,
// go) as soon as the lock is released.
void Complete(SentMessage* m, LRESULT result)
{
    std::lock_guard lock(*m->waitMutex);
    m->result = result;
    m->done = true;
    m->waitCv->notify_all();
}

void ShutdownQueue(const std::shared_ptr<ThreadQueue>& q);

// This thread's queue once it has one, without touching t_queue: a thread that only sends (a
// library's worker) never makes a queue, and so never registers t_queue's destructor either.
thread_local ThreadQueue* t_ownQueue = nullptr;

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        t_ownQueue = nullptr;
        if (queue)
            ShutdownQueue(queue);
    }
};

thread_local QueueHolder t_queue;

// A thread that ends with windows left: senders waiting on it get 0, its windows disappear
// from the registry (without messages: the objects behind the procedures may be gone).
void ShutdownQueue(const std::shared_ptr<ThreadQueue>& q)
{
    std::deque<SentMessage*> pending;
    {
        std::lock_guard lock(q->mutex);
        q->dead = true;
        q->renderer = nullptr;
        pending.swap(q->sent);
        q->posted.clear();
    }
    for (SentMessage* m : pending)
        Complete(m, 0);
    Registry& r = TheRegistry();
    std::vector<std::shared_ptr<Window>> owned;
    {
        std::lock_guard lock(r.mutex);
        for (auto it = r.windows.begin(); it != r.windows.end();) {
            if (it->second->queue == q) {
                owned.push_back(it->second);
                it = r.windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::lock_guard lock(q->mutex);
    for (auto& w : owned)
        w->destroyed = true;
}

bool ServeOneSent(ThreadQueue& q)
{
    SentMessage* m = nullptr;
    {
        std::lock_guard lock(q.mutex);
        if (q.sent.empty())
            return false;
        m = q.sent.front();
        q.sent.pop_front();
    }
    // Copied out first: after Complete the message may be gone with its sender's stack.
    const HWND hwnd = m->hwnd;
    const UINT msg = m->msg;
    const WPARAM wParam = m->wParam;
    const LPARAM lParam = m->lParam;
    auto w = FindWindow(hwnd);
    if (!w) {
        Complete(m, 0);
        return true;
    }
    LRESULT result = 0;
    try {
        result = CallProc(w, msg, wParam, lParam);
    } catch (...) {
        Complete(m, 0); // the sender must not wait forever for a procedure that threw
        throw;
    }
    Complete(m, result);
    return true;
}

bool DispatchOnePosted(ThreadQueue& q)
{
    PostedMessage m;
    {
        std::lock_guard lock(q.mutex);
        if (q.posted.empty())
            return false;
        m = q.posted.front();
        q.posted.pop_front();
    }
    if (auto w = FindWindow(m.hwnd))
        CallProc(w, m.msg, m.wParam, m.lParam);
    return true;
}

std::optional<std::uint64_t> NextTimerDue(const ThreadQueue& q)
{
    std::optional<std::uint64_t> next;
    for (const Timer& t : q.timers)
        if (!next || t.dueMs < *next)
            next = t.dueMs;
    return next;
}

bool FireOneTimer(ThreadQueue& q)
{
    const std::uint64_t now = ClockNowMs();
    Timer* due = nullptr;
    for (Timer& t : q.timers)
        if (t.dueMs <= now && (due == nullptr || t.dueMs < due->dueMs))
            due = &t;
    if (due == nullptr)
        return false;
    // Like the real thing, a late timer fires once and then keeps its rhythm from now: no
    // burst of catch-up ticks after a long handler.
    due->dueMs += due->periodMs;
    if (due->dueMs <= now)
        due->dueMs = now + due->periodMs;
    const HWND hwnd = due->hwnd;
    const UINT_PTR id = due->id;
    if (auto w = FindWindow(hwnd))
        CallProc(w, WM_TIMER, id, 0);
    return true;
}

void PaintPending(ThreadQueue& q)
{
    while (!q.pendingPaint.empty()) {
        const HWND h = q.pendingPaint.back();
        q.pendingPaint.pop_back();
        if (auto w = OwnWindow(h); w && w->needsPaint)
            PaintNow(w);
    }
}

std::chrono::steady_clock::time_point SteadyPoint(std::uint64_t ms)
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
}

std::uint64_t SteadyNowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace

const ControlTemplate* Window::Control() const
{
    if (controlIndex < 0)
        return nullptr;
    auto dlg = FindWindow(parent);
    if (!dlg || !dlg->tmpl || controlIndex >= static_cast<int>(dlg->tmpl->controls.size()))
        return nullptr;
    return &dlg->tmpl->controls[static_cast<size_t>(controlIndex)];
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_queue.queue) {
        t_queue.queue = std::make_shared<ThreadQueue>();
        t_queue.queue->thread = std::this_thread::get_id();
        t_ownQueue = t_queue.queue.get();
    }
    return t_queue.queue;
}

std::shared_ptr<Window> FindWindow(HWND h)
{
    if (h == nullptr)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(h));
    return it == r.windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> OwnWindow(HWND h)
{
    auto w = FindWindow(h);
    if (w && w->queue->thread != std::this_thread::get_id())
        return nullptr;
    return w;
}

HWND RegisterWindow(const std::shared_ptr<Window>& w)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const std::uintptr_t value = r.next;
    r.next += 4;
    w->handle = ToHandle(value);
    r.windows.emplace(value, w);
    return w->handle;
}

void Unregister(Window& w)
{
    ThreadQueue& q = *w.queue;
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == w.handle; });
    if (q.focus == w.handle)
        q.focus = nullptr;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        r.windows.erase(reinterpret_cast<std::uintptr_t>(w.handle));
    }
    std::vector<SentMessage*> released;
    {
        std::lock_guard lock(q.mutex);
        w.destroyed = true;
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->hwnd == w.handle) {
                released.push_back(*it);
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(q.posted, [&](const PostedMessage& m) { return m.hwnd == w.handle; });
    }
    for (SentMessage* m : released)
        Complete(m, 0);
}

std::vector<std::shared_ptr<Window>> ThreadWindows()
{
    const auto q = CurrentQueue();
    std::vector<std::shared_ptr<Window>> out;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (auto& [value, w] : r.windows)
        if (w->queue == q)
            out.push_back(w);
    return out;
}

LRESULT CallProc(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (w->controlIndex >= 0)
        return ControlProc(*w, msg, wParam, lParam);
    if (w->proc)
        return w->proc(w->handle, msg, wParam, lParam);
    return w->tmpl ? DefDlgProcW(w->handle, msg, wParam, lParam) : 0;
}

void RunLoopTurn(std::optional<std::uint64_t> deadline, std::optional<std::uint64_t> realLimit)
{
    const auto q = CurrentQueue();
    if (ServeOneSent(*q) || DispatchOnePosted(*q) || FireOneTimer(*q))
        return;
    PaintPending(*q);

    const bool virtualClock = IsVirtualClock();
    std::optional<std::uint64_t> wake = NextTimerDue(*q);
    // In virtual time only timers move the clock; another deadline (a pump's timeout) would
    // make the clock race past a worker thread that has not answered yet.
    if (deadline && !virtualClock && (!wake || *deadline < *wake))
        wake = deadline;

    if (q->renderer != nullptr) {
        q->renderer->WaitForInput(wake);
        return;
    }
    std::unique_lock lock(q->mutex);
    if (!q->sent.empty() || !q->posted.empty())
        return;
    if (virtualClock) {
        if (wake) {
            lock.unlock();
            AdvanceVirtualClockTo(*wake);
        } else if (realLimit) {
            q->cv.wait_until(lock, SteadyPoint(*realLimit));
        } else {
            q->cv.wait(lock);
        }
        return;
    }
    if (wake)
        q->cv.wait_until(lock, SteadyPoint(*wake));
    else
        q->cv.wait(lock);
}

} // namespace plat::detail

using namespace plat::detail;

namespace plat {

void SetRenderer(Renderer* renderer)
{
    const auto q = CurrentQueue();
    std::lock_guard lock(q->mutex);
    q->renderer = renderer;
}

Renderer* GetRenderer()
{
    return CurrentQueue()->renderer;
}

} // namespace plat

HWND CreateMessageWindow(WindowProc proc)
{
    auto w = std::make_shared<Window>();
    w->queue = CurrentQueue();
    w->proc = std::move(proc);
    return RegisterWindow(w);
}

BOOL IsWindow(HWND hWnd)
{
    return FindWindow(hWnd) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = FindWindow(hWnd);
    if (!w)
        return 0;
    if (w->queue->thread == std::this_thread::get_id())
        return CallProc(w, msg, wParam, lParam);

    // A thread that owns windows serves what others send to them while it waits, or two threads
    // sending to each other would wait forever; it waits on its queue. A thread that owns none
    // (a library's worker) cannot be sent to: it waits on a mutex and condition of its own and
    // makes no queue, so nothing it allocated is left once its last message is answered (a
    // detached worker between that answer and its exit held its queue and the message, which
    // a leak check made right after the answer saw as lost).
    ThreadQueue* const self = t_ownQueue;
    std::mutex ownMutex;
    std::condition_variable ownCv;
    SentMessage m;
    m.hwnd = hWnd;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.waitMutex = self != nullptr ? &self->mutex : &ownMutex;
    m.waitCv = self != nullptr ? &self->cv : &ownCv;
    {
        // Checked under the owner's lock: DestroyWindow sets `destroyed` and releases the
        // waiting senders under the same lock, so a message can never be queued for a window
        // that nobody will serve.
        std::lock_guard lock(w->queue->mutex);
        if (w->destroyed || w->queue->dead)
            return 0;
        w->queue->sent.push_back(&m);
        w->queue->WakeLocked();
    }
    std::unique_lock lock(*m.waitMutex);
    for (;;) {
        if (m.done)
            return m.result;
        if (self != nullptr && !self->sent.empty()) {
            lock.unlock();
            ServeOneSent(*self);
            lock.lock();
            continue;
        }
        m.waitCv->wait(lock);
    }
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(hWnd, msg, wParam, lParam);
}

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = FindWindow(hWnd);
    if (!w)
        return FALSE;
    std::lock_guard lock(w->queue->mutex);
    if (w->destroyed || w->queue->dead)
        return FALSE;
    w->queue->posted.push_back({hWnd, msg, wParam, lParam});
    w->queue->WakeLocked();
    return TRUE;
}

bool PumpMessagesUntil(const std::function<bool()>& done, std::uint64_t timeoutMs)
{
    const std::uint64_t start = plat::ClockNowMs();
    const std::uint64_t realStart = SteadyNowMs();
    // In virtual time the timeout also holds in real time, so a test waiting for a worker
    // thread neither times out at once nor hangs.
    const std::uint64_t realLimit = realStart + timeoutMs;
    for (;;) {
        if (done())
            return true;
        const std::uint64_t now = plat::ClockNowMs();
        if (now - start >= timeoutMs || SteadyNowMs() >= realLimit)
            return done();
        RunLoopTurn(start + timeoutMs, realLimit);
    }
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapseMs, void* /*lpTimerFunc*/)
{
    auto w = OwnWindow(hWnd);
    if (!w || nIDEvent == 0)
        return 0;
    // The real system clamps periods to at least 10 ms; a 0 ms timer would starve the loop.
    const std::uint64_t period = std::clamp<std::uint64_t>(uElapseMs, 10, 0x7FFFFFFF);
    auto& timers = w->queue->timers;
    const std::uint64_t due = plat::ClockNowMs() + period;
    for (Timer& t : timers) {
        if (t.hwnd == hWnd && t.id == nIDEvent) {
            t.periodMs = period;
            t.dueMs = due;
            return nIDEvent;
        }
    }
    timers.push_back({hWnd, nIDEvent, period, due});
    return nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    return std::erase_if(w->queue->timers,
                         [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent; }) > 0
        ? TRUE : FALSE;
}

ULONGLONG GetTickCount64()
{
    return plat::ClockNowMs();
}

short GetKeyState(int nVirtKey)
{
    if (nVirtKey == VK_SHIFT && CurrentQueue()->shiftDown)
        return static_cast<short>(0x8000);
    return 0;
}
