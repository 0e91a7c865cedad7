// Message maps: one declarative table per window class that says which handler takes which
// message, read from the most derived class to CWnd.
//
//   const afx::MessageMap CDialogPlay::messageMap = afx::MessageMap::Of<CDialogPlay, CDialogEx>(
//       afx::WmCtlColor(&CDialogPlay::OnCtlColor),
//       afx::WmTimer(&CDialogPlay::OnTimer));
//
// Each line names a message (or a command: a control id and its notification) and a member
// function whose signature is fixed by that message, so a handler of the wrong shape does not
// compile. Of<T, Base> checks that every handler is a member of T or of one of its bases and
// chains the table to Base::messageMap, which is consulted when T's table has no line for a
// message. A class with a table declares
//
//   static const afx::MessageMap messageMap;
//   const afx::MessageMap& GetMessageMap() const override { return messageMap; }
//
// The first matching line wins; a message no table takes goes to the default processing.
//
// Threading: tables are immutable after static initialisation; dispatch runs on the UI thread.
#pragma once

#include "platform/win/WinApi.h"

#include <concepts>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class CWnd;
class CDC;

namespace afx {

// One line of a table, with its handler's signature erased.
struct MessageEntry {
    UINT firstMessage = 0;  // a range only for the WM_CTLCOLOR* family
    UINT lastMessage = 0;
    bool command = false;   // WM_COMMAND: matched by notification code and control id range
    WORD notifyCode = 0;
    UINT firstId = 0;
    UINT lastId = 0;
    std::function<LRESULT(CWnd&, UINT, WPARAM, LPARAM)> invoke;

    bool Matches(UINT message, WPARAM wParam) const
    {
        if (command)
            return message == WM_COMMAND && HIWORD(wParam) == notifyCode && LOWORD(wParam) >= firstId &&
                   LOWORD(wParam) <= lastId;
        return message >= firstMessage && message <= lastMessage;
    }
};

// A line whose handler is a member of B; Of<T, ...> accepts it only when T derives from B.
template <class B>
struct Handler {
    MessageEntry entry;
};

class MessageMap {
public:
    template <class T, class Base, class... B>
    static MessageMap Of(Handler<B>... handlers)
    {
        static_assert(std::derived_from<T, Base>, "a message map chains to a base class of its own class");
        static_assert((std::derived_from<T, B> && ...), "a handler must be a member of the map's class or a base");
        return MessageMap(&Base::messageMap, {std::move(handlers.entry)...});
    }
    // The table at the root of the chain (CWnd's).
    template <class T, class... B>
    static MessageMap Root(Handler<B>... handlers)
    {
        static_assert((std::derived_from<T, B> && ...), "a handler must be a member of the map's class or a base");
        return MessageMap(nullptr, {std::move(handlers.entry)...});
    }

    const MessageEntry* Find(UINT message, WPARAM wParam) const
    {
        for (const MessageEntry& e : m_entries)
            if (e.Matches(message, wParam))
                return &e;
        return nullptr;
    }
    const MessageMap* Base() const { return m_base; }

private:
    MessageMap(const MessageMap* base, std::initializer_list<MessageEntry> entries)
        : m_base(base), m_entries(entries) {}

    const MessageMap* m_base;
    std::vector<MessageEntry> m_entries;
};

namespace detail {

template <class B, class Fn>
Handler<B> MessageLine(UINT message, Fn&& fn)
{
    Handler<B> h;
    h.entry.firstMessage = h.entry.lastMessage = message;
    h.entry.invoke = std::forward<Fn>(fn);
    return h;
}

template <class B, class Fn>
Handler<B> CommandLine(WORD code, UINT firstId, UINT lastId, Fn&& fn)
{
    Handler<B> h;
    h.entry.command = true;
    h.entry.notifyCode = code;
    h.entry.firstId = firstId;
    h.entry.lastId = lastId;
    h.entry.invoke = std::forward<Fn>(fn);
    return h;
}

// The wrapper that stands for the window whose handle a WM_CTLCOLOR* message carries.
CWnd* CtlColorWindow(CWnd& self, LPARAM lParam);
CDC* CtlColorDC(WPARAM wParam);

} // namespace detail

// ---- window messages --------------------------------------------------------------------------

// Any message, with its raw parameters; the handler's result is the message's result.
template <class B>
Handler<B> Message(UINT message, LRESULT (B::*fn)(WPARAM, LPARAM))
{
    return detail::MessageLine<B>(message, [fn](CWnd& w, UINT, WPARAM wp, LPARAM lp) -> LRESULT {
        return (static_cast<B&>(w).*fn)(wp, lp);
    });
}

// WM_TIMER: nIDEvent is the timer's identifier.
template <class B>
Handler<B> WmTimer(void (B::*fn)(UINT_PTR nIDEvent))
{
    return detail::MessageLine<B>(WM_TIMER, [fn](CWnd& w, UINT, WPARAM wp, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)(static_cast<UINT_PTR>(wp));
        return 0;
    });
}

