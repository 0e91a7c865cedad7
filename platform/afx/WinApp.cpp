/*
 * Keeps a process-wide pointer to the application object, set on construction and cleared on
 * destruction; AfxWinMain starts the program through it and returns 1 when none is registered.
 */
#include "platform/afx/WinApp.h"

#include "platform/afx/AfxMessageBox.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() : m_pszAppName(AfxGetAppName())
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
