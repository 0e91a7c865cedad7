// The scripted renderer itself: waiting on other threads, and failing instead of hanging.
#include "platform/headless/Headless.h"
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs modal dialogs under a HeadlessRenderer whose steps are queued first, because
// DialogBoxIndirectParamW returns only once the dialog has ended. Each test opens the popup built
// here, with its one Cancel button, and passes its messages to EndOnCancel. A dialog closed by its
// script leaves Failures() empty; one stopped by a limit of the renderer returns -1 and records
// why.
DialogTemplate Small(std::wstring caption)
{
    DialogTemplate t;
    t.caption = std::move(caption);
    t.cx = 100;
    t.cy = 40;
    t.style = WS_POPUP | WS_CAPTION;
    t.controls.push_back({IDCANCEL, ControlKind::PushButton, 7, 7, 50, 14, L"キャンセル", WS_TABSTOP});
    return t;
}

LRESULT EndOnCancel(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL)
        EndDialog(h, IDCANCEL);
    return DefDlgProcW(h, msg, w, l);
}

TEST(Headless, WaitForLetsAWorkerThreadCatchUp)
{
    plat::HeadlessRenderer ui;
    std::atomic<bool> release{false};
    int progress = 0;
    std::thread worker;
    ui.WaitFor([&] { return progress == 1; }, "first progress")
        .Do([&] { release = true; })
        .WaitFor([&] { return progress == 2; }, "second progress")
        .PressEsc();
    const INT_PTR r = DialogBoxIndirectParamW(Small(L"job"), nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG) {
            // h is copied because the callback returns while the worker still runs; release is a
            // local of the test, kept alive for the worker by the join below.
            worker = std::thread([h, &release] {
                SendMessageA(h, WM_USER, 1, 0);
                // Holding the second message back until the script sets release keeps progress at
                // 1 until the first WaitFor has seen it.
                while (!release)
                    std::this_thread::yield();
                SendMessageA(h, WM_USER, 2, 0);
            });
        }
        if (msg == WM_USER)
            progress = static_cast<int>(w);
        return EndOnCancel(h, msg, w, l);
    }, 0);
    worker.join();
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(ui.Failures().empty());
}

TEST(Headless, AStalledDialogFailsAndEndsInsteadOfHanging)
{
    plat::HeadlessRenderer ui({.stallTimeout = std::chrono::milliseconds(30)});
    ui.WaitFor([] { return false; }, "never");
    EXPECT_EQ(DialogBoxIndirectParamW(Small(L"stuck"), nullptr, EndOnCancel, 0), -1);
    // ASSERT, because the next lines index both entries: the step that waited, then the dialog's
    // caption.
    ASSERT_EQ(ui.Failures().size(), 2u);
    EXPECT_NE(ui.Failures()[0].find("WaitFor(never): stalled"), std::string::npos);
    EXPECT_NE(ui.Failures()[1].find("stalled in \"stuck\""), std::string::npos);
}

TEST(Headless, ATimerThatNeverEndsItsDialogStopsAtTheVirtualLimit)
{
    plat::HeadlessRenderer ui({.virtualLimitMs = 60'000});
    int ticks = 0;
    const INT_PTR r = DialogBoxIndirectParamW(Small(L"ticking"), nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG)
            SetTimer(h, 1, 500, nullptr);
        if (msg == WM_TIMER)
            ++ticks;
        return EndOnCancel(h, msg, w, l);
    }, 0);
    EXPECT_EQ(r, -1);
    // 60'000 / 500 = 120 ticks; the script is empty, so no Cancel arrives and only the limit ends
    // the dialog.
    EXPECT_EQ(ticks, 120);
    EXPECT_EQ(ui.Failures().size(), 1u);
}

TEST(Headless, WaitOnTheSteadyClockTakesRealTime)
{
    plat::HeadlessRenderer ui({.virtualClock = false});
    EXPECT_FALSE(plat::IsVirtualClock());
    const ULONGLONG start = GetTickCount64();
    ui.Wait(40).PressEsc();
    DialogBoxIndirectParamW(Small(L"steady"), nullptr, EndOnCancel, 0);
    EXPECT_GE(GetTickCount64() - start, 40u);
    EXPECT_TRUE(ui.Failures().empty());
}

} // namespace
