/*
 * Describes the about box and the main window as data and answers string lookups. Each template is
 * built at the first call of its accessor and kept in a function-local static, so later calls
 * return the same object. The main window finds controls by id but reads radio groups and lists by
 * position, so the order and styles of the entries matter as much as their ids.
 */
#include "program/ui/MainResources.h"

namespace {

// The templates' font. The renderer substitutes an installed Japanese Gothic for it.
constexpr const wchar_t* kTemplateFont = L"MS UI Gothic";
constexpr int kTemplatePointSize = 9;

// WS_GROUP starts a radio group that runs to the next control with that style. The source and play
// mode rows set it on their first button only, so their choices exclude one another. Each band
// button has it and forms a group of one, so clicking a band does not clear the others and a whole
// range can stay on.
constexpr DWORD kRadioFirst = WS_GROUP | WS_TABSTOP;
constexpr DWORD kList = WS_VSCROLL | WS_TABSTOP;

DialogTemplate MakeAbout()
{
    DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = L"Tessivandrel について";
    t.cx = 170;
    t.cy = 62;
    t.fontName = kTemplateFont;
    t.pointSize = kTemplatePointSize;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // The icon entry's text is its resource id in decimal, "128", not a caption.
    t.controls = {
        {-1, ControlKind::Icon, 14, 14, 20, 20, std::to_wstring(IDR_MAINFRAME), 0},
        {-1, ControlKind::Static, 42, 14, 114, 8, L"Tessivandrel、バージョン 1.0", SS_LEFT | SS_NOPREFIX},
        {-1, ControlKind::Static, 42, 26, 114, 8, L"帯域制限ノイズ試験信号の作成と再生", SS_LEFT},
        {IDOK, ControlKind::DefPushButton, 113, 41, 50, 14, L"OK", WS_GROUP | WS_TABSTOP},
    };
    return t;
}

DialogTemplate MakeMain()
{
    DialogTemplate t;
    t.id = IDD_TESSIVANDREL_DIALOG;
    t.caption = L"Tessivandrel";
    t.cx = 271;
    t.cy = 159;
    t.fontName = kTemplateFont;
    t.pointSize = kTemplatePointSize;
    // The close box and the menu that OnInitDialog extends need WS_SYSMENU. The window's OnOK and
    // OnCancel do nothing, so the user closes it through SC_CLOSE.
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER |
              DS_SETFONT;
    t.exStyle = WS_EX_APPWINDOW;
    // DDX_Radio numbers a group's buttons in this order, whatever their ids: PINK 0, WHITE 1,
    // OTHER 2. The band ids must stay consecutive, because the window computes them: 8kHz has
    // index 8, so 1011 + 8 = 1019. The lists start empty; OnInitDialog fills them.
    t.controls = {
        {-1, ControlKind::GroupBox, 7, 7, 49, 67, L"音源ノイズ", 0},
        {IDC_RADIO_PINK, ControlKind::AutoRadioButton, 16, 22, 36, 13, L"PINK", kRadioFirst},
        {IDC_RADIO_WHITE, ControlKind::AutoRadioButton, 16, 38, 36, 13, L"WHITE", WS_TABSTOP},
        {IDC_RADIO_OTHER, ControlKind::AutoRadioButton, 16, 53, 36, 13, L"OTHER", WS_TABSTOP},
        {-1, ControlKind::GroupBox, 62, 7, 202, 68, L"周波数帯域(SHIFTキー+クリックで範囲指定)", 0},
        {1011, ControlKind::AutoRadioButton, 75, 22, 32, 14, L"31.5Hz", kRadioFirst},
        {1012, ControlKind::AutoRadioButton, 113, 22, 32, 14, L"63Hz", kRadioFirst},
        {1013, ControlKind::AutoRadioButton, 151, 22, 32, 14, L"125Hz", kRadioFirst},
        {1014, ControlKind::AutoRadioButton, 189, 22, 32, 14, L"250Hz", kRadioFirst},
        {1015, ControlKind::AutoRadioButton, 227, 22, 32, 14, L"500Hz", kRadioFirst},
        {1016, ControlKind::AutoRadioButton, 75, 38, 32, 14, L"1kHz", kRadioFirst},
        {1017, ControlKind::AutoRadioButton, 113, 38, 32, 14, L"2kHz", kRadioFirst},
        {1018, ControlKind::AutoRadioButton, 151, 38, 32, 14, L"4kHz", kRadioFirst},
        {1019, ControlKind::AutoRadioButton, 189, 38, 32, 14, L"8kHz", kRadioFirst},
        {1020, ControlKind::AutoRadioButton, 227, 38, 32, 14, L"AP", kRadioFirst},
        {IDC_COMBO_RANGE_FROM, ControlKind::DropDownList, 83, 56, 67, 107, L"", kList},
        {-1, ControlKind::Static, 153, 59, 17, 8, L"～", SS_CENTER},
        {IDC_COMBO_RANGE_TO, ControlKind::DropDownList, 172, 56, 67, 107, L"", kList},
        {-1, ControlKind::GroupBox, 7, 82, 166, 70, L"再生方法", 0},
        {IDC_RADIO_CONTINUOUS, ControlKind::AutoRadioButton, 15, 99, 37, 11, L"連続", kRadioFirst},
        {IDC_RADIO_BURST, ControlKind::AutoRadioButton, 15, 116, 37, 11, L"バースト", WS_TABSTOP},
        {IDC_RADIO_TIMED, ControlKind::AutoRadioButton, 15, 133, 37, 11, L"指定時間", WS_TABSTOP},
        {-1, ControlKind::Static, 49, 118, 12, 8, L"ON", SS_RIGHT},
        {IDC_COMBO_ON_SEC, ControlKind::DropDownList, 63, 116, 40, 76, L"", kList},
        {-1, ControlKind::Static, 109, 118, 13, 8, L"OFF", SS_RIGHT},
        {IDC_COMBO_OFF_SEC, ControlKind::DropDownList, 123, 116, 40, 76, L"", kList},
        {IDC_EDIT_MINUTES, ControlKind::Edit, 63, 133, 25, 12, L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
        {-1, ControlKind::Static, 92, 136, 25, 8, L"分間", SS_LEFT},
        {-1, ControlKind::GroupBox, 179, 82, 85, 39, L"LEVEL(0から-60dB)", 0},
        {IDC_COMBO_LEVEL, ControlKind::DropDownList, 200, 98, 45, 85, L"", kList},
        {IDC_BUTTON_PLAY, ControlKind::PushButton, 179, 129, 86, 24, L"再生...", WS_TABSTOP},
    };
    return t;
}

} // namespace

const DialogTemplate& AboutDialogTemplate()
{
    static const DialogTemplate t = MakeAbout();
    return t;
}

const DialogTemplate& MainDialogTemplate()
{
    static const DialogTemplate t = MakeMain();
    return t;
}

BOOL LoadResourceString(UINT nID, CString& rString)
{
    switch (nID) {
    case IDS_ABOUTBOX:
        rString = CString(L"Tessivandrelについて(&A)...");
        return TRUE;
    default:
        // OnInitDialog ignores the result and tests the string for emptiness, so an unknown id
        // must clear whatever rString held.
        rString = CString();
        return FALSE;
    }
}
