// The dialog model: dialogs and controls realised from templates, their state, the built-in
// control behaviour, the modal loop, user input as the real controls would turn it into
// messages, message boxes and brushes.
#include "platform/win/Clock.h"
#include "platform/win/Internal.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>

using namespace plat::detail;

namespace plat::detail {

namespace {

// What renderers and tests see of a window: the dialog a control belongs to, or the dialog itself.
std::shared_ptr<Window> DialogOf(const std::shared_ptr<Window>& w)
{
    if (!w)
        return nullptr;
    if (w->controlIndex >= 0)
        return OwnWindow(w->parent);
    return w;
}

// Moves the thread's focus without sending any message; a null handle clears it. The new value is
// stored before either update, so a renderer that reads the focus while it redraws the old or the
// new control sees the final state.
void SetFocusTo(ThreadQueue& q, HWND h)
{
    const HWND old = q.focus;
    if (old == h)
        return;
    q.focus = h;
    if (auto w = OwnWindow(old))
        NotifyUpdate(*w);
    if (auto w = OwnWindow(h))
        NotifyUpdate(*w);
}

// Walks the controls in template order and takes the first one that has WS_TABSTOP and is enabled
// and visible at this moment. The result is null when there is none, and CreateDialogImpl then
// sets no default focus.
HWND FirstTabStop(const Window& dlg)
{
    for (HWND h : dlg.controls) {
        auto c = OwnWindow(h);
        if (!c)
            continue;
        const ControlTemplate* t = c->Control();
        if (t != nullptr && (t->style & WS_TABSTOP) != 0 && c->enabled && c->visible)
            return h;
    }
    return nullptr;
}

bool IsButtonKind(ControlKind k)
{
    return k == ControlKind::PushButton || k == ControlKind::DefPushButton
        || k == ControlKind::AutoRadioButton;
}

// The user presses a dialog button by keyboard or close box: refused when the button with
// that id exists and is greyed out, as a greyed button cannot be pressed with the mouse either.
void PressDialogCommand(const std::shared_ptr<Window>& dlg, int id)
{
    // A missing button does not stop the command: it goes out with a null lParam. The message box
    // relies on this, because it has only an IDOK button and Esc still has to arrive as IDCANCEL.
    HWND button = GetDlgItem(dlg->handle, id);
    if (auto b = OwnWindow(button); b && !b->enabled)
        return;
    CallProc(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
             reinterpret_cast<LPARAM>(button));
}

// Brush handles here are plain numbers that serve as keys into the colour map, not pointers. The
// mutex guards both the map and the counter, as brushes are shared by all threads.
struct Brushes {
    std::mutex mutex;
    std::map<std::uintptr_t, COLORREF> colours;
    std::uintptr_t next = 0x20000;
};

Brushes& TheBrushes()
{
    // Allocated once and never freed, so brushes can still be looked up while other static objects
    // are being destroyed at exit.
    static Brushes* brushes = new Brushes;
    return *brushes;
}

std::optional<COLORREF> BrushColour(HBRUSH h)
{
    Brushes& b = TheBrushes();
    std::lock_guard lock(b.mutex);
    auto it = b.colours.find(reinterpret_cast<std::uintptr_t>(h));
    // An unknown handle gives no value rather than a colour, because 0 is itself a colour (black).
    if (it == b.colours.end())
        return std::nullopt;
    return it->second;
}

// The template as the user sees it: caption and control texts in the UI language (an icon
// static's text is its resource id and stays).
std::shared_ptr<const DialogTemplate> Localised(const DialogTemplate& tmpl)
{
    // A copy is made in both branches, so the window holds its own template and the caller's may
    // go away as soon as creation returns. Windows keep this copy for their whole life.
    if (i18n::IsSourceLanguage())
        return std::make_shared<const DialogTemplate>(tmpl);
    auto t = std::make_shared<DialogTemplate>(tmpl);
    t->caption = i18n::Tr(t->caption);
    for (ControlTemplate& c : t->controls)
        if (c.kind != ControlKind::Icon)
            c.text = i18n::Tr(c.text);
    return t;
}

// Tears a window down in a fixed order: owned dialogs, WM_DESTROY, the renderer's side, the
// controls, then the window itself. The controls are still registered during WM_DESTROY, so the
// handler can read them a last time. A control is just unregistered and gets no message here.
void DestroyImpl(const std::shared_ptr<Window>& w)
{
    // A handler that calls DestroyWindow again from WM_DESTROY ends up here and returns at once,
    // so nothing is torn down twice.
    if (w->destroying)
        return;
    w->destroying = true;
    if (w->controlIndex < 0) {
        // Owned dialogs go first, as the real system destroys owned windows with their owner.
        for (auto& other : ThreadWindows())
            if (other->owner == w->handle && other->controlIndex < 0)
                DestroyImpl(other);
        CallProc(w, WM_DESTROY, 0, 0);
        // The pointer is used only while it is still the queue's current renderer; a dialog
        // realised by one that has since been replaced makes no call through the old pointer.
        if (w->realisedBy != nullptr && w->realisedBy == w->queue->renderer)
            w->realisedBy->Destroy(w->handle);
        w->realisedBy = nullptr;
        for (HWND h : w->controls)
            if (auto c = OwnWindow(h))
                Unregister(*c);
    }
    Unregister(*w);
}

} // namespace

// Tells the renderer that a window's state changed. Only dialogs record who realised them, so a
// control goes through its parent, and the update is dropped if that parent is gone. Nothing is
// sent before the dialog is realised or once the window passed in is being destroyed.
void NotifyUpdate(Window& w)
{
    Window* dlg = &w;
    std::shared_ptr<Window> parent;
    if (w.controlIndex >= 0) {
        parent = OwnWindow(w.parent);
        if (!parent)
            return;
        dlg = parent.get();
    }
    if (dlg->realisedBy != nullptr && dlg->realisedBy == w.queue->renderer && !w.destroying)
        dlg->realisedBy->Update(w.handle);
}

// Brings a window up to date with the renderer; for a dialog it first asks the dialog's proc for
// the background brush.
void PaintNow(const std::shared_ptr<Window>& w)
{
    // Cleared before the proc runs, so an InvalidateRect made by the handler counts as a new
    // request instead of being lost.
    w->needsPaint = false;
    if (w->IsDialog()) {
        const LRESULT r = CallProc(w, WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(w->handle));
        const auto colour = BrushColour(reinterpret_cast<HBRUSH>(r));
        // The colour itself is stored, not the brush handle, so deleting the brush later leaves
        // the background as it is. The wider signed type leaves room for -1, meaning no known
        // brush was returned.
        w->background = colour ? static_cast<std::int64_t>(*colour) : -1;
    }
    NotifyUpdate(*w);
}

// The built-in behaviour of controls for messages sent by the program. State changes made here
// update the renderer but send no WM_COMMAND to the dialog; only the User functions further down
// notify it.
LRESULT ControlProc(Window& w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const ControlTemplate* t = w.Control();
    if (t == nullptr)
        return 0;
    const bool button = IsButtonKind(t->kind);
    const bool list = t->kind == ControlKind::DropDownList;
    const auto count = static_cast<LRESULT>(w.items.size());
    switch (msg) {
    case BM_GETCHECK:
        return button && w.checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Any value other than BST_CHECKED unchecks the button. Other radio buttons of the group
        // are left alone; only UserClick clears them.
        if (button && w.checked != (wParam == BST_CHECKED)) {
            w.checked = wParam == BST_CHECKED;
            NotifyUpdate(w);
        }
        return 0;
    case CB_ADDSTRING:
        if (!list || lParam == 0)
            return CB_ERR;
        w.items.push_back(i18n::Tr(reinterpret_cast<const wchar_t*>(lParam)));
        NotifyUpdate(w);
        // The count was taken before the item was added, so it is the index of the new item: with
        // three items present, the fourth is added and 3 is returned.
        return count;
    case CB_GETCOUNT:
        return list ? count : CB_ERR;
    case CB_GETCURSEL:
        return list ? w.selection : CB_ERR;
    case CB_SETCURSEL: {
        if (!list)
            return CB_ERR;
        // The index arrives in an unsigned WPARAM and is turned back into a signed value, so that
        // -1 is recognised. With three items, both -1 and 5 clear the selection and return CB_ERR,
        // while 2 selects the last item.
        const auto index = static_cast<LRESULT>(static_cast<std::intptr_t>(wParam));
        const int selection = index >= 0 && index < count ? static_cast<int>(index) : -1;
        if (selection != w.selection) {
            w.selection = selection;
            NotifyUpdate(w);
        }
        return selection < 0 ? CB_ERR : selection;
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT: {
        // wParam is unsigned, so a caller's -1 becomes a huge number and fails this same range
        // check.
        if (!list || wParam >= w.items.size())
            return CB_ERR;
        const std::wstring& item = w.items[wParam];
        if (msg == CB_GETLBTEXT) {
            if (lParam == 0)
                return CB_ERR;
            // The terminator is copied too, and no buffer size is passed. The caller must provide
            // room for the length from CB_GETLBTEXTLEN plus one character.
            std::wmemcpy(reinterpret_cast<wchar_t*>(lParam), item.c_str(), item.size() + 1);
        }
        return static_cast<LRESULT>(item.size());
    }
    case CB_RESETCONTENT:
        if (list) {
            w.items.clear();
            w.selection = -1;
            NotifyUpdate(w);
        }
        return 0;
    case WM_SETTEXT:
        SetWindowTextW(w.handle, reinterpret_cast<const wchar_t*>(lParam));
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w.text.size());
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0)
            return 0;
        // wParam is the buffer size including the terminator. For the text "Cancel" and a size of
        // 5, four characters are copied, the terminator goes to index 4 and 4 is returned. Size 0
        // was refused above, as the subtraction would wrap around.
        const size_t n = std::min<size_t>(w.text.size(), wParam - 1);
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        std::wmemcpy(out, w.text.c_str(), n);
        out[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    default:
        return 0;
    }
}

// Builds the dialog and its controls, hands them to the renderer, sends WM_INITDIALOG, then sets
// focus and shows the dialog. Returns null if the dialog is destroyed during initialisation. Modal
// dialogs also come through here; their loop is run afterwards by RunModal.
HWND CreateDialogImpl(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam,
                      bool modal, const wchar_t* messageBoxText, UINT messageBoxType)
{
    const auto q = CurrentQueue();
    auto dlg = std::make_shared<Window>();
    dlg->queue = q;
    dlg->proc = std::move(proc);
    // An owner handle that does not resolve is dropped, so the dialog is created without an owner
    // rather than failing.
    dlg->owner = OwnWindow(owner) ? owner : nullptr;
    dlg->tmpl = Localised(tmpl);
    dlg->text = dlg->tmpl->caption;
    dlg->enabled = (tmpl.style & WS_DISABLED) == 0;
    dlg->hasSystemMenu = (tmpl.style & WS_SYSMENU) != 0;
    dlg->modal = modal;
    if (messageBoxText != nullptr) {
        dlg->messageBox = true;
        dlg->messageBoxText = messageBoxText;
        dlg->messageBoxType = messageBoxType;
    }
    const HWND hDlg = RegisterWindow(dlg);
    // Position i is the same control in the template, in dlg->controls and in controlIndex.
    // UserClick depends on this when it moves between template entries and windows, so no control
    // may be skipped or reordered here.
    for (size_t i = 0; i < tmpl.controls.size(); ++i) {
        const ControlTemplate& ct = dlg->tmpl->controls[i];
        auto c = std::make_shared<Window>();
        c->queue = q;
        c->parent = hDlg;
        c->tmpl = dlg->tmpl;
        c->controlIndex = static_cast<int>(i);
        c->text = ct.text;
        c->enabled = (ct.style & WS_DISABLED) == 0;
        c->visible = true;
        // An icon static carries its resource id as decimal text: "101" gives 101, and text that
        // does not start with a number gives 0.
        if (ct.kind == ControlKind::Icon)
            c->iconId = static_cast<int>(std::wcstol(ct.text.c_str(), nullptr, 10));
        dlg->controls.push_back(RegisterWindow(c));
    }
    // Realised before WM_INITDIALOG, so whatever the handler changes reaches the renderer as
    // ordinary updates. Before this point NotifyUpdate finds no renderer on the dialog and does
    // nothing.
    if (q->renderer != nullptr) {
        dlg->realisedBy = q->renderer;
        q->renderer->Realise(hDlg);
    }
    const HWND first = FirstTabStop(*dlg);
    const LRESULT setFocus = CallProc(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    if (!FindWindow(hDlg))
        return nullptr; // destroyed itself while initialising
    // A handler that returns 0 has chosen the focus itself, and that choice is kept.
    if (setFocus != 0 && first != nullptr)
        SetFocusTo(*q, first);
    // A dialog that called EndDialog while initialising is never shown, so it does not flash up
    // before it closes.
    if ((tmpl.style & WS_VISIBLE) != 0 && !dlg->endRequested)
        ShowWindow(hDlg, SW_SHOW);
    return hDlg;
}

// Runs the modal loop until the dialog is ended or destroyed, then cleans up. The owner passed in
// is the one DialogBoxImpl disabled, or null if there is nothing to re-enable. The result is the
// EndDialog value, or -1 if the dialog went away without one.
INT_PTR RunModal(HWND hDlg, HWND owner)
{
    auto dlg = OwnWindow(hDlg);
    if (!dlg)
        return -1;
    if (!dlg->endRequested)
        ShowWindow(hDlg, SW_SHOW);
    // Both conditions are checked after each turn, because a message handled in it may end the
    // dialog or destroy it outright. The shared pointer keeps the state readable even after
    // destruction, so a dialog that ended and then destroyed itself still delivers its result.
    while (FindWindow(hDlg) && !dlg->endRequested)
        RunLoopTurn(std::nullopt, std::nullopt);
    const INT_PTR result = dlg->endRequested ? dlg->endResult : -1;
    // The owner comes back before the dialog goes, so that it is the window that stays active.
    if (owner != nullptr)
        EnableWindow(owner, TRUE);
    if (FindWindow(hDlg)) {
        ShowWindow(hDlg, SW_HIDE);
        DestroyWindow(hDlg);
    }
    return result;
}

} // namespace plat::detail

// ---- windows and dialogs ----------------------------------------------------------------------

HWND CreateDialogIndirectParamW(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam)
{
    // Returns as soon as the dialog is initialised; messages are then handled by whatever loop the
    // thread runs.
    return CreateDialogImpl(tmpl, owner, std::move(proc), initParam, false, nullptr, 0);
}

namespace {

INT_PTR DialogBoxImpl(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam,
                      const wchar_t* messageBoxText, UINT messageBoxType)
{
    // Disabled before the dialog exists, as the real dialog box does, and re-enabled only if
    // it was enabled: an owner that a modal dialog of its own already disabled stays disabled.
    HWND disabledOwner = nullptr;
    if (auto o = OwnWindow(owner); o && o->enabled) {
        EnableWindow(owner, FALSE);
        disabledOwner = owner;
    }
    const HWND hDlg = CreateDialogImpl(tmpl, owner, std::move(proc), initParam, true,
                                       messageBoxText, messageBoxType);
    // The dialog destroyed itself while initialising, so RunModal never runs and the owner has to
    // be re-enabled here.
    if (hDlg == nullptr) {
        if (disabledOwner != nullptr)
            EnableWindow(disabledOwner, TRUE);
        return -1;
    }
    return RunModal(hDlg, disabledOwner);
}

} // namespace

INT_PTR DialogBoxIndirectParamW(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam)
{
    return DialogBoxImpl(tmpl, owner, std::move(proc), initParam, nullptr, 0);
}

// Records the result and returns at once; the dialog is not destroyed here. For a modal dialog
// RunModal notices the flag after the current loop turn and destroys it. A second call before that
// replaces the first result.
BOOL EndDialog(HWND hDlg, INT_PTR nResult)
{
    auto w = OwnWindow(hDlg);
    if (!w || !w->IsDialog())
        return FALSE;
    w->endRequested = true;
    w->endResult = nResult;
    if (!w->modal)
        ShowWindow(hDlg, SW_HIDE); // a modeless dialog has no loop to leave: it is hidden
    return TRUE;
}

// The default handling a dialog's proc falls back on. A close request travels as WM_SYSCOMMAND,
// then WM_CLOSE, then WM_COMMAND with IDCANCEL, each sent through the proc, so a dialog can step
// in at any stage. Nothing here closes the dialog by itself.
LRESULT DefDlgProcW(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto w = OwnWindow(hDlg);
    if (!w || !w->IsDialog())
        return 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system's own use, so they are
        // masked off: 0xF063 is treated as SC_CLOSE, which is 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // The close box, Alt+F4 or a window manager's close: Cancel, as Esc is (and ignored
            // like Esc while the cancel button is greyed), whether or not a system menu is shown.
            CallProc(w, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hDlg, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hDlg, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_CLOSE:
        PressDialogCommand(w, IDCANCEL);
        return 0;
    case WM_SETTEXT:
        SetWindowTextW(hDlg, reinterpret_cast<const wchar_t*>(lParam));
        return TRUE;
    case WM_INITDIALOG:
        // A nonzero answer makes CreateDialogImpl give the focus to the first tab stop.
        return TRUE;
    default:
        return 0;
    }
}

BOOL DestroyWindow(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    DestroyImpl(w);
    return TRUE;
}

// With duplicate ids the first control in template order wins.
HWND GetDlgItem(HWND hDlg, int id)
{
    auto w = OwnWindow(hDlg);
    if (!w)
        return nullptr;
    for (HWND h : w->controls) {
        auto c = OwnWindow(h);
        const ControlTemplate* t = c ? c->Control() : nullptr;
        if (t != nullptr && t->id == id)
            return h;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hCtl)
{
    auto w = OwnWindow(hCtl);
    const ControlTemplate* t = w ? w->Control() : nullptr;
    return t != nullptr ? t->id : 0;
}

// A control answers with its dialog, and a dialog with its owner, which may be null.
HWND GetParent(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return nullptr;
    return w->controlIndex >= 0 ? w->parent : w->owner;
}

// The return value is not a success flag: it is TRUE if the window was disabled before the call.
// Disabling an enabled window therefore returns FALSE, as does an unknown handle.
BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    const bool wasDisabled = !w->enabled;
    const bool enable = bEnable != FALSE;
    if (w->enabled != enable) {
        w->enabled = enable;
        // A disabled window cannot keep the focus. Only the window itself is compared, so
        // disabling a dialog leaves the focus on the control that had it.
        if (!enable && w->queue->focus == hWnd)
            w->queue->focus = nullptr;
        CallProc(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
        NotifyUpdate(*w);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w && w->enabled ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked. Minimising counts as
// showing: the window stays visible and only the iconic flag changes.
BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    const bool wasVisible = w->visible;
    const bool show = nCmdShow != SW_HIDE;
    // Sent before the visible flag changes, so a handler that asks still sees the old state. The
    // handler may also destroy the window, which is why the handle is looked up again next.
    if (wasVisible != show)
        CallProc(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!FindWindow(hWnd))
        return wasVisible ? TRUE : FALSE;
    w->visible = show;
    if (nCmdShow == SW_MINIMIZE)
        w->iconic = true;
    else if (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL)
        w->iconic = false;
    if (show && !wasVisible && w->IsDialog())
        PaintNow(w); // the first paint asks for the background, as showing a window does
    else
        NotifyUpdate(*w);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w && w->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w && w->iconic ? TRUE : FALSE;
}

// Returns the previous focus. Null clears the focus, while an unknown handle leaves it alone and
// returns null. Unlike UserFocus, it does not check whether the window is enabled or visible.
HWND SetFocus(HWND hWnd)
{
    const auto q = CurrentQueue();
    const HWND old = q->focus;
    if (hWnd != nullptr && !OwnWindow(hWnd))
        return nullptr;
    SetFocusTo(*q, hWnd);
    return old;
}

HWND GetFocus()
{
    return CurrentQueue()->focus;
}

// Stores the text as given, without translating it; null becomes an empty text. An edit control
// changed this way sends no EN_CHANGE, unlike one changed through UserSetText.
BOOL SetWindowTextW(HWND hWnd, const wchar_t* text)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    std::wstring value = text != nullptr ? text : L"";
    if (value != w->text) {
        w->text = std::move(value);
        NotifyUpdate(*w);
    }
    return TRUE;
}

std::wstring GetWindowTextW(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w ? w->text : std::wstring();
}

BOOL InvalidateRect(HWND hWnd, const void* /*rect*/, BOOL /*bErase*/)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    // The flag keeps a window from being queued again while a paint is pending, so several
    // invalidations lead to one request. The rectangle is ignored, and the whole window is
    // painted.
    if (!w->needsPaint) {
        w->needsPaint = true;
        w->queue->pendingPaint.push_back(hWnd);
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    // Paints at once instead of waiting for the queue, but only if something was invalidated.
    if (w->needsPaint)
        PaintNow(w);
    return TRUE;
}

std::int64_t GetWindowBackground(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w ? w->background : -1;
}

BOOL SetWindowIcon(HWND hWnd, int iconResourceId)
{
    auto w = OwnWindow(hWnd);
    if (!w)
        return FALSE;
    w->iconId = iconResourceId;
    NotifyUpdate(*w);
    return TRUE;
}

BOOL HasSystemMenu(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w && w->hasSystemMenu ? TRUE : FALSE;
}

BOOL AppendSystemMenuItem(HWND hWnd, UINT nCommand, const wchar_t* text)
{
    auto w = OwnWindow(hWnd);
    if (!w || !w->hasSystemMenu)
        return FALSE;
    w->systemMenu.emplace_back(nCommand, i18n::Tr(text != nullptr ? text : L""));
    NotifyUpdate(*w);
    return TRUE;
}

BOOL AppendSystemSubMenuItem(HWND hWnd, const wchar_t* submenu, UINT nCommand, const wchar_t* text)
{
    auto w = OwnWindow(hWnd);
    if (!w || !w->hasSystemMenu || submenu == nullptr || *submenu == L'\0' || nCommand == 0 || text == nullptr ||
        *text == L'\0')
        return FALSE;
    // Kept and found under the title the user sees.
    const std::wstring title = i18n::Tr(submenu);
    // Submenus are told apart by title alone, so a second call with the same title adds to the
    // existing submenu.
    auto it = std::find_if(w->systemSubMenus.begin(), w->systemSubMenus.end(),
                           [&](const auto& sub) { return sub.first == title; });
    if (it == w->systemSubMenus.end()) {
        // Command 0 with the title marks the submenu's place in the main menu, while its items
        // live in systemSubMenus under the same title. A reader of the menu joins the two by
        // title.
        w->systemMenu.emplace_back(0, title);
        w->systemSubMenus.emplace_back(title, std::vector<std::pair<UINT, std::wstring>>{});
        // Adding an element can move the vector's storage, so the iterator is taken afresh.
        it = std::prev(w->systemSubMenus.end());
    }
    it->second.emplace_back(nCommand, i18n::Tr(text));
    NotifyUpdate(*w);
    return TRUE;
}

BOOL CheckSystemMenuItem(HWND hWnd, UINT nCommand, BOOL checked)
{
    auto w = OwnWindow(hWnd);
    if (!w || !w->hasSystemMenu)
        return FALSE;
    auto& marks = w->systemMenuChecked;
    // Removing the command first keeps it in the list at most once, however often it is checked,
    // so a single uncheck is enough. Whether the menu has such a command is not tested.
    marks.erase(std::remove(marks.begin(), marks.end(), nCommand), marks.end());
    if (checked)
        marks.push_back(nCommand);
    NotifyUpdate(*w);
    return TRUE;
}

BOOL DeleteSystemMenuItem(HWND hWnd, UINT nCommand)
{
    auto w = OwnWindow(hWnd);
    // Command 0 is refused because it marks submenu headings, which must not be deleted apart from
    // their items.
    if (!w || !w->hasSystemMenu || nCommand == 0)
        return FALSE;
    bool found = false;
    auto& menu = w->systemMenu;
    const auto top = std::find_if(menu.begin(), menu.end(), [&](const auto& item) { return item.first == nCommand; });
    if (top != menu.end()) {
        menu.erase(top);
        found = true;
    }
    // Searched only if the main menu had no match, so one call deletes a single item even when the
    // same command appears in several places.
    for (auto sub = w->systemSubMenus.begin(); !found && sub != w->systemSubMenus.end(); ++sub) {
        auto& items = sub->second;
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == nCommand; });
        if (it == items.end())
            continue;
        items.erase(it);
        found = true;
        // A submenu that has lost its last item goes away together with its heading in the main
        // menu.
        if (items.empty()) {
            const std::wstring title = sub->first;
            menu.erase(std::remove(menu.begin(), menu.end(), std::pair<UINT, std::wstring>(0, title)), menu.end());
            w->systemSubMenus.erase(sub);
        }
        // Needed after the erase above as well, since that leaves the loop's iterator invalid.
        break;
    }
    if (!found)
        return FALSE;
    // The check mark goes with the item; otherwise a command added again later would show up
    // already checked.
    auto& marks = w->systemMenuChecked;
    marks.erase(std::remove(marks.begin(), marks.end(), nCommand), marks.end());
    NotifyUpdate(*w);
    return TRUE;
}

