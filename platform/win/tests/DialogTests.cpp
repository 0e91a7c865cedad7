// Dialogs, the modal loop, input semantics and message boxes, driven by the headless renderer.
#include "headless/Headless.h"
#include "win/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

constexpr UINT WM_JOB_END = 0x1301;
constexpr UINT WM_JOB_PROGRESS = 0x1302;

ControlTemplate Button(int id, std::wstring text, DWORD style = WS_TABSTOP)
{
    return {id, ControlKind::PushButton, 0, 0, 50, 14, std::move(text), style};
}

ControlTemplate Radio(int id, DWORD style = WS_TABSTOP)
{
    return {id, ControlKind::AutoRadioButton, 0, 0, 30, 12, L"r" + std::to_wstring(id), style};
}

DialogTemplate Dialog(std::wstring caption, std::vector<ControlTemplate> controls, DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU)
{
    DialogTemplate t;
    t.id = 130;
    t.caption = std::move(caption);
    t.cx = 150;
    t.cy = 50;
    t.fontName = L"MS Shell Dlg";
    t.style = style;
    t.controls = std::move(controls);
    return t;
}

// A procedure that ends the dialog on IDOK / IDCANCEL and records every command.
struct Recorder {
    std::vector<std::pair<int, WORD>> commands;
    WindowProc Proc()
    {
        return [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_COMMAND) {
                commands.emplace_back(LOWORD(w), HIWORD(w));
                if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)
                    EndDialog(h, LOWORD(w));
                return 0;
            }
            return DefDlgProcW(h, msg, w, l);
        };
    }
};

TEST(Dialogs, WorkerSendsAreHandledOnTheUiThreadWhileTheModalLoopRuns)
{
    plat::HeadlessRenderer ui;
    const auto uiThread = std::this_thread::get_id();
    std::vector<std::pair<UINT, WPARAM>> handled;
    std::vector<LRESULT> results;
    std::thread worker;
    const INT_PTR r = DialogBoxIndirectParamW(Dialog(L"バンドフィルタ処理", {Button(IDCANCEL, L"キャンセル")}), nullptr,
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            switch (msg) {
            case WM_INITDIALOG:
                worker = std::thread([h, &results] {
                    for (WPARAM i = 1; i <= 3; ++i)
                        results.push_back(SendMessageA(h, WM_JOB_PROGRESS, i, 3));
                    results.push_back(SendMessageA(h, WM_JOB_END, 0, 2));
                    results.push_back(SendMessageA(h, WM_JOB_END, 0, 2)); // after the dialog is gone
                });
                return TRUE;
            case WM_JOB_PROGRESS:
            case WM_JOB_END:
                EXPECT_EQ(std::this_thread::get_id(), uiThread);
                handled.emplace_back(msg, w);
                if (msg == WM_JOB_END)
                    EndDialog(h, l);
                return static_cast<LRESULT>(w) + 100;
            default:
                return DefDlgProcW(h, msg, w, l);
            }
        }, 0);
    worker.join();
    EXPECT_EQ(r, 2);
    EXPECT_EQ(handled, (std::vector<std::pair<UINT, WPARAM>>{
        {WM_JOB_PROGRESS, 1}, {WM_JOB_PROGRESS, 2}, {WM_JOB_PROGRESS, 3}, {WM_JOB_END, 0}}));
    EXPECT_EQ(results, (std::vector<LRESULT>{101, 102, 103, 100, 0}));
    EXPECT_TRUE(ui.Failures().empty());
}

TEST(Dialogs, NestedModalLoopsEndInnermostFirstAndRestoreTheirOwners)
{
    plat::HeadlessRenderer ui;
    std::vector<std::string> events;
    HWND outer = nullptr;
    HWND owner = CreateDialogIndirectParamW(Dialog(L"main", {}, WS_POPUP | WS_VISIBLE), nullptr, nullptr, 0);
    ASSERT_NE(owner, nullptr);
    const DialogTemplate innerTmpl = Dialog(L"inner", {Button(IDCANCEL, L"Cancel")});
    ui.Click(100)
        .ExpectActive(L"inner")
        .Do([&] {
            EXPECT_FALSE(IsWindowEnabled(outer));
            EXPECT_FALSE(IsWindowEnabled(owner));
            PostMessageW(outer, WM_USER, 0, 0); // the outer dialog asks to end now
        })
        .ExpectActive(L"inner") // ... but the inner loop keeps running until it ends itself
        .Click(IDOK)            // not in the inner dialog: recorded as a failure, nothing happens
        .PressEsc();
    const INT_PTR r = DialogBoxIndirectParamW(Dialog(L"outer", {Button(100, L"open"), Button(IDCANCEL, L"Cancel")}), owner,
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_INITDIALOG)
                outer = h;
            if (msg == WM_USER) {
                events.push_back("outer asked to end");
                EndDialog(h, 7);
            }
            if (msg == WM_COMMAND && LOWORD(w) == 100) {
                const INT_PTR inner = DialogBoxIndirectParamW(innerTmpl, h,
                    [&](HWND d, UINT m, WPARAM iw, LPARAM il) -> LRESULT {
                        if (m == WM_COMMAND && LOWORD(iw) == IDCANCEL)
                            EndDialog(d, 3);
                        return DefDlgProcW(d, m, iw, il);
                    }, 0);
                events.push_back("inner returned " + std::to_string(inner));
                EXPECT_TRUE(IsWindowEnabled(h));
                EXPECT_FALSE(IsWindowEnabled(owner));
            }
            return DefDlgProcW(h, msg, w, l);
        }, 0);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(events, (std::vector<std::string>{"outer asked to end", "inner returned 3"}));
    EXPECT_FALSE(IsWindow(outer));
    EXPECT_TRUE(IsWindowEnabled(owner));
    ASSERT_EQ(ui.Failures().size(), 1u);
    EXPECT_NE(ui.Failures()[0].find("no control 1"), std::string::npos);
    DestroyWindow(owner);
}

TEST(Dialogs, ShiftStateIsThatOfTheInputBeingHandled)
{
    plat::HeadlessRenderer ui;
    std::vector<std::pair<int, bool>> seen; // (control, Shift down while its click was handled)
    std::vector<bool> seenLater;            // in a message posted by the click, handled afterwards
    ui.ShiftClick(1015).Click(1016).ShiftClick(1011).Select(1029, 1, true).PressEnter();
    DialogTemplate t = Dialog(L"bands", {Radio(1011, WS_GROUP), Radio(1015, WS_GROUP), Radio(1016, WS_GROUP),
                                         {1029, ControlKind::DropDownList, 0, 0, 60, 100, L"", WS_TABSTOP}});
    DialogBoxIndirectParamW(t, nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG) {
            for (const wchar_t* item : {L"31.5Hz帯域", L"63Hz帯域"})
                SendMessageW(GetDlgItem(h, 1029), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
        if (msg == WM_COMMAND && LOWORD(w) == IDOK)
            EndDialog(h, IDOK);
        else if (msg == WM_COMMAND) {
            seen.emplace_back(LOWORD(w), GetKeyState(VK_SHIFT) < 0);
            PostMessageW(h, WM_USER, 0, 0);
        }
        if (msg == WM_USER)
            seenLater.push_back(GetKeyState(VK_SHIFT) < 0);
        return DefDlgProcW(h, msg, w, l);
    }, 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1015, true}, {1016, false}, {1011, true}, {1029, true}}));
    // A later message answers with the state of the last input, not with a fresh reading.
    EXPECT_EQ(seenLater, (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(ui.Failures().empty());
}

} // namespace
