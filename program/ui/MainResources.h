// Resources of the application and its main window: the dialog templates of the about box (100)
// and the main window (102), the string table (101) and the ids of the main window's controls.
// The icon 128 is a PNG file next to the program (resources/Tessivandrel.png in the tree).
#pragma once

#include "platform/afx/CString.h"
#include "platform/win/WinApi.h"

#include <cstddef>

constexpr int IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr int IDD_TESSIVANDREL_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;

// System menu command of the about item. The low four bits of a system command belong to the
// window system, so the item's command keeps them clear.
constexpr UINT IDM_ABOUTBOX = 0x0010;
// The measurement window, started beside the program.
constexpr UINT IDM_MEASURE = 0x0020;
// The output-device submenu: the default device, then the devices in the sound system's order,
// 0x10 apart for the same reason. DeviceCommand and DeviceIndexOf are the one mapping between
// an item and its place in the list the menu shows.
constexpr UINT IDM_DEVICE_DEFAULT = 0x0100;
constexpr UINT IDM_DEVICE_FIRST = 0x0110;
constexpr std::size_t kMaxDeviceItems = 64;
constexpr UINT DeviceCommand(std::size_t index) { return IDM_DEVICE_FIRST + 0x10 * static_cast<UINT>(index); }
// The list index of a device item; -1 for anything else (the default item included).
constexpr int DeviceIndexOf(UINT command)
{
    return command >= IDM_DEVICE_FIRST && command < DeviceCommand(kMaxDeviceItems) && (command & 0xF) == 0
               ? static_cast<int>((command - IDM_DEVICE_FIRST) / 0x10)
               : -1;
}
// The output-channel submenu beside it: both sides, left only, right only.
constexpr UINT IDM_CHANNEL_BOTH = 0x0600;
constexpr UINT IDM_CHANNEL_LEFT = 0x0610;
constexpr UINT IDM_CHANNEL_RIGHT = 0x0620;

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