// ---- brushes and message boxes ------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color)
{
    Brushes& b = TheBrushes();
    std::lock_guard lock(b.mutex);
    const std::uintptr_t value = b.next;
    // The counter only moves forward, so a new brush does not take over the handle of a deleted
    // one.
    b.next += 4;
    // Only the three colour bytes are kept: 0xFF112233 is stored as 0x112233. A stored colour
    // therefore never equals CLR_INVALID, which GetBrushColor returns for unknown handles.
    b.colours.emplace(value, color & 0x00FFFFFF);
    return reinterpret_cast<HBRUSH>(value);
}

BOOL DeleteObject(HBRUSH hBrush)
{
    Brushes& b = TheBrushes();
    std::lock_guard lock(b.mutex);
    return b.colours.erase(reinterpret_cast<std::uintptr_t>(hBrush)) > 0 ? TRUE : FALSE;
}

COLORREF GetBrushColor(HBRUSH hBrush)
{
    return BrushColour(hBrush).value_or(CLR_INVALID);
}

namespace {

// Rough dialog-unit extent of a text in a 9 pt font: a full-width character takes about twice
// the width of a Latin one. The renderers lay message boxes out themselves; this only keeps the
// template plausible for one that does not.
std::pair<int, int> TextExtent(const std::wstring& text)
{
    // Counting starts at one line, so an empty text is 0 wide and 9 high. "OK\nHello" gives two
    // lines with widths 8 and 20, and so the result is 20 by 18.
    int lines = 1;
    int width = 0;
    int longest = 0;
    for (wchar_t c : text) {
        if (c == L'\n') {
            ++lines;
            width = 0;
            continue;
        }
        width += c < 0x2000 ? 4 : 8;
        longest = std::max(longest, width);
    }
    return {longest, lines * 9};
}

} // namespace

