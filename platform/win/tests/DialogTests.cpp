// Dialogs, the modal loop, input semantics and message boxes, driven by the headless renderer.
#include "platform/headless/Headless.h"
#include "platform/win/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

// Both numbers lie above WM_USER (0x0400), clear of the system messages that DefDlgProcW acts on.
constexpr UINT WM_JOB_END = 0x1301;
constexpr UINT WM_JOB_PROGRESS = 0x1302;

ControlTemplate Button(int id, std::wstring text, DWORD style = WS_TABSTOP)
{
    return {id, ControlKind::PushButton, 0, 0, 50, 14, std::move(text), style};
}

// The text is made from the id, so control 1021 reads "r1021". With the default style the button
// joins the group before it; WS_GROUP in `style` starts a new group.
ControlTemplate Radio(int id, DWORD style = WS_TABSTOP)
{
    return {id, ControlKind::AutoRadioButton, 0, 0, 30, 12, L"r" + std::to_wstring(id), style};
}

// The default style lacks WS_VISIBLE. A modal dialog is shown all the same, but a modeless one
// stays hidden until ShowWindow.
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
    // The procedure keeps a pointer to this Recorder, which must therefore outlive the dialog.
    // However many procedures are made from it, they add to the same list.
    WindowProc Proc()
    {
        return [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_COMMAND) {
                // The low word is the control's id and the high word the notification code: a new
                // selection in list 1029 is stored as {1029, 1}.
                commands.emplace_back(LOWORD(w), HIWORD(w));
                if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)
                    EndDialog(h, LOWORD(w));
                return 0;
            }
            return DefDlgProcW(h, msg, w, l);
        };
    }
};

// `handled` is filled on the UI thread and `results` on the worker, and both are compared only
// after the join, so neither needs a lock.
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
                // The handle is captured by value because the parameter is gone once this handler
                // returns, while the worker goes on using it.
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
                // EndDialog only marks the dialog, so the return below still reaches the waiting
                // worker as 0 + 100.
                if (msg == WM_JOB_END)
                    EndDialog(h, l);
                return static_cast<LRESULT>(w) + 100;
            default:
                return DefDlgProcW(h, msg, w, l);
            }
        }, 0);
    // Joining makes sure the fifth send has returned before `results` is read. It also has to come
    // before `worker` is destroyed, since destroying a joinable thread terminates the program.
    worker.join();
    EXPECT_EQ(r, 2);
    EXPECT_EQ(handled, (std::vector<std::pair<UINT, WPARAM>>{
        {WM_JOB_PROGRESS, 1}, {WM_JOB_PROGRESS, 2}, {WM_JOB_PROGRESS, 3}, {WM_JOB_END, 0}}));
    // The procedure answers wParam + 100, hence 101 to 103 for progress and 100 for the end. The
    // last 0 comes from the platform, which refuses a dead handle and releases with 0 a sender
    // still queued when the window goes.
    EXPECT_EQ(results, (std::vector<LRESULT>{101, 102, 103, 100, 0}));
    EXPECT_TRUE(ui.Failures().empty());
}

// Three windows deep: a modeless owner, a modal dialog on it and a second modal dialog opened from
// the first one's button. The script is laid down beforehand and plays while the loops wait for
// input, which is why its steps can use `outer`.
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
            // Both dialogs belong to this thread and share its queue, so the inner loop is the one
            // that delivers this message to the outer procedure.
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
                // This runs while the handler of button 100 is still waiting for the inner dialog
                // further up the stack. The result 7 is therefore only stored, and takes effect
                // when that handler has returned.
                events.push_back("outer asked to end");
                EndDialog(h, 7);
            }
            if (msg == WM_COMMAND && LOWORD(w) == 100) {
                // The call comes back only after the inner dialog has ended, so the outer
                // procedure is entered again for other messages in the meantime.
                const INT_PTR inner = DialogBoxIndirectParamW(innerTmpl, h,
                    [&](HWND d, UINT m, WPARAM iw, LPARAM il) -> LRESULT {
                        if (m == WM_COMMAND && LOWORD(iw) == IDCANCEL)
                            EndDialog(d, 3);
                        return DefDlgProcW(d, m, iw, il);
                    }, 0);
                events.push_back("inner returned " + std::to_string(inner));
                // Only the inner dialog's owner is enabled again here. The outer dialog is still
                // open, so the window beneath it stays disabled until the outer loop ends too.
                EXPECT_TRUE(IsWindowEnabled(h));
                EXPECT_FALSE(IsWindowEnabled(owner));
            }
            return DefDlgProcW(h, msg, w, l);
        }, 0);
    EXPECT_EQ(r, 7);
    // This order proves the nesting: the outer dialog was asked to end first, yet the inner one
    // ran on and returned its own result, 3.
    EXPECT_EQ(events, (std::vector<std::string>{"outer asked to end", "inner returned 3"}));
    EXPECT_FALSE(IsWindow(outer));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The assertion leaves the test on a wrong count, so the next line never indexes an empty
    // list.
    ASSERT_EQ(ui.Failures().size(), 1u);
    EXPECT_NE(ui.Failures()[0].find("no control 1"), std::string::npos);
    DestroyWindow(owner);
}

