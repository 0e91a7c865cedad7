// What draws the windows of the model, and how user input enters it.
//
// The window model (platform/win) holds every window's state; a renderer shows it and turns user
// input into the semantic input calls below, which change the model the way the real controls
// would (an auto radio button checks itself and unchecks the rest of its group, a drop-down list
// takes its new selection) and then deliver the notification messages, each carrying the Shift
// state of its moment. The Qt renderer (platform/qt) and the scripted test renderer
// (platform/headless) are interchangeable.
//
// Threading: Wake() may be called from any thread; everything else runs on the UI thread.
#pragma once

#include "platform/win/WinApi.h"

#include <cstdint>
#include <optional>

namespace plat {

class Renderer {
public:
    virtual ~Renderer() = default;
    // A dialog and its controls were created (read them with the queries below).
    virtual void Realise(HWND hDlg) = 0;
    // The state of a window or control changed (text, check, list, selection, enabled, visible,
    // background, focus, icon).
    virtual void Update(HWND hWnd) = 0;
    // The dialog is being destroyed; its handles are still valid during the call.
    virtual void Destroy(HWND hDlg) = 0;
    // Blocks until there is input, Wake() is called, or the platform clock reaches deadlineMs
    // (no deadline: wait for input or wake). Delivers input through the functions below.
    // The loop calls it only when nothing is queued. A Wake() that came before the call makes
    // it return at once (remember it: a sender may queue just before the loop starts waiting).
    // On the virtual clock (Clock.h) a renderer with no input to give advances the clock to
    // the deadline and returns instead of blocking.
    virtual void WaitForInput(std::optional<std::uint64_t> deadlineMs) = 0;
    // Called with the platform's queue lock held: it must only signal, never call back into
    // the platform.
    virtual void Wake() = 0;
};

// Installs the renderer of the calling (UI) thread's windows; nullptr removes it. Not owned.
void SetRenderer(Renderer* renderer);
Renderer* GetRenderer();

// ---- the model, as a renderer reads it ------------------------------------------------------
const DialogTemplate* GetDialogTemplate(HWND hDlg);       // null for windows without template
const ControlTemplate* GetControlTemplate(HWND hCtl);     // null for dialogs
std::vector<HWND> GetDialogControls(HWND hDlg);           // in template (tab) order
bool IsDialogModal(HWND hDlg);
bool IsMessageBox(HWND hDlg);
UINT GetMessageBoxType(HWND hDlg);                         // MB_* flags of a message box
std::wstring GetMessageBoxText(HWND hDlg);                 // its text (the caption is the window text)
constexpr int kMessageBoxTextId = 0xFFFF;                  // id of the static that shows that text
bool GetButtonChecked(HWND hCtl);
std::vector<std::wstring> GetListItems(HWND hCtl);
int GetListSelection(HWND hCtl);                           // -1 when none
// The system menu's entries: (0, empty text) a separator, (0, title) a submenu of that title.
std::vector<std::pair<UINT, std::wstring>> GetSystemMenuItems(HWND hDlg);
struct SystemMenuItem {
    UINT command;
    std::wstring text;
    bool checked;
};
std::vector<SystemMenuItem> GetSystemSubMenuItems(HWND hDlg, const std::wstring& title);
int GetWindowIconId(HWND hWnd);                            // 0 when none
std::vector<HWND> GetDialogs();     // the calling thread's dialogs, oldest first
// The dialog that takes input now: the newest visible and enabled dialog (a modal dialog's
// owner is disabled, so it is the innermost modal one), or null.
HWND GetActiveDialog();

// ---- user input -------------------------------------------------------------------------------
// Each call changes the model as the real control would and sends the resulting messages to the
// dialog procedure at once (the caller is the UI thread's loop). `shift` is the Shift key state
// that GetKeyState reports while these messages are handled. Calls on a disabled control or a
// dialog that is disabled (its modal child is open) are ignored, as the real window would.
void UserClick(HWND hCtl, bool shift = false);             // button or radio button
void UserSelect(HWND hCtl, int index, bool shift = false); // drop-down list: CBN_SELCHANGE
void UserSetText(HWND hCtl, const std::wstring& text);     // edit field: typed text
void UserKey(HWND hDlg, int vk, bool shift = false);       // VK_RETURN -> IDOK, VK_ESCAPE -> IDCANCEL
void UserClose(HWND hDlg);                                  // close box: WM_SYSCOMMAND SC_CLOSE
void UserOpenSystemMenu(HWND hDlg);                         // context menu opening: WM_INITMENU
void UserSysCommand(HWND hDlg, UINT command);               // a system (context) menu item
void UserFocus(HWND hCtl);                                  // focus moved by the user

} // namespace plat