// Shows a modal box with a single OK button and returns IDOK however it is closed, or 0 if the
// dialog could not be run. The type only reserves room for an icon here and is stored for the
// renderer to read.
int MessageBoxW(HWND hOwner, const wchar_t* text, const wchar_t* caption, UINT uType)
{
    const std::wstring body = i18n::Tr(text != nullptr ? text : L"");
    const std::wstring title = caption != nullptr ? i18n::Tr(caption) : std::wstring(L"Error");
    if (CurrentQueue()->renderer == nullptr) {
        // Nobody could answer it: a command-line tool or a test without a renderer. The box is
        // reported on stderr and answered at once, instead of blocking forever.
        std::fprintf(stderr, "%s: %s\n", sys::WideToUtf8(title).c_str(), sys::WideToUtf8(body).c_str());
        return IDOK;
    }
    const auto [textCx, textCy] = TextExtent(body);
    const bool icon = (uType & MB_ICONMASK) != 0;
    const int textX = icon ? 41 : 11;
    DialogTemplate t;
    t.caption = title;
    t.fontName = L"MS Shell Dlg";
    t.pointSize = 9;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
    // As wide as the longest line: the text breaks only where it has its own line breaks (a
    // renderer limits the box to its screen).
    t.cx = std::max(textX + textCx + 12, 120);
    // For the text "Hello" without an icon, the width 11 + 20 + 12 = 43 is raised to 120, and the
    // height is 20 + 48 = 68. The text then spans 14 to 34 vertically and the button 46 to 60.
    t.cy = std::max(textCy, 20) + 48;
    t.controls.push_back({plat::kMessageBoxTextId, ControlKind::Static, textX, 14, t.cx - textX - 8, std::max(textCy, 20), body, SS_LEFT | SS_NOPREFIX});
    t.controls.push_back({IDOK, ControlKind::DefPushButton, (t.cx - 50) / 2, t.cy - 22, 50, 14, L"OK", WS_TABSTOP | WS_GROUP});
    WindowProc proc = [](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Esc and the close box arrive as IDCANCEL even though no such button exists, and they end
        // the box just as OK does.
        if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(h, IDOK);
            return 0;
        }
        return DefDlgProcW(h, msg, wParam, lParam);
    };
    const INT_PTR r = DialogBoxImpl(t, hOwner, std::move(proc), 0, body.c_str(), uType);
    return r < 0 ? 0 : IDOK;
}

