// CDialogBandFilter: the modal dialog under which one band-filter job of libCobrine.so runs; the
// window's runner of the generation road's band-filter jobs.
//
// The road calls RunFilter with its job. On its own (as tests use it) the caller constructs it,
// sets m_pMain, runs DoModal and reads m_nResult; the dialog then makes the job of the engine's
// selection itself and holds the folder's turn until it is destroyed:
//   > 0      the job finished (the end message's value, 2); the job's work file in the engine's
//            temp folder holds the result
//   0        no result: the dialog was never set up, the end message carried 0, or the 0 dB file
//            was found made by another process once the turn came
//   -1       cancelled by the user (while waiting for the turn, or the worker answered the stop
//            request)
//   -10      Cobrine_DLL_SetChNum refused the engine's sample rate
//   -11      Cobrine_DLL_SetCondition refused the band-pass design
//   -12/-13  no code page 932 copy of the source / work path (out of memory)
//   -14      Cobrine_DLL_WavFileThreadFIRStart refused to start
//   other    the job failed (the end message's value, -2)
// A refusal at set-up (-10..-14) closes the dialog as soon as it is shown; a job that did not
// finish leaves no work file behind.
//
// While another process in the folder generates, the status line says so and a helper thread
// waits for the turn; the dialog stays responsive and Cancel ends the wait.
//
// Threading: UI thread. The worker reaches the dialog only through WM_FILTER_PROGRESS and
// WM_FILTER_END, sent synchronously, so the worker is paused while a handler runs; the turn's
// waiter posts one message when it is done. Cancel only raises the library's stop flag; the
// dialog closes when the worker answers, and never waits for the worker thread.
#pragma once

#include "platform/afx/Dialog.h"
#include "platform/afx/DataExchange.h"
#include "program/engine/Generation.h"
#include "program/engine/Main.h"

#include <atomic>
#include <memory>
#include <thread>

class CDialogBandFilter : public CDialogEx, public generation::FilterRunner {
public:
    enum { IDD = 130 };

    explicit CDialogBandFilter(CWnd* pParent = nullptr);
    ~CDialogBandFilter() override;

    // Runs job under the dialog (DoModal) and returns m_nResult.
    int RunFilter(generation::FilterJob& job) override;

    static constexpr CRuntimeClass runtimeClass{"CDialogBandFilter", &CDialogEx::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    BOOL OnInitDialog() override;
    // Enter never closes the dialog.
    void OnOK() override;
    // The Cancel button or Esc: greys the button out and asks the worker to stop.
    void OnCancel() override;

    int m_nResult = 0;
    CMain* m_pMain = nullptr; // not owned; set by the caller before DoModal
    CString m_strStatus;      // upper line, control 1032
    CString m_strNote;        // lower line, control 1033

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    LRESULT OnFilterEnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnFilterProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnTurn(WPARAM wParam, LPARAM lParam);
    void OnShowWindow(BOOL bShow, UINT nStatus);

private:
    void StartJob(bool bShown);
    void StopWaiting();
    void ShowError();

    generation::FilterJob* m_pRoadJob = nullptr;          // the road's, during RunFilter
    std::unique_ptr<generation::FilterJob> m_pOwnJob;     // made from m_pMain otherwise
    generation::FilterJob* m_pJob = nullptr;              // the job of this run
    std::thread m_waiter;
    std::atomic<bool> m_bStopWaiting{false};
    bool m_bWaiting = false;
};
