#include "program/ui/TessivandrelApp.h"

#include "program/ui/TessivandrelDlg.h"

// The desktop framework's start-up also installs a shell manager and a visual manager, enables
// control containment, names a registry key and frees toolbar resources at the end. None of them
// exists or means anything here (the settings live in the settings file beside the program), so
// start-up is just the main window.
BOOL CTessivandrelApp::InitInstance()
{
    CWinApp::InitInstance();

    CTessivandrelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
