// CDialogPlay: the modal dialog that plays a generated noise file.
//
// The caller constructs it, sets m_pMain and m_strPath, and runs DoModal (the result is always
// IDCANCEL). The file loops from the start; every 500 ms tick asks engine::Schedule what the
// engine's play plan (CMain::GetPlayPlan) says:
//   continuous  the background blinks red/blue; only Cancel or Esc ends
//   burst       sound and red in the ON phases, silence and blue in the OFF phases, each ON phase
//               from the file's start
//   timed       blinks; ends at the first tick at which the minutes have passed
// Enter does nothing; the window manager's close (its close box, Alt+F4) is Cancel. Ending stops
// the sound and releases the output device.
//
// A play that reaches no output device ends at once, before the dialog is shown, and a device
// lost while playing (its server ended, unplugged) ends the dialog at the next tick; either way
// m_fault says what happened and to which device, for the caller to tell the user.
//
// Threading: UI thread; the sound plays asynchronously in the platform.
#pragma once

#include "platform/afx/Dialog.h"
#include "program/engine/Main.h"
#include "sound/PlaySound.h"

class CDialogPlay : public CDialogEx {
public:
    enum { IDD = 132 };

    explicit CDialogPlay(CWnd* pParent = nullptr);

    static constexpr CRuntimeClass runtimeClass{"CDialogPlay", &CDialogEx::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    // Cancel, Esc and the timed end: kills the timer, stops the sound, ends the dialog.
    void OnCancel() override;

    ULONGLONG m_nStartTick = 0; // ms of GetTickCount64 at the start of the current phase
    UINT_PTR m_nTimerId = 0;    // 0 when no timer runs
    int m_bSounding = 0;        // 1: ON phase, red; 0: OFF phase, blue
    CBrush m_hBrushOn{RGB(255, 0, 0)};
    CBrush m_hBrushOff{RGB(0, 0, 255)};
    CMain* m_pMain = nullptr;   // not owned; set by the caller before DoModal
    CString m_strPath;          // the WAV file to play; set by the caller
    snd::Fault m_fault;         // after DoModal: why the sound could not go on, or None

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnTimer(UINT_PTR nIDEvent);

private:
    // False when the sound reaches no device (m_fault set).
    bool StartSound();
    // Ends the dialog when the device was lost; true then.
    bool EndOnFault();
    void Repaint();
};
