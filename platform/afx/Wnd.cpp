/*
 * Passes each window message to the first matching handler along the message-map chain, or to the
 * dialog default when no table takes it. WindowProc records the message before the handler runs,
 * which lets the base handlers reach the default processing through Default without handing their
 * arguments on. Wrappers for child controls and the system menu are created on first request and
 * kept until Detach drops them.
 */
#include "platform/afx/Wnd.h"

#include "platform/win/Renderer.h"

// The table is empty and has no base, so a search that reaches it ends. Derived tables keep just
// its address, so they may be constructed before it.
const afx::MessageMap CWnd::messageMap = afx::MessageMap::Root<CWnd>();

CWnd::~CWnd() = default;

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers send messages of their own (UpdateData, EndDialog, message boxes), so the message
    // that Default() refers to is kept per nesting level.
    const CurrentMessage outer = m_current;
    m_current = {message, wParam, lParam};
    const afx::MessageEntry* entry = nullptr;
    for (const afx::MessageMap* map = &GetMessageMap(); map != nullptr && entry == nullptr; map = map->Base())
        entry = map->Find(message, wParam);
    const LRESULT result = entry ? entry->invoke(*this, message, wParam, lParam) : DefWindowProc(message, wParam, lParam);
    // Without this, a Default call made after a nested send to this window would repeat the nested
    // message.
    m_current = outer;
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefDlgProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // The recorded parameters are used, so values a handler changed before calling its base
    // handler do not reach the default processing.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

CWnd* CWnd::GetDlgItem(int nID)
{
    return WindowFromHandle(::GetDlgItem(m_hWnd, nID));
}

CWnd* CWnd::WindowFromHandle(HWND hWnd)
{
    if (hWnd == nullptr || m_hWnd == nullptr)
        return nullptr;
    if (hWnd == m_hWnd)
        return this;
    // Direct children only: a handle nested deeper, or one no longer live, gets no wrapper.
    if (::GetParent(hWnd) != m_hWnd || !::IsWindow(hWnd))
        return nullptr;
    std::unique_ptr<CWnd>& child = m_children[hWnd];
    if (!child) {
        child = std::make_unique<CWnd>();
        child->m_hWnd = hWnd;
    }
    return child.get();
}

void CWnd::Detach()
{
    // Pointers handed out earlier by GetDlgItem and GetSystemMenu dangle from here on.
    m_children.clear();
    m_systemMenu.reset();
    m_hWnd = nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL /*bRevert*/)
{
    if (!::HasSystemMenu(m_hWnd))
        return nullptr;
    if (!m_systemMenu)
        m_systemMenu = std::make_unique<CMenu>(m_hWnd);
    return m_systemMenu.get();
}

HICON CWnd::SetIcon(HICON hIcon, BOOL /*bBigIcon*/)
{
    const HICON previous = IconFromResourceId(plat::GetWindowIconId(m_hWnd));
    ::SetWindowIcon(m_hWnd, ResourceIdFromIcon(hIcon));
    return previous;
}

void CWnd::OnTimer(UINT_PTR) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HICON CWnd::OnQueryDragIcon() { return reinterpret_cast<HICON>(Default()); }
void CWnd::OnDestroy() { Default(); }

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const wchar_t* lpszNewItem)
{
    if (nFlags & MF_SEPARATOR)
        return ::AppendSystemMenuItem(m_hOwner, 0, L"");
    return ::AppendSystemMenuItem(m_hOwner, static_cast<UINT>(nIDNewItem), lpszNewItem ? lpszNewItem : L"");
}

BOOL CMenu::AppendSubMenuItem(const wchar_t* submenu, UINT_PTR nIDNewItem, const wchar_t* lpszNewItem)
{
    return ::AppendSystemSubMenuItem(m_hOwner, submenu, static_cast<UINT>(nIDNewItem), lpszNewItem);
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags)
{
    if (nFlags != MF_BYCOMMAND)
        return FALSE;
    return ::DeleteSystemMenuItem(m_hOwner, nPosition);
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck)
{
    bool found = false, was = false;
    for (const auto& [command, title] : plat::GetSystemMenuItems(m_hOwner)) {
        if (command == nIDCheckItem)
            found = true;
        // A separator has command 0 and an empty title; command 0 with a title marks a submenu,
        // whose items must be searched separately.
        if (command == 0 && !title.empty())
            for (const plat::SystemMenuItem& item : plat::GetSystemSubMenuItems(m_hOwner, title))
                if (item.command == nIDCheckItem) {
                    found = true;
                    was = item.checked;
                }
    }
    if (!found)
        return static_cast<UINT>(-1);
    ::CheckSystemMenuItem(m_hOwner, nIDCheckItem, (nCheck & MF_CHECKED) != 0);
    return was ? MF_CHECKED : MF_UNCHECKED;
}

namespace afx::detail {

CWnd* CtlColorWindow(CWnd& self, LPARAM lParam)
{
    CWnd* w = self.WindowFromHandle(reinterpret_cast<HWND>(lParam));
    // A null handle, or one that is not a direct child, falls back to the window itself, so the
    // handler receives a non-null pWnd.
    return w ? w : &self;
}

CDC* CtlColorDC(WPARAM wParam)
{
    // Valid for the duration of the handler, as the framework's temporary objects are.
    thread_local CDC dc;
    dc.m_hDC = reinterpret_cast<HDC>(wParam);
    return &dc;
}

} // namespace afx::detail
