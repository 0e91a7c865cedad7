// CDialogBandFilter: the modal dialog under which one band-filter job of libCobrine.so runs; the
// window's runner of the generation road's band-filter jobs.
//
// The road calls RunFilter with its job; the dialog runs modally and leaves the job's end code in
// m_nResult (generation::JobEnd::FromCode reads it): > 0 finished, the work file holds the
// result; 0 no result (the end message carried 0, or the 0 dB file was found made by another
// process once the turn came); -1 cancelled (while waiting for the turn, or the worker answered
// the stop request); a generation::Refusal value refused at set-up; another value failed. A
// refusal closes the dialog as soon as it is shown; a job that did not finish leaves no work
// file behind.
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

#include <atomic>
#include <thread>

class CDialogBandFilter : public CDialogEx, public generation::FilterRunner {
public:
    enum { IDD = 130 };

    explicit CDialogBandFilter(CWnd* pParent = nullptr);
    ~CDialogBandFilter() override;

    // Runs job under the dialog (DoModal) and returns how it ended (m_nResult).
    generation::JobEnd RunFilter(generation::FilterJob& job) override;

    static constexpr CRuntimeClass runtimeClass{"CDialogBandFilter", &CDialogEx::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    BOOL OnInitDialog() override;
    // Enter never closes the dialog.
    void OnOK() override;
    // The Cancel button or Esc: greys the button out and asks the worker to stop.
    void OnCancel() override;

    int m_nResult = 0;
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

    generation::FilterJob* m_pJob = nullptr; // the road's, during RunFilter
    std::thread m_waiter;
    std::atomic<bool> m_bStopWaiting{false};
    bool m_bWaiting = false;
};