// ---- the model, as a renderer reads it ----------------------------------------------------

namespace plat {

// Gives the window's own copy, with texts in the UI language. The pointer is borrowed: it must not
// be kept after the dialog is destroyed.
const DialogTemplate* GetDialogTemplate(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w && w->IsDialog() ? w->tmpl.get() : nullptr;
}

const ControlTemplate* GetControlTemplate(HWND hCtl)
{
    auto w = OwnWindow(hCtl);
    return w ? w->Control() : nullptr;
}

// The handles come in template order, so they line up with the controls of GetDialogTemplate.
std::vector<HWND> GetDialogControls(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w ? w->controls : std::vector<HWND>();
}

bool IsDialogModal(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w && w->modal;
}

bool IsMessageBox(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w && w->messageBox;
}

UINT GetMessageBoxType(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w && w->messageBox ? w->messageBoxType : 0;
}

std::wstring GetMessageBoxText(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w && w->messageBox ? w->messageBoxText : std::wstring();
}

bool GetButtonChecked(HWND hCtl)
{
    auto w = OwnWindow(hCtl);
    return w && w->checked;
}

std::vector<std::wstring> GetListItems(HWND hCtl)
{
    auto w = OwnWindow(hCtl);
    return w ? w->items : std::vector<std::wstring>();
}

int GetListSelection(HWND hCtl)
{
    auto w = OwnWindow(hCtl);
    return w ? w->selection : -1;
}

// An entry with command 0 may be a submenu heading; its text is then the title to pass to
// GetSystemSubMenuItems.
std::vector<std::pair<UINT, std::wstring>> GetSystemMenuItems(HWND hDlg)
{
    auto w = OwnWindow(hDlg);
    return w ? w->systemMenu : std::vector<std::pair<UINT, std::wstring>>();
}

std::vector<SystemMenuItem> GetSystemSubMenuItems(HWND hDlg, const std::wstring& title)
{
    std::vector<SystemMenuItem> items;
    auto w = OwnWindow(hDlg);
    if (!w)
        return items;
    // The check state is worked out at the time of the call from the list of checked commands. An
    // unknown title gives an empty list.
    for (const auto& [subTitle, subItems] : w->systemSubMenus)
        if (subTitle == title)
            for (const auto& [command, text] : subItems)
                items.push_back({command, text,
                                 std::find(w->systemMenuChecked.begin(), w->systemMenuChecked.end(), command) !=
                                     w->systemMenuChecked.end()});
    return items;
}

int GetWindowIconId(HWND hWnd)
{
    auto w = OwnWindow(hWnd);
    return w ? w->iconId : 0;
}

std::vector<HWND> GetDialogs()
{
    std::vector<HWND> out;
    for (auto& w : ThreadWindows())
        if (w->IsDialog())
            out.push_back(w->handle);
    return out;
}

// The last dialog in ThreadWindows order that is visible, enabled and not being destroyed. An
// owner disabled by its modal dialog drops out, which leaves the modal dialog as the candidate.
HWND GetActiveDialog()
{
    HWND active = nullptr;
    for (auto& w : ThreadWindows())
        if (w->IsDialog() && w->visible && w->enabled && !w->destroying)
            active = w->handle;
    return active;
}

// ---- user input -----------------------------------------------------------------------------

namespace {

// The control and its dialog when both may take input now; nulls otherwise.
std::pair<std::shared_ptr<Window>, std::shared_ptr<Window>> InputTarget(HWND hCtl)
{
    auto c = OwnWindow(hCtl);
    auto d = DialogOf(c);
    // The two being equal means the handle was a dialog, not a control. Checking the dialog's
    // enabled flag is what blocks input to an owner while its modal dialog is up.
    if (!c || !d || c == d || !c->enabled || !c->visible || !d->enabled || !d->visible)
        return {};
    return {c, d};
}

std::shared_ptr<Window> InputDialog(HWND hDlg)
{
    // A control's handle is accepted too and leads to its dialog.
    auto d = DialogOf(OwnWindow(hDlg));
    if (!d || !d->IsDialog() || !d->enabled || !d->visible)
        return nullptr;
    return d;
}

// Sends the control's WM_COMMAND to its dialog, with the id in the low word and the code in the
// high word. The control must have a template; the callers check this first.
void Notify(const std::shared_ptr<Window>& dlg, const Window& ctl, WORD code)
{
    const ControlTemplate* t = ctl.Control();
    CallProc(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(t->id), code), reinterpret_cast<LPARAM>(ctl.handle));
}

} // namespace

