// Shows dialogs of the kinds the program uses on a real display, for screenshots that check what
// an offscreen test cannot: that Japanese glyphs really render and the layout reads right.
//
//     xvfb-run -a -s "-screen 0 1024x768x24" qtrender_show [seconds]
//
// A dialog in the main window's shape, a red job dialog and an error box stay up for `seconds`
// (default 5), then the box is answered and the program ends.
#include "platform/qt/QtApplication.h"

#include <QTimer>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv)
{
    plat::qt::QtApplication ui(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    DialogTemplate main;
    main.caption = L"Tessivandrel";
    main.cx = 271;
    main.cy = 159;
    main.fontName = L"MS UI Gothic";
    main.pointSize = 9;
    main.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE | DS_MODALFRAME;
    main.controls = {
        {-1, ControlKind::GroupBox, 7, 7, 49, 67, L"音源ノイズ", 0},
        {1021, ControlKind::AutoRadioButton, 16, 22, 36, 13, L"PINK", WS_GROUP | WS_TABSTOP},
        {1022, ControlKind::AutoRadioButton, 16, 38, 36, 13, L"WHITE", WS_TABSTOP},
        {1033, ControlKind::AutoRadioButton, 16, 53, 36, 13, L"OTHER", WS_TABSTOP},
        {-1, ControlKind::GroupBox, 62, 7, 202, 68, L"周波数帯域(SHIFTキー+クリックで範囲指定)", WS_GROUP},
        {1011, ControlKind::AutoRadioButton, 75, 22, 32, 14, L"31.5Hz", WS_GROUP | WS_TABSTOP},
        {1016, ControlKind::AutoRadioButton, 75, 38, 32, 14, L"1kHz", WS_GROUP | WS_TABSTOP},
        {1029, ControlKind::DropDownList, 83, 56, 67, 107, L"", WS_GROUP | WS_TABSTOP | WS_VSCROLL},
        {-1, ControlKind::Static, 153, 59, 17, 8, L"～", SS_CENTER},
        {-1, ControlKind::GroupBox, 7, 82, 166, 70, L"再生方法", WS_GROUP},
        {1023, ControlKind::AutoRadioButton, 15, 99, 37, 11, L"連続", WS_GROUP | WS_TABSTOP},
        {1024, ControlKind::AutoRadioButton, 15, 116, 37, 11, L"バースト", WS_TABSTOP},
        {1025, ControlKind::AutoRadioButton, 15, 133, 37, 11, L"指定時間", WS_TABSTOP},
        {-1, ControlKind::Static, 49, 118, 12, 8, L"ON", SS_RIGHT | WS_GROUP},
        {1032, ControlKind::Edit, 63, 133, 25, 12, L"10", WS_TABSTOP | ES_AUTOHSCROLL},
        {-1, ControlKind::Static, 92, 136, 25, 8, L"分間", SS_LEFT},
        {-1, ControlKind::GroupBox, 179, 82, 85, 39, L"LEVEL(0から-60dB)", 0},
        {1031, ControlKind::PushButton, 179, 129, 86, 24, L"再生...", WS_TABSTOP},
    };
    const HWND hMain = CreateDialogIndirectParamW(main, nullptr,
        [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_INITDIALOG) {
                for (const wchar_t* item : {L"31.5Hz帯域", L"1kHz帯域", L"All Pass"})
                    SendMessageW(GetDlgItem(h, 1029), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
                SendMessageW(GetDlgItem(h, 1029), CB_SETCURSEL, 2, 0);
                SendMessageW(GetDlgItem(h, 1021), BM_SETCHECK, BST_CHECKED, 0);
                SendMessageW(GetDlgItem(h, 1023), BM_SETCHECK, BST_CHECKED, 0);
                return TRUE;
            }
            return DefDlgProcW(h, msg, w, l);
        },
        0);

    DialogTemplate job;
    job.caption = L"バンドフィルタ処理";
    job.cx = 151;
    job.cy = 52;
    job.fontName = L"MS Shell Dlg";
    job.pointSize = 8;
    job.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
    job.controls = {
        {IDCANCEL, ControlKind::PushButton, 50, 7, 50, 14, L"キャンセル", WS_TABSTOP},
        {1032, ControlKind::Static, 10, 24, 129, 10, L"3 / 12 分割処理中", SS_CENTER},
        {1033, ControlKind::Static, 10, 35, 129, 10, L"処理開始", SS_CENTER},
    };
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const HWND hJob = CreateDialogIndirectParamW(job, hMain,
        [red](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_CTLCOLORDLG)
                return reinterpret_cast<LRESULT>(red);
            return DefDlgProcW(h, msg, w, l);
        },
        0);
    InvalidateRect(hJob, nullptr, TRUE);
    if (QWidget* w = ui.Renderer().WidgetOf(hJob))
        w->move(20, 420);
    if (QWidget* w = ui.Renderer().WidgetOf(hMain))
        w->move(20, 20);

    // Ends without unwinding: the box is modal and nothing here needs saving.
    QTimer::singleShot(seconds * 1000, [] { std::_Exit(0); });
    MessageBoxW(hMain, L"音源ノイズファイルがありません.\n", L"フィルタ処理", MB_OK | MB_ICONERROR);
    DeleteObject(red);
    return 0;
}
