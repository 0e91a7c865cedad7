// Resources of the application and its main window: the dialog templates of the about box (100)
// and the main window (102), the string table (101) and the ids of the main window's controls.
// The icon 128 is a PNG file next to the program (resources/Tessivandrel.png in the tree).
#pragma once

#include "platform/afx/CString.h"
#include "platform/win/WinApi.h"

constexpr int IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr int IDD_TESSIVANDREL_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;

// System menu command of the about item. The low four bits of a system command belong to the
// window system, so the item's command keeps them clear.
constexpr UINT IDM_ABOUTBOX = 0x0010;
// The output-device submenu: the default device, then the devices in the sound system's order,
// 0x10 apart for the same reason.
constexpr UINT IDM_DEVICE_DEFAULT = 0x0100;
constexpr UINT IDM_DEVICE_FIRST = 0x0110;
constexpr int kMaxDeviceItems = 64;

// Controls of the main window.
constexpr int IDC_RADIO_BAND_FIRST = 1011; // 31.5 Hz; band index k is 1011 + k
constexpr int IDC_RADIO_BAND_AP = 1020;    // All Pass, band index 9
constexpr int IDC_RADIO_PINK = 1021;
constexpr int IDC_RADIO_WHITE = 1022;
constexpr int IDC_RADIO_CONTINUOUS = 1023;
constexpr int IDC_RADIO_BURST = 1024;
constexpr int IDC_RADIO_TIMED = 1025;
constexpr int IDC_COMBO_ON_SEC = 1026;
constexpr int IDC_COMBO_OFF_SEC = 1027;
constexpr int IDC_COMBO_LEVEL = 1028;
constexpr int IDC_COMBO_RANGE_FROM = 1029;
constexpr int IDC_COMBO_RANGE_TO = 1030;
constexpr int IDC_BUTTON_PLAY = 1031;
constexpr int IDC_EDIT_MINUTES = 1032;
constexpr int IDC_RADIO_OTHER = 1033;

const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& MainDialogTemplate();

// The string resource nID into rString; FALSE (rString emptied) when there is none.
BOOL LoadResourceString(UINT nID, CString& rString);
