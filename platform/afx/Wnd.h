// CWnd, the framework's window object: a C++ object attached to a window handle of the window
// model, with message-map dispatch, data exchange and thin wrappers of the window calls. Also
// the small helper types its handlers use: CRuntimeClass, CDC, CBrush and CMenu.
//
// A CWnd is attached while its window lives (CDialog::DoModal attaches it for the modal run);
// m_hWnd is null otherwise, and every wrapper then does nothing and returns 0/FALSE, as the
// window calls do for a handle that is not a live window.
//
// Threading: UI thread only.
#pragma once

#include "platform/afx/CString.h"
#include "platform/afx/MessageMap.h"
#include "platform/win/WinApi.h"

#include <cstdint>
#include <map>
#include <memory>

class CDataExchange;
class CMenu;

// Run-time class information: a class name and the chain of base classes.
struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* pBase) const
    {
        for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
            if (c == pBase)
                return true;
        return false;
    }
};

// The device context a WM_CTLCOLOR* or paint handler receives. The window model draws nothing
// itself, so it only carries the handle along.
class CDC {
public:
    explicit CDC(HDC hDC = nullptr) : m_hDC(hDC) {}
    HDC m_hDC;
};

// An owned solid brush: created by the constructor (or CreateSolidBrush), deleted by the
// destructor. Converts to the HBRUSH a WM_CTLCOLOR* handler returns.
class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) : m_hObject(::CreateSolidBrush(color)) {}
    ~CBrush() { DeleteObject(); }
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    BOOL CreateSolidBrush(COLORREF color)
    {
        DeleteObject();
        m_hObject = ::CreateSolidBrush(color);
        return m_hObject != nullptr;
    }
    BOOL DeleteObject()
    {
        if (m_hObject == nullptr)
            return FALSE;
        const BOOL ok = ::DeleteObject(m_hObject);
        m_hObject = nullptr;
        return ok;
    }
    operator HBRUSH() const { return m_hObject; }

    HBRUSH m_hObject = nullptr;
};

// Menu item flags of CMenu::AppendMenu.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;
// Check states of CMenu::CheckMenuItem (items are always found by command).
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;

// The system menu of a window (offered on Linux as the window's context menu).
class CMenu {
public:
    explicit CMenu(HWND hOwner) : m_hOwner(hOwner) {}
    // MF_SEPARATOR appends a separator; MF_STRING an item sending WM_SYSCOMMAND nIDNewItem.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const wchar_t* lpszNewItem = nullptr);
    // An item in the submenu titled `submenu`, appended at the end with its first item (the
    // desktop framework builds such a submenu as a popup menu of its own and appends that).
    BOOL AppendSubMenuItem(const wchar_t* submenu, UINT_PTR nIDNewItem, const wchar_t* lpszNewItem);
    // MF_CHECKED or MF_UNCHECKED (| MF_BYCOMMAND); returns the previous state, or (UINT)-1 when
    // the menu has no such item.
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    // Removes the item with command nPosition (nFlags MF_BYCOMMAND, the only form offered).
    BOOL DeleteMenu(UINT nPosition, UINT nFlags);

private:
    HWND m_hOwner;
};

// nCtlColor of a WM_CTLCOLOR* handler.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// An icon here is its resource id carried in the handle (the renderer draws icons by id).
inline HICON IconFromResourceId(int id) { return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(id)); }
inline int ResourceIdFromIcon(HICON hIcon) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(hIcon)); }

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    static constexpr CRuntimeClass runtimeClass{"CWnd", nullptr};
    virtual const CRuntimeClass* GetRuntimeClass() const { return &runtimeClass; }
    BOOL IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

    // Data exchange between the controls and the members (see DataExchange.h). TRUE reads the
    // controls with validation and returns FALSE when a field was refused (its message shown,
    // the focus in it, later fields not read); FALSE writes the members to the controls.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The wrapper of control nID of this dialog, owned by this window and valid while it lives;
    // null when there is no such control.
    CWnd* GetDlgItem(int nID);
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // This window or the wrapper of one of its controls; null for any other handle.
    CWnd* WindowFromHandle(HWND hWnd);

    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void SetFocus() { ::SetFocus(m_hWnd); }
    // Repaints the whole client area; the background is asked for anew with WM_CTLCOLORDLG.
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapseMs, void* lpfnTimer = nullptr)
    {
        return ::SetTimer(m_hWnd, nIDEvent, nElapseMs, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    // Null when the window has no system menu. bRevert is ignored (the menu is never reset).
    CMenu* GetSystemMenu(BOOL bRevert);
    // The window's icon (large and small are one here); returns the previous one.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

    HWND m_hWnd = nullptr;

    static const afx::MessageMap messageMap;
    virtual const afx::MessageMap& GetMessageMap() const { return messageMap; }

protected:
    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}

    // Dispatches through the message maps, most derived first; unmapped messages go to
    // DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Every window with a procedure here is a dialog: the default is the dialog default.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled now.
    LRESULT Default();

    // Base handlers: a derived handler calls them for the default processing.
    void OnTimer(UINT_PTR nIDEvent);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnDestroy();

    // For the owner of the handle's lifetime (CDialog::DoModal).
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    void Detach();

private:
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_current;
    std::map<HWND, std::unique_ptr<CWnd>> m_children;
    std::unique_ptr<CMenu> m_systemMenu;
};