void UserClick(HWND hCtl, bool shift)
{
    auto [c, d] = InputTarget(hCtl);
    if (!c)
        return;
    const ControlTemplate* t = c->Control();
    if (t == nullptr || !IsButtonKind(t->kind))
        return;
    // Stored before the notification goes out, so a handler that asks for the shift state sees the
    // one belonging to this click.
    c->queue->shiftDown = shift;
    SetFocusTo(*c->queue, hCtl);
    if (t->kind == ControlKind::AutoRadioButton) {
        // The group runs from the nearest WS_GROUP control at or before the button to the next
        // WS_GROUP control; only the auto radio buttons in it change.
        const auto& controls = d->tmpl->controls;
        int first = c->controlIndex;
        while (first > 0 && (controls[static_cast<size_t>(first)].style & WS_GROUP) == 0)
            --first;
        // Starts one past the button, so a button that itself carries WS_GROUP does not end its
        // own group. If controls 2 and 5 carry WS_GROUP and control 4 is clicked, first goes back
        // to 2 and end stops at 5, so controls 2 to 4 form the group.
        int end = c->controlIndex + 1;
        while (end < static_cast<int>(controls.size()) && (controls[static_cast<size_t>(end)].style & WS_GROUP) == 0)
            ++end;
        for (int i = first; i < end; ++i) {
            if (controls[static_cast<size_t>(i)].kind != ControlKind::AutoRadioButton)
                continue;
            auto other = OwnWindow(d->controls[static_cast<size_t>(i)]);
            const bool check = i == c->controlIndex;
            if (other && other->checked != check) {
                other->checked = check;
                NotifyUpdate(*other);
            }
        }
    }
    // Sent last, so the handler already reads the new check states. It is sent even when the radio
    // button was checked before.
    Notify(d, *c, BN_CLICKED);
}

