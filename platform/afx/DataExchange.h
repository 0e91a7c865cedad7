// Dialog data exchange: the DDX_ functions move values between controls and members in both
// directions, the DDV_ functions validate what was read. A dialog lists them in its
// DoDataExchange, which UpdateData runs:
//
//   void CMyDlg::DoDataExchange(CDataExchange* pDX)
//   {
//       CDialogEx::DoDataExchange(pDX);
//       DDX_Radio(pDX, 1021, m_nSourceSel);
//       DDX_CBIndex(pDX, 1026, m_nOnIndex);
//       DDX_Text(pDX, 1032, m_nMinutes);
//       DDV_MinMaxInt(pDX, m_nMinutes, 1, 360);
//   }
//
// Reading (UpdateData(TRUE)) stops at the first field refused: its message is shown with
// AfxMessageBox, the focus is put into the field, the member keeps the value it had before this
// exchange, and the fields after it are not read (UpdateData returns FALSE). Writing
// (UpdateData(FALSE)) validates nothing.
//
// A control id that the dialog lacks is skipped.
//
// Threading: UI thread only.
#pragma once

#include "platform/afx/AfxException.h"
#include "platform/afx/CString.h"
#include "platform/afx/Wnd.h"

// Thrown by CDataExchange::Fail and caught by UpdateData; never leaves UpdateData.
class CUserException : public CException {};

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // The control nIDC of the dialog (null when it has none), remembered as the field that a
    // following DDV_ call validates.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Puts the focus into the last prepared field and abandons the exchange (throws
    // CUserException). The caller has shown the message.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate; // TRUE: controls to members, with validation
    CWnd* m_pDlgWnd;

private:
    friend void DDX_Text(CDataExchange*, int, int&);
    friend void DDV_MinMaxInt(CDataExchange*, int, int, int);

    HWND m_hLastControl = nullptr;
    // The integer member read last and its value before the read, so that a range check that
    // refuses it can put the old value back.
    int* m_pLastInt = nullptr;
    int m_nLastIntBefore = 0;
};

// Radio group starting at nIDC (the buttons up to the next control that starts a group): the
// index of the checked button, -1 when none is checked; written, it checks the button with that
// index and clears the others (any index outside the group clears them all).
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// Drop-down list: the selected item's index, -1 when none; written, selects it (-1: none).
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
// Window text as a string.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Window text as a decimal integer: optional blanks, an optional sign and digits, nothing after
// them, within int's range. Anything else is refused with "整数を入力してください。".
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// Refuses a value read outside minVal..maxVal with "%1 から %2 までの整数を入力してください。"
// (%1, %2: the limits). Validates the field of the DDX_ call just before it.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
