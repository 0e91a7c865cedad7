/*
 * Builds each job dialog's layout once, at the first request for it, and hands out a const
 * reference that stays valid until the program ends.
 */
#include "program/ui/JobDialogTemplates.h"

namespace {

constexpr DWORD kJobDialogStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

DialogTemplate MakeBandFilter()
{
    DialogTemplate t;
    t.id = IDD_DIALOG_BANDFILTER;
    t.caption = L"バンドフィルタ処理";
    t.cx = 151;
    t.cy = 52;
    t.fontName = L"MS Shell Dlg";
    t.pointSize = 8;
    t.style = kJobDialogStyle;
    // The main window uses 1032 and 1033 too; there is no clash, since a control id is looked up
    // within its own dialog.
    t.controls = {
        {IDCANCEL, ControlKind::PushButton, 50, 7, 50, 14, L"キャンセル", WS_TABSTOP},
        {IDC_STATIC_STATUS, ControlKind::Static, 10, 24, 129, 10, L"", SS_CENTER},
        {IDC_STATIC_NOTE, ControlKind::Static, 10, 35, 129, 10, L"", SS_CENTER},
    };
    return t;
}

DialogTemplate MakePlay()
{
    DialogTemplate t;
    t.id = IDD_DIALOG_PLAY;
    t.caption = L"再生中";
    t.cx = 123;
    t.cy = 46;
    t.fontName = L"MS Shell Dlg";
    t.pointSize = 8;
    t.style = kJobDialogStyle;
    // 7 + 109 + 7 = 123 and 7 + 32 + 7 = 46 leave a 7-unit margin on each side, where the red or
    // blue shows.
    t.controls = {
        {IDCANCEL, ControlKind::PushButton, 7, 7, 109, 32, L"キャンセル", WS_TABSTOP},
    };
    return t;
}

} // namespace

const DialogTemplate& BandFilterDialogTemplate()
{
    static const DialogTemplate t = MakeBandFilter();
    return t;
}

const DialogTemplate& PlayDialogTemplate()
{
    static const DialogTemplate t = MakePlay();
    return t;
}
