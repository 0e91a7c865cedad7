// The application's message box and name.
//
// AfxMessageBox shows a modal box with the application's name as title, owned by the calling
// thread's active window (the innermost enabled dialog, if any). A box that asks for no icon
// gets the warning icon, as the framework does. Returns the button pressed (IDOK).
//
// Threading: UI thread only.
#pragma once

#include "platform/win/WinApi.h"

int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT helpId = 0);

// The program file's name without folder and extension ("Tessivandrel" for the program). Computed
// once; valid for the life of the process.
const wchar_t* AfxGetAppName();