// Every WM_CTLCOLOR* message (dialog background, buttons, statics): nCtlColor is CTLCOLOR_DLG,
// CTLCOLOR_BTN, CTLCOLOR_STATIC ...; pWnd the window being coloured. The brush is the result.
template <class B>
Handler<B> WmCtlColor(HBRUSH (B::*fn)(CDC* pDC, CWnd* pWnd, UINT nCtlColor))
{
    constexpr UINT kFirst = 0x0132; // WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX = 0
    constexpr UINT kLast = 0x0138;  // WM_CTLCOLORSTATIC, CTLCOLOR_STATIC = 6
    Handler<B> h = detail::MessageLine<B>(kFirst, [fn](CWnd& w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        HBRUSH brush = (static_cast<B&>(w).*fn)(detail::CtlColorDC(wp), detail::CtlColorWindow(w, lp), msg - kFirst);
        return reinterpret_cast<LRESULT>(brush);
    });
    h.entry.lastMessage = kLast;
    return h;
}

// WM_SHOWWINDOW: bShow TRUE when the window is being shown; nStatus 0 for ShowWindow calls.
template <class B>
Handler<B> WmShowWindow(void (B::*fn)(BOOL bShow, UINT nStatus))
{
    return detail::MessageLine<B>(WM_SHOWWINDOW, [fn](CWnd& w, UINT, WPARAM wp, LPARAM lp) -> LRESULT {
        (static_cast<B&>(w).*fn)(static_cast<BOOL>(wp), static_cast<UINT>(lp));
        return 0;
    });
}

// WM_SYSCOMMAND: nID the system command (SC_CLOSE, or an item appended to the system menu).
template <class B>
Handler<B> WmSysCommand(void (B::*fn)(UINT nID, LPARAM lParam))
{
    return detail::MessageLine<B>(WM_SYSCOMMAND, [fn](CWnd& w, UINT, WPARAM wp, LPARAM lp) -> LRESULT {
        (static_cast<B&>(w).*fn)(static_cast<UINT>(wp), lp);
        return 0;
    });
}

// WM_INITMENU: the system (context) menu is about to open; its items may still change.
template <class B>
Handler<B> WmInitMenu(void (B::*fn)())
{
    return detail::MessageLine<B>(WM_INITMENU, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)();
        return 0;
    });
}

template <class B>
Handler<B> WmPaint(void (B::*fn)())
{
    return detail::MessageLine<B>(WM_PAINT, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)();
        return 0;
    });
}

template <class B>
Handler<B> WmQueryDragIcon(HICON (B::*fn)())
{
    return detail::MessageLine<B>(WM_QUERYDRAGICON, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        return reinterpret_cast<LRESULT>((static_cast<B&>(w).*fn)());
    });
}

template <class B>
Handler<B> WmDestroy(void (B::*fn)())
{
    return detail::MessageLine<B>(WM_DESTROY, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)();
        return 0;
    });
}

// ---- commands (WM_COMMAND) ------------------------------------------------------------------------

// A command with id `id` and notification code 0: a button click, Enter (IDOK), Esc (IDCANCEL).
template <class B>
Handler<B> Command(UINT id, void (B::*fn)())
{
    return detail::CommandLine<B>(0, id, id, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)();
        return 0;
    });
}

template <class B>
Handler<B> BnClicked(UINT id, void (B::*fn)())
{
    return detail::CommandLine<B>(BN_CLICKED, id, id, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)();
        return 0;
    });
}

// Clicks of the buttons firstId..lastId; the handler receives the id of the one clicked.
template <class B>
Handler<B> BnClickedRange(UINT firstId, UINT lastId, void (B::*fn)(UINT nID))
{
    return detail::CommandLine<B>(BN_CLICKED, firstId, lastId, [fn](CWnd& w, UINT, WPARAM wp, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)(LOWORD(wp));
        return 0;
    });
}

template <class B>
Handler<B> CbnSelchange(UINT id, void (B::*fn)())
{
    return detail::CommandLine<B>(CBN_SELCHANGE, id, id, [fn](CWnd& w, UINT, WPARAM, LPARAM) -> LRESULT {
        (static_cast<B&>(w).*fn)();
        return 0;
    });
}

} // namespace afx
