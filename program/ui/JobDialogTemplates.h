// Dialog templates of the two job dialogs and their control ids.
#pragma once

#include "platform/win/WinApi.h"

constexpr int IDD_DIALOG_BANDFILTER = 130;
constexpr int IDD_DIALOG_PLAY = 132;
constexpr int IDC_STATIC_STATUS = 1032; // band filter: upper status line
constexpr int IDC_STATIC_NOTE = 1033;   // band filter: lower status line

// "バンドフィルタ処理": the Cancel button and two centred status lines; no system menu, so no
// close box.
const DialogTemplate& BandFilterDialogTemplate();
// "再生中": one large Cancel button; the coloured background shows as the frame around it. No
// system menu.
const DialogTemplate& PlayDialogTemplate();