TEST(Dialogs, ShiftStateIsThatOfTheInputBeingHandled)
{
    plat::HeadlessRenderer ui;
    std::vector<std::pair<int, bool>> seen; // (control, Shift down while its click was handled)
    std::vector<bool> seenLater;            // in a message posted by the click, handled afterwards
    // Shift is down, up, down and down for the four control inputs. Enter then ends the dialog as
    // IDOK, which the procedure keeps out of `seen`, so five inputs leave four entries.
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
            // The loop waits for input only when nothing is queued, so this message is handled
            // before the next scripted step and finds the Shift state of its own click.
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

// The list is filled and queried by messages during WM_INITDIALOG; afterwards the script works the
// same controls as a user would.
TEST(Dialogs, AutoRadioGroupsAndDropDownListsBehaveAsTheRealControls)
{
    plat::HeadlessRenderer ui;
    // 1021..1023 form one group; 1011 and 1012 are groups of their own; 1029 is a list.
    DialogTemplate t = Dialog(L"main", {Radio(1021, WS_GROUP | WS_TABSTOP), Radio(1022), Radio(1023),
                                        Radio(1011, WS_GROUP), Radio(1012, WS_GROUP),
                                        {1029, ControlKind::DropDownList, 0, 0, 60, 100, L"", WS_GROUP | WS_TABSTOP}});
    Recorder rec;
    HWND dlg = nullptr;
    // 1021 was checked in WM_INITDIALOG, so this click has to clear it as well as check 1022.
    ui.Click(1022)
        .Do([&] {
            EXPECT_FALSE(ui.Checked(1021));
            EXPECT_TRUE(ui.Checked(1022));
        })
        .Click(1011)
        .Click(1012)
        .Do([&] {
            EXPECT_TRUE(ui.Checked(1011)); // a group of its own is not cleared by its neighbour
            EXPECT_TRUE(ui.Checked(1012));
            EXPECT_TRUE(ui.Checked(1022));
        })
        .Select(1029, 2)
        .Do([&] { EXPECT_EQ(ui.Selection(1029), 2); })
        .PressEsc();
    DialogBoxIndirectParamW(t, nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG) {
            dlg = h;
            const HWND list = GetDlgItem(h, 1029);
            // CB_ADDSTRING returns the new item's index. The texts begin with the digits 1 to 3,
            // so item[0] - L'1' gives the expected 0, 1 and 2.
            for (const wchar_t* item : {L"1 秒", L"2 秒", L"3 秒"})
                EXPECT_EQ(SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item)), item[0] - L'1');
            EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
            EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 5, 0), CB_ERR); // out of range: no selection
            EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 1, 0), 1);
            EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
            wchar_t text[8] = {};
            // The length leaves out the terminator: a digit, a space and one more character make
            // 3, so copying the text needs room for 4.
            EXPECT_EQ(SendMessageW(list, CB_GETLBTEXTLEN, 2, 0), 3);
            EXPECT_EQ(SendMessageW(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 3);
            EXPECT_STREQ(text, L"3 秒");
            // With three items the valid indices are 0 to 2, which makes 3 the first one past the
            // end.
            EXPECT_EQ(SendMessageW(list, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)), CB_ERR);
            SendMessageW(GetDlgItem(h, 1021), BM_SETCHECK, BST_CHECKED, 0);
            EXPECT_EQ(SendMessageW(GetDlgItem(h, 1021), BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
            // A list answers this button message with 0 instead of taking it for one of its own.
            EXPECT_EQ(SendMessageW(list, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
            return TRUE;
        }
        return rec.Proc()(h, msg, w, l);
    }, 0);
    // Only user input shows up here: setting the check and the selection by message sent no
    // WM_COMMAND. Esc arrives as IDCANCEL although the template has no control with that id.
    EXPECT_EQ(rec.commands, (std::vector<std::pair<int, WORD>>{
        {1022, BN_CLICKED}, {1011, BN_CLICKED}, {1012, BN_CLICKED}, {1029, CBN_SELCHANGE}, {IDCANCEL, BN_CLICKED}}));
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_TRUE(ui.Failures().empty());
}

