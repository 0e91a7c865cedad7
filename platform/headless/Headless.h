// A scripted user for tests: a Renderer that shows nothing and plays a queue of steps.
//
// Each step runs when the UI thread's loop is idle (nothing sent, posted or due), on the dialog
// that takes input then (the newest visible, enabled one: inside a modal dialog, that dialog;
// inside a message box, the box). After a step the loop handles what it caused before the next
// step runs, so a script reads like what a user does. The virtual clock (win/Clock.h) is on by
// default: when there is nothing to do the clock jumps to the next timer, so timed behaviour
// runs at full speed with exact ticks.
//
//     plat::HeadlessRenderer ui;                  // installs itself, virtual clock at 0 ms
//     ui.ShiftClick(1015)                         // Shift + click on a band button
//       .Select(1028, 3)                          // fourth item of a drop-down list
//       .Type(1032, L"10")
//       .Click(1031)                              // Play: a modal dialog opens inside the click
//       .Wait(60'000)                             // a minute of virtual time in that dialog
//       .Do([&] { EXPECT_EQ(ui.Text(1032), L"処理中"); })
//       .PressEsc()                               // Esc in the dialog that is active then
//       .Close();                                 // close box of the main window
//     dlg.DoModal();                              // runs the script; returns when it closes
//     EXPECT_THAT(ui.Failures(), testing::IsEmpty());
//     EXPECT_EQ(ui.MessageBoxes().at(0).caption, L"フィルタ処理");
//
// Message boxes are answered with OK when they get in the way: when no step is left, or when
// the next step is a click, selection, typing or wait (which cannot be meant for a box). Use
// AnswerMessageBox, PressEnter/PressEsc, Close, Do or ExpectActive to deal with one yourself.
// Every box shown is recorded (text, caption, icon), answered or not.
//
// A step that cannot run (no active dialog, no control with that id) is recorded in Failures()
// and skipped. If the loop has nothing to do, no step left to run and no deadline, the renderer
// waits (in real time) for another thread to send something; after the stall timeout it records
// a failure and ends the active modal dialog with -1, so a broken test fails instead of hanging;
// likewise when a modal dialog (or a Wait/WaitFor step) keeps ticking on the virtual clock for
// a day of virtual time.
//
// Threading: create, script and query it on the UI thread; Wake() is called from any thread.
#pragma once

#include "platform/win/Renderer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class HeadlessRenderer final : public Renderer {
public:
    struct Options {
        bool virtualClock = true;
        std::uint64_t clockStartMs = 0;                // virtual clock only
        bool answerMessageBoxes = true;                // OK any box that gets in the way
        // Real time with nothing to do; generous, as a band-filter worker under a sanitizer may
        // take seconds between two messages.
        std::chrono::milliseconds stallTimeout{15000};
        // Virtual time a modal dialog may run with no step left (a timer that never ends it
        // would otherwise spin forever); then a failure is recorded and it ends with -1.
        std::uint64_t virtualLimitMs = 24ull * 3600 * 1000;
    };

    HeadlessRenderer();
    explicit HeadlessRenderer(const Options& options);
    // Uninstalls itself; back to the steady clock if it switched to the virtual one.
    ~HeadlessRenderer() override;
    HeadlessRenderer(const HeadlessRenderer&) = delete;
    HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

    // ---- the script: steps, in order, on the active dialog ------------------------------------
    HeadlessRenderer& Click(int id, bool shift = false); // button, radio button
    HeadlessRenderer& ShiftClick(int id) { return Click(id, true); }
    HeadlessRenderer& Select(int id, int index, bool shift = false); // drop-down list item
    HeadlessRenderer& Type(int id, std::wstring text);               // replaces an edit's text
    HeadlessRenderer& PressEnter(bool shift = false);
    HeadlessRenderer& PressEsc(bool shift = false);
    HeadlessRenderer& Close();                                       // the close box
    HeadlessRenderer& SysCommand(UINT command);                      // a system menu item
    HeadlessRenderer& AnswerMessageBox();                            // OK; fails if no box is active
    // Lets `ms` of platform time pass with the loop running (every timer tick on the way).
    HeadlessRenderer& Wait(std::uint64_t ms);
    // Lets the loop run until the condition holds (checked whenever the loop is idle), e.g. until
    // a worker thread's progress message has arrived. Fails after the stall timeout.
    HeadlessRenderer& WaitFor(std::function<bool()> condition, std::string what = "condition");
    // Runs code when the loop is idle, e.g. EXPECTs on the active dialog.
    HeadlessRenderer& Do(std::function<void()> action);
    // Records a failure unless the active dialog has this caption.
    HeadlessRenderer& ExpectActive(std::wstring caption);

    // ---- what happened ------------------------------------------------------------------------
    struct MessageBoxRecord {
        std::wstring text;
        std::wstring caption;
        UINT icon = 0; // MB_ICONERROR, MB_ICONWARNING, MB_ICONINFORMATION ... or 0
        HWND owner = nullptr;
    };
    struct DialogRecord {
        int templateId = 0;  // 0 for message boxes
        std::wstring caption;
        HWND handle = nullptr;
        bool shown = false;  // it became visible (a dialog ended while initialising never does)
    };
    struct BackgroundChange {
        std::uint64_t timeMs = 0; // platform clock
        HWND dialog = nullptr;
        std::int64_t colour = -1; // COLORREF, -1 for the default background
    };
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return messageBoxes_; }
    const std::vector<DialogRecord>& DialogsShown() const { return dialogs_; }
    const std::vector<BackgroundChange>& Backgrounds() const { return backgrounds_; }
    const std::vector<std::string>& Failures() const { return failures_; }

    // ---- the active dialog (newest visible and enabled), for Do() steps and after a run ------
    static HWND Active();
    static std::wstring ActiveCaption();
    static HWND Item(int id);          // control of the active dialog, or null
    static std::wstring Text(int id);
    static bool Checked(int id);
    static int Selection(int id);      // -1 when none
    static bool Enabled(int id);

    // ---- Renderer ------------------------------------------------------------------------------
    void Realise(HWND hDlg) override;
    void Update(HWND hWnd) override;
    void Destroy(HWND hDlg) override;
    void WaitForInput(std::optional<std::uint64_t> deadlineMs) override;
    void Wake() override;

private:
    enum class StepResult { Done, NotYet };
    struct Step {
        std::string description;
        bool forMessageBox = false; // may act on an active message box
        std::function<StepResult(std::optional<std::uint64_t>& until)> run;
    };

    HeadlessRenderer& Add(std::string description, bool forMessageBox,
                          std::function<StepResult(std::optional<std::uint64_t>& until)> run);
    HeadlessRenderer& AddOnControl(std::string description, int id, std::function<void(HWND)> act);
    void Fail(std::string what);
    void AnswerBox(HWND box);
    bool TakeWake();
    bool PastVirtualLimit(std::optional<std::uint64_t> until) const;
    // Waits for a wake, a deadline or the stall timeout; true when it stalled.
    bool IdleWait(std::optional<std::uint64_t> until);

    Options options_;
    std::deque<Step> steps_;
    std::vector<MessageBoxRecord> messageBoxes_;
    std::vector<DialogRecord> dialogs_;
    std::vector<BackgroundChange> backgrounds_;
    std::vector<std::string> failures_;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false; // guarded by mutex_
};

} // namespace plat
