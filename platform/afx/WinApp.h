// CWinApp: the application object. Exactly one exists, a global object of a class derived from
// CWinApp whose InitInstance runs the main window modally. AfxWinMain drives it: InitInstance,
// then Run when it returns TRUE, else ExitInstance.
//
// Every window of this system is a modal dialog with a loop of its own, so there is no
// application message loop: Run only calls ExitInstance.
//
// Threading: UI thread only.
#pragma once

#include "platform/afx/Wnd.h"

class CWinApp {
public:
    // Registers this object as the application (the last constructed wins; the destructor
    // unregisters it). The application's name is the program file's name without extension.
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run() { return ExitInstance(); }

    CWnd* m_pMainWnd = nullptr; // the main window while it runs; owner of dialogs without a parent
    const wchar_t* m_pszAppName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Runs the application object: the program's main() calls it once the renderer is installed.
// Returns the exit code.
int AfxWinMain();