// Each dialog has the cancel button as its only control, so Enter is seen to give IDOK even
// without an OK button.
TEST(Dialogs, CloseEnterAndEscFollowTheDialogManager)
{
    struct Case {
        const char* name;
        DWORD style;
        // False adds WS_DISABLED to the cancel button, which must then block Esc and a close
        // request as well as a click.
        bool cancelEnabled;
        std::function<void(plat::HeadlessRenderer&)> script;
        std::vector<int> commands; // ids of the WM_COMMANDs the dialog receives
    };
    const DWORD withMenu = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD noMenu = WS_POPUP | WS_CAPTION;
    // In the greyed cases the script finishes with Enter, because the steps before it must leave
    // the dialog open. If one of them got through, IDCANCEL would be recorded instead of the
    // single IDOK.
    const Case cases[] = {
        {"close box with system menu", withMenu, true, [](auto& ui) { ui.Close(); }, {IDCANCEL}},
        {"close request without system menu", noMenu, true, [](auto& ui) { ui.Close(); }, {IDCANCEL}},
        {"close request with the cancel button greyed", noMenu, false,
         [](auto& ui) { ui.Close().Click(IDCANCEL).PressEnter(); }, {IDOK}},
        {"Enter", noMenu, true, [](auto& ui) { ui.PressEnter(); }, {IDOK}},
        {"Esc", noMenu, true, [](auto& ui) { ui.PressEsc(); }, {IDCANCEL}},
        {"Esc with the cancel button greyed", noMenu, false,
         [](auto& ui) { ui.PressEsc().Click(IDCANCEL).PressEnter(); }, {IDOK}},
    };
    for (const Case& c : cases) {
        // A new renderer and recorder for each case keep its steps, failures and commands apart
        // from those of the others.
        plat::HeadlessRenderer ui;
        // This only lays down the steps; they play once the dialog below runs its loop.
        c.script(ui);
        Recorder rec;
        DialogTemplate t = Dialog(L"d", {Button(IDCANCEL, L"キャンセル", WS_TABSTOP | (c.cancelEnabled ? 0 : WS_DISABLED))}, c.style);
        DialogBoxIndirectParamW(t, nullptr, rec.Proc(), 0);
        std::vector<int> ids;
        for (auto& [id, code] : rec.commands)
            ids.push_back(id);
        EXPECT_EQ(ids, c.commands) << c.name;
        EXPECT_TRUE(ui.Failures().empty()) << c.name;
    }
}

TEST(Dialogs, MessageBoxIsAModalDialogOwnedByItsWindow)
{
    plat::HeadlessRenderer ui;
    HWND owner = nullptr;
    int answer = 0;
    ui.Click(100)
        .Do([&] {
            // This step runs inside the message box's own modal loop, while the MessageBoxW call
            // in the procedure below has yet to return.
            const HWND box = ui.Active();
            EXPECT_TRUE(plat::IsMessageBox(box));
            EXPECT_EQ(GetWindowTextW(box), L"フィルタ処理");
            EXPECT_EQ(plat::GetMessageBoxText(box), L"エラー発生.\n");
            EXPECT_EQ(GetParent(box), owner);
            EXPECT_FALSE(IsWindowEnabled(owner));
        })
        .AnswerMessageBox()
        .Click(100) // the second box is answered because the next step is a click
        .Click(IDCANCEL);
    Recorder rec;
    DialogBoxIndirectParamW(Dialog(L"main", {Button(100, L"再生..."), Button(IDCANCEL, L"x")}), nullptr,
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_INITDIALOG)
                owner = h;
            if (msg == WM_COMMAND && LOWORD(w) == 100) {
                // The handler stops here until the box is answered, and its owner must be enabled
                // again by the time the call returns.
                answer = MessageBoxW(h, L"エラー発生.\n", L"フィルタ処理", MB_OK | MB_ICONERROR);
                EXPECT_TRUE(IsWindowEnabled(h));
                return 0;
            }
            return rec.Proc()(h, msg, w, l);
        }, 0);
    EXPECT_EQ(answer, IDOK);
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(ui.MessageBoxes()[1].text, L"エラー発生.\n");
    EXPECT_EQ(ui.MessageBoxes()[1].caption, L"フィルタ処理");
    // MB_OK is 0, so masking the type with MB_ICONMASK leaves just the icon bits, 0x10.
    EXPECT_EQ(ui.MessageBoxes()[1].icon, MB_ICONERROR);
    // The dialog is gone by now, so its handle serves only as a value to compare.
    EXPECT_EQ(ui.MessageBoxes()[1].owner, owner);
    EXPECT_TRUE(ui.Failures().empty());
}