void UserSelect(HWND hCtl, int index, bool shift)
{
    auto [c, d] = InputTarget(hCtl);
    if (!c)
        return;
    const ControlTemplate* t = c->Control();
    if (t == nullptr || t->kind != ControlKind::DropDownList || index < 0
        || index >= static_cast<int>(c->items.size()))
        return;
    c->queue->shiftDown = shift;
    SetFocusTo(*c->queue, hCtl);
    if (c->selection != index) {
        c->selection = index;
        NotifyUpdate(*c);
    }
    // Sent even when the same item is picked again; only the renderer update depends on a real
    // change.
    Notify(d, *c, CBN_SELCHANGE);
}

void UserSetText(HWND hCtl, const std::wstring& text)
{
    auto [c, d] = InputTarget(hCtl);
    if (!c)
        return;
    const ControlTemplate* t = c->Control();
    if (t == nullptr || t->kind != ControlKind::Edit)
        return;
    c->queue->shiftDown = false;
    SetFocusTo(*c->queue, hCtl);
    // Here the notification does depend on a change: setting the same text again sends no
    // EN_CHANGE.
    if (c->text != text) {
        c->text = text;
        NotifyUpdate(*c);
        Notify(d, *c, EN_CHANGE);
    }
}

void UserKey(HWND hDlg, int vk, bool shift)
{
    auto d = InputDialog(hDlg);
    if (!d)
        return;
    d->queue->shiftDown = shift;
    // Enter presses IDOK whichever control has the focus, and Esc presses IDCANCEL. Other keys
    // only record the shift state.
    if (vk == VK_RETURN)
        PressDialogCommand(d, IDOK);
    else if (vk == VK_ESCAPE)
        PressDialogCommand(d, IDCANCEL);
}

void UserClose(HWND hDlg)
{
    auto d = InputDialog(hDlg);
    if (!d)
        return;
    d->queue->shiftDown = false;
    CallProc(d, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void UserOpenSystemMenu(HWND hDlg)
{
    auto d = InputDialog(hDlg);
    if (!d || !d->hasSystemMenu)
        return;
    d->queue->shiftDown = false;
    // Lets the dialog's proc adjust the menu, such as its check marks, before the items are read.
    CallProc(d, WM_INITMENU, 0, 0);
}

void UserSysCommand(HWND hDlg, UINT command)
{
    auto d = InputDialog(hDlg);
    if (!d)
        return;
    d->queue->shiftDown = false;
    // The command goes to the dialog's proc. Items the dialog appended must be handled there, as
    // DefDlgProcW acts only on close, minimise and restore.
    CallProc(d, WM_SYSCOMMAND, command, 0);
}

void UserFocus(HWND hCtl)
{
    auto [c, d] = InputTarget(hCtl);
    if (c)
        SetFocusTo(*c->queue, hCtl);
}

} // namespace plat
