// CTessivandrelDlg: the program's main window, run modally from start to end of the program.
//
// It owns the noise engine m_main. Opening it makes the Data and Temp folders, checks the three
// source noises (a failure disables Play until the program ends), loads the settings file and
// shows the engine's selections; closing it (only the window manager's close does: Enter and Esc
// are ignored) saves the engine's selections, which are those of the last Play, not what the
// window shows.
//
// Band selection: m_nBandSel[k] is 0 when band button 1011 + k is on; read back from the
// controls, an off button is -1 (engine::BandSelection::FromFlags reads them). The band buttons
// and the two range lists are kept in step so that the selection is always All Pass alone or one
// contiguous run of octave bands, the only selections the cache names and the filter conditions
// can express. Shift+click extends a run.
//
// The context menu holds the about item and, beside it, the output device and the output channel
// of snd::OutputDevice (the choice kept in OutputDevice.txt beside the settings file): the
// devices are listed anew each time the menu opens, and the check mark is on the device a play
// would use now.
//
// Play (OnBnClickedPlay) takes a snapshot of the selections into m_main and serves it by the
// cheapest road: the level file from the cache, or the level file derived from the cached 0 dB
// file, or a band-filter job under CDialogBandFilter whose output is normalised into the 0 dB
// file (and leveled when the level is not 0); then CDialogPlay plays the level file. Each failure
// ends the command with one message box and leaves the window usable; a play that reaches no
// output device, or loses it, is one (the message names the device).
//
// Threading: UI thread only. The job dialogs run nested modal loops inside OnBnClickedPlay.
#pragma once

#include "platform/afx/DataExchange.h"
#include "platform/afx/Dialog.h"
#include "program/engine/Main.h"
#include "program/ui/MainResources.h"
#include "sound/OutputDevice.h"

#include <optional>
#include <string>
#include <vector>

class CTessivandrelDlg : public CDialogEx {
public:
    enum { IDD = IDD_TESSIVANDREL_DIALOG };

    explicit CTessivandrelDlg(CWnd* pParent = nullptr);

    static constexpr CRuntimeClass runtimeClass{"CTessivandrelDlg", &CDialogEx::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    CMain m_main;
    HICON m_hIcon;
    int m_nSourceSel = 0;                                   // 0 pink, 1 white, 2 other
    int m_nBandSel[engine::kBandFlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}; // 0 on; All Pass at first
    int m_nPlayModeSel = 0;                                 // 0 continuous, 1 burst, 2 timed
    int m_nOnIndex = 0;                                     // item of list 1026: seconds - 1
    int m_nOffIndex = 0;                                    // item of list 1027: seconds - 1
    int m_nMinutes = 0;                                     // timed play (engine/Limits.h)
    int m_nLevelIndex = 0;                                  // item of list 1028: dB / -2
    int m_nRangeFrom = 0;                                   // band index shown in list 1029
    int m_nRangeTo = 0;                                     // band index shown in list 1030

    BOOL OnInitDialog() override;
    // Enter and Esc must not close the main window: only the window manager's close does.
    void OnOK() override;
    void OnCancel() override;

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    // The context menu opens: the devices are listed as they are now.
    void OnInitMenu();
    // Starts tess-measure from this program's folder as a process of its own.
    void StartMeasurementWindow();
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnBandClicked(UINT nID);
    void OnCbnSelchangeBandRange();
    void OnBnClickedPlay();
    void OnDestroy();
    void OnTimer(UINT_PTR nIDEvent);
    // SIGTERM, SIGINT or SIGHUP: closes as the window manager's close does. Open dialogs are
    // cancelled first, innermost first (a running job is stopped), then the window ends and
    // OnDestroy saves the settings.
    LRESULT OnTerminationSignal(WPARAM wParam, LPARAM lParam);

private:
    CString SettingsPath() const;
    std::string OutputDevicePath() const; // beside the settings file
    void ListOutputDevices();      // the device submenu anew, then the check marks
    void ShowOutputDeviceChoice(); // check marks: the device a play opens now, the channels
    void CloseStep();

    std::optional<snd::OutputDevice> m_output; // from the settings folder on
    std::vector<std::string> m_menuDevices;    // as listed when the menu last opened
    bool m_bClosing = false;
};
