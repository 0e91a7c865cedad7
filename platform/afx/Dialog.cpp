/*
 * Runs a dialog modally and routes its messages to the object's handlers. DoModal picks an owner
 * and starts the modal loop, whose callback attaches the window and forwards messages to
 * WindowProc. OnInitDialog then fills the controls, and OnOK reads them back before ending the
 * loop.
 */
#include "platform/afx/Dialog.h"

#include "platform/afx/WinApp.h"

// These point to virtual members, so a derived class's override of OnOK or OnCancel is what runs.
const afx::MessageMap CDialog::messageMap = afx::MessageMap::Of<CDialog, CWnd>(
    afx::Message(WM_INITDIALOG, &CDialog::HandleInitDialog),
    afx::Command(IDOK, &CDialog::OnOK),
    afx::Command(IDCANCEL, &CDialog::OnCancel));

const afx::MessageMap CDialogEx::messageMap = afx::MessageMap::Of<CDialogEx, CDialog>();

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd)
    : m_template(dialogTemplate), m_pParentWnd(pParentWnd)
{
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd != nullptr)
        return -1; // already running

    CWnd* owner = m_pParentWnd;
    if (owner == nullptr) {
        CWinApp* app = AfxGetApp();
        // The main window's own dialog must not become its own owner.
        if (app != nullptr && app->m_pMainWnd != this)
            owner = app->m_pMainWnd;
    }
    const HWND hOwner = owner != nullptr && ::IsWindow(owner->m_hWnd) ? owner->m_hWnd : nullptr;

    const INT_PTR result = ::DialogBoxIndirectParamW(
        m_template, hOwner,
        [this](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // Attached on the first message, so that WM_INITDIALOG already finds its handler.
            if (m_hWnd == nullptr)
                Attach(hWnd);
            if (hWnd != m_hWnd)
                return ::DefDlgProcW(hWnd, message, wParam, lParam);
            return WindowProc(message, wParam, lParam);
        },
        0);
    Detach();
    return result;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return; // the refused field has the focus and its message was shown
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}
