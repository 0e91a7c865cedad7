/*
 * Plays a queue of scripted steps in place of a user and records what the dialogs did. The script
 * calls only append steps; the message loop calls WaitForInput when it is idle, and that runs one
 * step, answers a message box or waits. A step that isn't finished goes back to the front, so the
 * order of the script holds. A step can open a dialog whose loop calls WaitForInput again before
 * the step returns, and both levels share the same queue. The wake flag, guarded by a mutex, is
 * how other threads end a wait.
 */
#include "platform/headless/Headless.h"

#include "platform/sys/Sys.h"
#include "platform/win/Clock.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace plat {

namespace {

std::string Narrow(const std::wstring& text)
{
    return sys::WideToUtf8(text);
}

// An empty value means no deadline, so it loses to a real one: nothing and 500 give 500, and two
// empty values stay empty.
std::optional<std::uint64_t> Earlier(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

} // namespace

HeadlessRenderer::HeadlessRenderer() : HeadlessRenderer(Options{}) {}

HeadlessRenderer::HeadlessRenderer(const Options& options) : options_(options)
{
    if (options_.virtualClock)
        UseVirtualClock(options_.clockStartMs);
    SetRenderer(this);
}

HeadlessRenderer::~HeadlessRenderer()
{
    // Only takes itself out: if another renderer was installed in the meantime, that one stays.
    if (GetRenderer() == this)
        SetRenderer(nullptr);
    if (options_.virtualClock)
        UseSteadyClock();
}

// ---- script -----------------------------------------------------------------------------------

HeadlessRenderer& HeadlessRenderer::Add(std::string description, bool forMessageBox,
                                        std::function<StepResult(std::optional<std::uint64_t>&)> run)
{
    steps_.push_back({std::move(description), forMessageBox, std::move(run)});
    return *this;
}

HeadlessRenderer& HeadlessRenderer::AddOnControl(std::string description, int id, std::function<void(HWND)> act)
{
    // The control is looked up when the step runs, not when it is queued, as its dialog may not
    // exist yet. A missing dialog or control is reported and the step still counts as Done, so the
    // script moves on instead of trying again.
    return Add(description, false, [this, description, id, act = std::move(act)](auto&) {
        const HWND active = Active();
        if (active == nullptr) {
            Fail(description + ": no active dialog");
            return StepResult::Done;
        }
        const HWND ctl = GetDlgItem(active, id);
        if (ctl == nullptr) {
            Fail(description + ": no control " + std::to_string(id) + " in \"" + Narrow(GetWindowTextW(active)) + "\"");
            return StepResult::Done;
        }
        act(ctl);
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::Click(int id, bool shift)
{
    return AddOnControl((shift ? "ShiftClick(" : "Click(") + std::to_string(id) + ")", id,
                        [shift](HWND ctl) { UserClick(ctl, shift); });
}

HeadlessRenderer& HeadlessRenderer::Select(int id, int index, bool shift)
{
    return AddOnControl("Select(" + std::to_string(id) + ", " + std::to_string(index) + ")", id,
                        [this, index, shift, id](HWND ctl) {
                            if (index < 0 || index >= static_cast<int>(GetListItems(ctl).size()))
                                Fail("Select(" + std::to_string(id) + "): no item " + std::to_string(index));
                            else
                                UserSelect(ctl, index, shift);
                        });
}

HeadlessRenderer& HeadlessRenderer::Type(int id, std::wstring text)
{
    return AddOnControl("Type(" + std::to_string(id) + ")", id,
                        [text = std::move(text)](HWND ctl) { UserSetText(ctl, text); });
}

HeadlessRenderer& HeadlessRenderer::PressEnter(bool shift)
{
    // The true lets this step act on a message box; with false the box would be answered with OK
    // before the key arrives.
    return Add("PressEnter", true, [this, shift](auto&) {
        if (const HWND active = Active())
            UserKey(active, VK_RETURN, shift);
        else
            Fail("PressEnter: no active dialog");
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::PressEsc(bool shift)
{
    return Add("PressEsc", true, [this, shift](auto&) {
        if (const HWND active = Active())
            UserKey(active, VK_ESCAPE, shift);
        else
            Fail("PressEsc: no active dialog");
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::Close()
{
    return Add("Close", true, [this](auto&) {
        if (const HWND active = Active())
            UserClose(active);
        else
            Fail("Close: no active dialog");
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::SysCommand(UINT command)
{
    return Add("SysCommand", true, [this, command](auto&) {
        if (const HWND active = Active())
            UserSysCommand(active, command);
        else
            Fail("SysCommand: no active dialog");
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::AnswerMessageBox()
{
    return Add("AnswerMessageBox", true, [this](auto&) {
        const HWND active = Active();
        if (active == nullptr || !IsMessageBox(active))
            Fail("AnswerMessageBox: the active window is \"" + Narrow(ActiveCaption()) + "\", not a message box");
        else
            AnswerBox(active);
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::Wait(std::uint64_t ms)
{
    // Stays empty until the step first runs, so the time counts from then and not from when it was
    // queued. First run at 2000 with ms 500, it holds 2500, and the mutable lambda keeps that over
    // later runs.
    std::optional<std::uint64_t> target;
    return Add("Wait(" + std::to_string(ms) + ")", false, [target, ms](auto& until) mutable {
        const std::uint64_t now = ClockNowMs();
        if (!target)
            target = now + ms;
        if (now >= *target)
            return StepResult::Done;
        until = *target;
        return StepResult::NotYet;
    });
}

HeadlessRenderer& HeadlessRenderer::WaitFor(std::function<bool()> condition, std::string what)
{
    // Sets no deadline of its own, so between checks the wait ends with a wake or the loop's next
    // timer.
    return Add("WaitFor(" + what + ")", false, [condition = std::move(condition)](auto&) {
        return condition() ? StepResult::Done : StepResult::NotYet;
    });
}

HeadlessRenderer& HeadlessRenderer::Do(std::function<void()> action)
{
    return Add("Do", true, [action = std::move(action)](auto&) {
        action();
        return StepResult::Done;
    });
}

HeadlessRenderer& HeadlessRenderer::ExpectActive(std::wstring caption)
{
    return Add("ExpectActive", true, [this, caption = std::move(caption)](auto&) {
        if (ActiveCaption() != caption)
            Fail("ExpectActive: wanted \"" + Narrow(caption) + "\", active is \"" + Narrow(ActiveCaption()) + "\"");
        return StepResult::Done;
    });
}

void HeadlessRenderer::Fail(std::string what)
{
    std::fprintf(stderr, "headless: %s\n", what.c_str());
    failures_.push_back(std::move(what));
}

void HeadlessRenderer::AnswerBox(HWND box)
{
    UserClick(GetDlgItem(box, IDOK));
}

// ---- the active dialog ------------------------------------------------------------------------

HWND HeadlessRenderer::Active()
{
    return GetActiveDialog();
}

std::wstring HeadlessRenderer::ActiveCaption()
{
    const HWND active = Active();
    return active != nullptr ? GetWindowTextW(active) : std::wstring();
}

HWND HeadlessRenderer::Item(int id)
{
    const HWND active = Active();
    return active != nullptr ? GetDlgItem(active, id) : nullptr;
}

std::wstring HeadlessRenderer::Text(int id)
{
    return GetWindowTextW(Item(id));
}

bool HeadlessRenderer::Checked(int id)
{
    return GetButtonChecked(Item(id));
}

int HeadlessRenderer::Selection(int id)
{
    return GetListSelection(Item(id));
}

bool HeadlessRenderer::Enabled(int id)
{
    return IsWindowEnabled(Item(id)) != FALSE;
}

// ---- Renderer ---------------------------------------------------------------------------------

void HeadlessRenderer::Realise(HWND hDlg)
{
    const DialogTemplate* t = GetDialogTemplate(hDlg);
    dialogs_.push_back({IsMessageBox(hDlg) || t == nullptr ? 0 : t->id, GetWindowTextW(hDlg), hDlg});
    if (IsMessageBox(hDlg))
        messageBoxes_.push_back({GetMessageBoxText(hDlg), GetWindowTextW(hDlg),
                                 GetMessageBoxType(hDlg) & MB_ICONMASK, GetParent(hDlg)});
}

void HeadlessRenderer::Update(HWND hWnd)
{
    if (GetDialogTemplate(hWnd) == nullptr)
        return;
    if (IsWindowVisible(hWnd)) {
        // Searched from the newest, because records are never removed and an ended dialog may have
        // had the same handle value.
        const auto record = std::find_if(dialogs_.rbegin(), dialogs_.rend(),
                                         [&](const DialogRecord& d) { return d.handle == hWnd; });
        if (record != dialogs_.rend())
            record->shown = true;
    }
    const std::int64_t colour = GetWindowBackground(hWnd);
    auto last = std::find_if(backgrounds_.rbegin(), backgrounds_.rend(),
                             [&](const BackgroundChange& c) { return c.dialog == hWnd; });
    // A dialog's first entry is made only for a colour other than the default -1, later ones only
    // on a change: the sequence -1, 255, 255, -1 records 255 and then -1.
    if (last == backgrounds_.rend() ? colour != -1 : last->colour != colour)
        backgrounds_.push_back({ClockNowMs(), hWnd, colour});
}

// Nothing to drop: the records stay for the checks after a run, so a handle in them may belong to
// a window that is gone.
void HeadlessRenderer::Destroy(HWND) {}

void HeadlessRenderer::Wake()
{
    // The flag is set under the lock, so a wake that comes between a waiter's test and its sleep
    // isn't lost.
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
}

bool HeadlessRenderer::PastVirtualLimit(std::optional<std::uint64_t> until) const
{
    // Measured from the start of the clock, not of the step or dialog. With the defaults the limit
    // is 86,400,000 ms, so a deadline at 86,400,001 is past it and one at exactly the limit is
    // not.
    return until && IsVirtualClock() && *until > options_.clockStartMs + options_.virtualLimitMs;
}

bool HeadlessRenderer::TakeWake()
{
    std::lock_guard lock(mutex_);
    return std::exchange(woken_, false);
}

bool HeadlessRenderer::IdleWait(std::optional<std::uint64_t> until)
{
    if (until && IsVirtualClock()) {
        // No sleeping under the virtual clock: the jump makes the deadline due at once, and that
        // is progress, not a stall.
        AdvanceVirtualClockTo(*until);
        return false;
    }
    const auto stallAt = std::chrono::steady_clock::now() + options_.stallTimeout;
    std::unique_lock lock(mutex_);
    if (until && !IsVirtualClock()) {
        // The steady platform clock counts from the steady clock's epoch.
        const auto at = std::chrono::steady_clock::time_point(std::chrono::milliseconds(*until));
        cv_.wait_until(lock, at, [&] { return woken_; });
        woken_ = false;
        return false;
    }
    const bool woken = cv_.wait_until(lock, stallAt, [&] { return woken_; });
    woken_ = false;
    return !woken;
}

void HeadlessRenderer::WaitForInput(std::optional<std::uint64_t> deadlineMs)
{
    if (TakeWake())
        return; // someone queued a message: let the loop serve it first
    const HWND active = Active();
    const bool boxInTheWay = active != nullptr && IsMessageBox(active) && options_.answerMessageBoxes;
    std::optional<std::uint64_t> until = deadlineMs;
    if (!steps_.empty()) {
        // The step stays queued while the box is answered, and runs in a later call on the dialog
        // that is active then.
        if (boxInTheWay && !steps_.front().forMessageBox) {
            AnswerBox(active);
            return;
        }
        std::optional<std::uint64_t> stepUntil;
        // The step may open a modal dialog whose loop calls back in here: pop it first.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // Back to the loop without waiting, so that the messages the step caused are handled
        // before the next step.
        if (step.run(stepUntil) == StepResult::Done)
            return;
        // The same step goes back to the front, which keeps its place and the target a Wait has
        // stored.
        steps_.push_front(std::move(step));
        // The loop's own timer may come first: with a timer due at 100 and a Wait until 500 the
        // clock goes only to 100, so no tick is jumped over.
        until = Earlier(until, stepUntil);
        if (PastVirtualLimit(until)) {
            // The description is read before the pop that destroys it. Only this step is given up;
            // the rest of the script still runs.
            Fail(steps_.front().description + ": still waiting after the virtual time limit");
            steps_.pop_front();
            return;
        }
        if (IdleWait(until)) {
            Fail(steps_.front().description + ": stalled, nothing happened for "
                 + std::to_string(options_.stallTimeout.count()) + " ms");
            steps_.pop_front();
        }
        return;
    }
    if (boxInTheWay) {
        AnswerBox(active);
        return;
    }
    if (PastVirtualLimit(until) && active != nullptr && IsDialogModal(active)) {
        Fail("still running in \"" + Narrow(GetWindowTextW(active)) + "\" after the virtual time limit; ended it with -1");
        EndDialog(active, -1);
        return;
    }
    // IdleWait stands first because the wait has to happen even when no modal dialog is active;
    // the other two tests only decide whether a stall ends one.
    if (IdleWait(until) && active != nullptr && IsDialogModal(active)) {
        Fail("stalled in \"" + Narrow(GetWindowTextW(active)) + "\" with no step left; ended it with -1");
        EndDialog(active, -1);
    }
}

} // namespace plat
