// The window-system interface the program and the libraries are written against.
//
// It mirrors the few ideas of the desktop window system the system was designed for (window
// handles, synchronous and posted messages, dialogs built from templates, timers, key state,
// message boxes) so that the dialog code reads like what it models. Underneath is our own window
// registry and message queues (libplatform.so); a renderer (Qt in the program, a scripted one in
// tests) draws the windows and turns user input into the messages below.
//
// Threading: windows belong to the thread that created them (the UI thread). SendMessageA/W
// may be called from any thread: on the owner thread it calls the procedure directly; from
// another thread it queues the message, wakes the owner and blocks until the procedure has
// returned (the owner serves such messages in every wait of its own). A handle that is not a
// live window is refused everywhere (result 0, nothing happens). Everything else is UI-thread only
// unless stated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using ULONGLONG = std::uint64_t;
using COLORREF = std::uint32_t;

struct HWND__;
using HWND = HWND__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HICON__;
using HICON = HICON__*;
struct HDC__;
using HDC = HDC__*;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16); }

// ---- messages -------------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;        // wParam: buffer size in characters, lParam: wchar_t*
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_INITMENU = 0x0116;     // the system menu is about to open; wParam: 0
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_USER = 0x0400;

// Button messages and notifications.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;

// Drop-down list messages and notifications. CB_ERR is -1.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;     // lParam: wchar_t* of CB_GETLBTEXTLEN + 1 characters
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;

// Edit notification: the user changed the text.
constexpr WORD EN_CHANGE = 0x0300;

// System commands (wParam of WM_SYSCOMMAND; the low four bits are the system's own).
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_RESTORE = 0xF120;

// WM_SHOWWINDOW / ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Dialog results and standard control ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Virtual keys.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_ESCAPE = 0x1B;

// Message box types and icons.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;   // also MB_ICONSTOP / MB_ICONHAND
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030; // also MB_ICONEXCLAMATION
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;

// ---- dialog templates -----------------------------------------------------------------------
// Window and control styles the templates use.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000; // window style: same bit as WS_GROUP on a control
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;

enum class ControlKind {
    PushButton,     // "&" is not a mnemonic here; texts are shown as they stand
    DefPushButton,  // the dialog's default button
    AutoRadioButton,
    GroupBox,
    Static,         // SS_LEFT / SS_CENTER / SS_RIGHT, SS_NOPREFIX
    Icon,           // text holds the icon resource id as decimal
    Edit,           // single-line edit with border
    DropDownList,   // combo box of the drop-down-list kind; cy is the height when dropped down
};

struct ControlTemplate {
    int id = -1;          // -1 for controls without an id
    ControlKind kind = ControlKind::Static;
    int x = 0, y = 0;     // dialog units, relative to the client area
    int cx = 0, cy = 0;   // dialog units
    std::wstring text;
    DWORD style = 0;      // WS_GROUP, WS_TABSTOP, WS_VSCROLL, SS_*, ES_* as above
};

struct DialogTemplate {
    int id = 0;                    // resource id (100, 102, 130, 132 ...)
    std::wstring caption;
    int cx = 0, cy = 0;            // dialog units
    std::wstring fontName;         // e.g. L"MS UI Gothic"; the renderer substitutes a local font
    int pointSize = 9;
    DWORD style = 0;               // WS_*, DS_*
    DWORD exStyle = 0;             // WS_EX_APPWINDOW
    std::vector<ControlTemplate> controls; // in tab order
};

// The procedure of a window: handles a message and returns its result. Dialogs pass what they
// do not handle to DefDlgProcW.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// ---- windows and dialogs --------------------------------------------------------------------
// A top-level window without template, with the given procedure, owned by the calling thread.
// Used for windows that only receive messages.
HWND CreateMessageWindow(WindowProc proc);

// Creates a dialog and its controls from a template, modeless, sends WM_INITDIALOG (lParam =
// initParam) and returns its handle (null on failure). Visible when the template says WS_VISIBLE.
HWND CreateDialogIndirectParamW(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam);

