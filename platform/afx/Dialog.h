// CDialog and CDialogEx: a dialog built from a DialogTemplate and run modally.
//
// DoModal creates the window from the template, attaches this object to it for the run,
// disables the owner (the parent given to the constructor, else the application's main window)
// and runs the modal loop until EndDialog; it returns the EndDialog result, or -1 when the
// window cannot be created. Messages reach the handlers through the message maps (MessageMap.h);
// CDialog's own table turns WM_INITDIALOG into OnInitDialog and the commands IDOK and IDCANCEL
// (Enter, Esc, buttons 1 and 2) into the virtual OnOK and OnCancel.
//
// A derived dialog typically overrides OnInitDialog (calling the base first, which writes the
// members to the controls), DoDataExchange, and OnOK/OnCancel, and adds its own message map.
//
// Threading: UI thread only. The object must outlive its modal run.
#pragma once

#include "platform/afx/Wnd.h"

class CDialog : public CWnd {
public:
    // The template is copied. pParentWnd: the owner, disabled during the modal run; null for the
    // application's main window (or none when this dialog is that window).
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd = nullptr);

    static constexpr CRuntimeClass runtimeClass{"CDialog", &CWnd::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    virtual INT_PTR DoModal();
    // Ends the modal run with nResult once the current message has been handled.
    void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

    // Writes the members to the controls (UpdateData(FALSE)) and returns TRUE: let the dialog
    // put the focus on its first control.
    virtual BOOL OnInitDialog();
    // Reads and validates the controls; ends with IDOK when that succeeds.
    virtual void OnOK();
    // Ends with IDCANCEL.
    virtual void OnCancel();

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    DialogTemplate m_template;
    CWnd* m_pParentWnd;

private:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
};

// The dialog base class the program's dialogs derive from; nothing beyond CDialog is used here.
class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;

    static constexpr CRuntimeClass runtimeClass{"CDialogEx", &CDialog::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }
};