// No renderer is created here, so nobody could press OK, and a box that waited for an answer would
// hang the test.
TEST(Dialogs, MessageBoxWithoutARendererAnswersAtOnce)
{
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"Tessivandrel", MB_ICONWARNING), IDOK);
}

// Time moves only on the virtual clock, so the moments of the colour changes can be compared
// exactly.
TEST(Dialogs, BackgroundFollowsCtlColorAndTimersOnTheVirtualClock)
{
    plat::HeadlessRenderer ui({.virtualClock = true, .clockStartMs = 5000});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    EXPECT_EQ(GetBrushColor(blue), RGB(0, 0, 255));
    bool on = true;
    std::vector<std::pair<bool, ULONGLONG>> shows;
    // From 5000 the timer of 500 ms fires at 5500, 6000 and 6500. The wait ends at 6600, so Esc
    // closes the dialog before the tick due at 7000.
    ui.Wait(1600).PressEsc();
    DialogTemplate t = Dialog(L"再生中", {Button(IDCANCEL, L"キャンセル")}, WS_POPUP | WS_CAPTION);
    DialogBoxIndirectParamW(t, nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        switch (msg) {
        case WM_INITDIALOG:
            SetTimer(h, 1, 500, nullptr);
            return TRUE;
        case WM_SHOWWINDOW:
            shows.emplace_back(w != 0, GetTickCount64());
            return 0;
        case WM_CTLCOLORDLG:
            // The brush handle itself is the message's result, so both brushes have to live until
            // the dialog has closed.
            return reinterpret_cast<LRESULT>(on ? red : blue);
        case WM_TIMER:
            // The flag changes before the repaint is asked for, because WM_CTLCOLORDLG reads it to
            // choose the brush. UpdateWindow has the repaint done at once, so the check below
            // already sees the new colour.
            on = !on;
            InvalidateRect(h, nullptr, TRUE);
            UpdateWindow(h);
            // The wider signed type leaves room for -1, the default background, beside every
            // colour. Red is in the low byte, so RGB(255, 0, 0) is 255 and RGB(0, 0, 255) is
            // 16711680.
            EXPECT_EQ(GetWindowBackground(h), static_cast<std::int64_t>(on ? RGB(255, 0, 0) : RGB(0, 0, 255)));
            return 0;
        case WM_COMMAND:
            if (LOWORD(w) == IDCANCEL) {
                KillTimer(h, 1);
                EndDialog(h, IDCANCEL);
            }
            return 0;
        default:
            return DefDlgProcW(h, msg, w, l);
        }
    }, 0);
    std::vector<std::pair<ULONGLONG, std::int64_t>> colours;
    for (auto& c : ui.Backgrounds())
        colours.emplace_back(c.timeMs, c.colour);
    const std::int64_t r = RGB(255, 0, 0), b = RGB(0, 0, 255);
    // The first entry is the red of the first showing; each tick then flips the flag, giving blue,
    // red and blue.
    EXPECT_EQ(colours, (std::vector<std::pair<ULONGLONG, std::int64_t>>{{5000, r}, {5500, b}, {6000, r}, {6500, b}}));
    // Closing hides the dialog, which sends the second WM_SHOWWINDOW, with wParam 0, at the moment
    // of Esc.
    EXPECT_EQ(shows, (std::vector<std::pair<bool, ULONGLONG>>{{true, 5000}, {false, 6600}}));
    DeleteObject(red);
    DeleteObject(blue);
    EXPECT_EQ(GetBrushColor(red), CLR_INVALID);
}

// The script is empty: the dialog has to end by itself, from the message that announces its first
// showing.
TEST(Dialogs, EndDialogWhileItIsFirstShownClosesItWithThatResult)
{
    plat::HeadlessRenderer ui;
    int shown = 0;
    const INT_PTR r = DialogBoxIndirectParamW(Dialog(L"d", {Button(IDCANCEL, L"x")}, WS_POPUP), nullptr,
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_SHOWWINDOW) {
                ++shown;
                EndDialog(h, -12); // a second end while it is hidden does no harm
                return 0;
            }
            return DefDlgProcW(h, msg, w, l);
        }, 0);
    // The value differs from -1, which would mean that the dialog could not be created.
    EXPECT_EQ(r, -12);
    // One message is for showing and one for hiding, and the handler calls EndDialog in both.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(ui.DialogsShown().size() == 1 && ui.DialogsShown()[0].caption == L"d");
}

