// CTessivandrelApp: the application object. Its InitInstance runs the main window modally for
// the whole life of the program and then returns FALSE, so the program ends when that window
// closes. The application's name, the title of the engine's message boxes, is the program file's
// name without extension.
//
// Threading: UI thread (the process's main thread) only.
#pragma once

#include "platform/afx/WinApp.h"

class CTessivandrelApp : public CWinApp {
public:
    CTessivandrelApp() = default;

    BOOL InitInstance() override;
};