// Runs a dialog modally: creates it as above, disables the owner (when given), shows it, and
// runs the modal loop (sent messages, posted messages, due timers, then the renderer's wait)
// until EndDialog; then re-enables the owner, destroys the dialog and returns the EndDialog
// result. Returns -1 when the dialog cannot be created.
INT_PTR DialogBoxIndirectParamW(const DialogTemplate& tmpl, HWND owner, WindowProc proc, LPARAM initParam);

// Marks the modal dialog to end with nResult once the current message is handled. Calling it
// again before that only replaces the result.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);

// Default processing of a dialog message (WM_SYSCOMMAND SC_CLOSE -> WM_COMMAND IDCANCEL, etc.).
LRESULT DefDlgProcW(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);              // any thread
HWND GetDlgItem(HWND hDlg, int id);
int GetDlgCtrlID(HWND hCtl);
HWND GetParent(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow); // sends WM_SHOWWINDOW when visibility changes
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
BOOL SetWindowTextW(HWND hWnd, const wchar_t* text);
std::wstring GetWindowTextW(HWND hWnd);
// Asks the window for its background with WM_CTLCOLORDLG and has the renderer repaint it.
BOOL InvalidateRect(HWND hWnd, const void* rect, BOOL bErase);
BOOL UpdateWindow(HWND hWnd);
// Colour of the background last obtained with WM_CTLCOLORDLG, or -1 when the default is used.
std::int64_t GetWindowBackground(HWND hWnd);
BOOL SetWindowIcon(HWND hWnd, int iconResourceId);
// The window's system menu. On Linux it is offered as the window's context menu; choosing an
// item sends WM_SYSCOMMAND with its command. An empty text appends a separator.
BOOL HasSystemMenu(HWND hWnd);
BOOL AppendSystemMenuItem(HWND hWnd, UINT nCommand, const wchar_t* text);
// An item of the submenu titled `submenu`; the submenu is appended to the menu with its first
// item. Command 0 or an empty text is refused.
BOOL AppendSystemSubMenuItem(HWND hWnd, const wchar_t* submenu, UINT nCommand, const wchar_t* text);
// Shows or removes the check mark of the item (in the menu or a submenu) with this command.
BOOL CheckSystemMenuItem(HWND hWnd, UINT nCommand, BOOL checked);
// Removes the item with this command (from the menu or a submenu; a submenu left empty goes
// too). FALSE when there is none.
BOOL DeleteSystemMenuItem(HWND hWnd, UINT nCommand);

// ---- messages -------------------------------------------------------------------------------
LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam); // any thread
LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam); // any thread
BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);    // any thread

// Serves the calling thread's messages (sent, posted, timers, renderer input) until done()
// returns true or timeoutMs of the platform clock have passed; returns done()'s last value.
// For tests and tools that need a running loop without a modal dialog. On the virtual clock
// (Clock.h) the timeout also holds in real time, and only timers move the clock, so waiting for
// a worker thread neither times out at once nor hangs.
bool PumpMessagesUntil(const std::function<bool()>& done, std::uint64_t timeoutMs);

// ---- timers, clock, keys --------------------------------------------------------------------
// Timers always arrive as WM_TIMER (lpTimerFunc is ignored); periods below 10 ms count as
// 10 ms. A late timer fires once, then keeps its period from then. Returns 0 for a null or
// foreign window or an id of 0.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapseMs, void* lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);
ULONGLONG GetTickCount64();   // milliseconds of the platform clock, any thread
// High bit set (negative) when the key was down at the moment of the input message being
// handled; for other messages, its state at the last input.
short GetKeyState(int nVirtKey);

// ---- brushes, message boxes, strings ------------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HBRUSH hBrush);
COLORREF GetBrushColor(HBRUSH hBrush); // CLR_INVALID for a handle that is not a live brush

// A modal message box with an OK button, owned by hOwner (disabled while it is shown); the
// icon is uType & MB_ICONMASK. Returns IDOK. With no renderer on the calling thread nobody
// could answer it: the text goes to stderr and it returns IDOK at once.
int MessageBoxW(HWND hOwner, const wchar_t* text, const wchar_t* caption, UINT uType);