// Records what a renderer is told, in order.
class RecordingRenderer : public plat::Renderer {
public:
    std::vector<std::string> log;
    // The platform keeps a pointer it does not own, so the destructor has to take it out again
    // before the object goes.
    RecordingRenderer() { plat::SetRenderer(this); }
    ~RecordingRenderer() override { plat::SetRenderer(nullptr); }
    void Realise(HWND h) override { log.push_back("realise " + Name(h)); }
    void Update(HWND h) override { log.push_back("update " + Name(h)); }
    // Looking up control 5 during the call itself records whether the controls still exist while
    // the dialog is being destroyed.
    void Destroy(HWND h) override { log.push_back("destroy " + Name(h) + (IsWindow(GetDlgItem(h, 5)) ? " (controls alive)" : "")); }
    // Returning at once is enough here, because the test calls the window functions directly and
    // runs no loop.
    void WaitForInput(std::optional<std::uint64_t>) override {}
    void Wake() override {}

private:
    static std::string Name(HWND h)
    {
        // A dialog has no control id and gives 0, so the log can tell it from its controls.
        const int id = GetDlgCtrlID(h);
        return id != 0 ? std::to_string(id) : "dialog";
    }
};

TEST(Dialogs, RendererSeesRealiseBeforeInitThenEveryChangeThenDestroy)
{
    RecordingRenderer renderer;
    DialogTemplate t = Dialog(L"main", {{5, ControlKind::Edit, 0, 0, 25, 12, L"", WS_TABSTOP},
                                        {6, ControlKind::Icon, 0, 0, 20, 20, L"128", 0},
                                        Button(7, L"b", WS_TABSTOP)});
    // The dialog is modeless, so the call returns after WM_INITDIALOG and the test makes each
    // change itself, in a known order.
    HWND dlg = CreateDialogIndirectParamW(t, nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG) {
            renderer.log.push_back("init");
            EXPECT_EQ(reinterpret_cast<HWND>(w), GetDlgItem(h, 5)); // the first tab stop
        }
        if (msg == WM_COMMAND)
            renderer.log.push_back("command " + std::to_string(LOWORD(w)) + "/" + std::to_string(HIWORD(w)));
        if (msg == WM_SYSCOMMAND)
            renderer.log.push_back("syscommand " + std::to_string(w));
        return DefDlgProcW(h, msg, w, l);
    }, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(IsWindowVisible(dlg)); // no WS_VISIBLE in the template
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 5));
    // The icon control's text "128" is read as a decimal resource id.
    EXPECT_EQ(plat::GetWindowIconId(GetDlgItem(dlg, 6)), 128);
    EXPECT_TRUE(AppendSystemMenuItem(dlg, 0, L""));
    EXPECT_TRUE(AppendSystemMenuItem(dlg, 16, L"Tessivandrelについて(&A)..."));
    // The separator counts as an entry, so two calls give two items.
    EXPECT_EQ(plat::GetSystemMenuItems(dlg).size(), 2u);
    ShowWindow(dlg, SW_SHOW);
    plat::UserSetText(GetDlgItem(dlg, 5), L"10");
    EXPECT_EQ(GetWindowTextW(GetDlgItem(dlg, 5)), L"10");
    EnableWindow(GetDlgItem(dlg, 7), FALSE);
    // The click leaves neither an update nor a command in the log, which goes straight from
    // "update 7" to "syscommand 16".
    plat::UserClick(GetDlgItem(dlg, 7)); // greyed: nothing happens
    plat::UserSysCommand(dlg, 16);
    SetWindowTextW(dlg, L"main");        // unchanged text: no update
    DestroyWindow(dlg);
    // The three dialog updates fall where the menu items are added and the window is shown. For
    // the edit field the update comes before the command, so the renderer hears of the new text
    // before the procedure reacts; 768 is EN_CHANGE, 0x0300.
    const std::vector<std::string> expected = {
        "realise dialog", "init", "update 5" /* focus */, "update dialog", "update dialog", "update dialog",
        "update 5", "command 5/768", "update 7", "syscommand 16", "destroy dialog (controls alive)"};
    EXPECT_EQ(renderer.log, expected);
    EXPECT_FALSE(IsWindow(dlg));
}

} // namespace
