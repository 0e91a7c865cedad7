// The termination signals as window messages.
//
// A desktop session ends its programs with SIGTERM (or SIGHUP when its terminal goes), a
// terminal's Ctrl+C sends SIGINT: each should close the window the way the window manager's
// close does, on the UI thread, with the window's own code saving what it keeps. The signal
// handler only writes the signal's number into a pipe (all it may safely do); a thread of ours
// reads the pipe and posts `msg` (wParam: the signal number) to the window.
//
// Threading: Start and Stop on the UI thread, one window at a time.
#pragma once

#include "platform/win/WinApi.h"

namespace plat {

// From now on SIGTERM, SIGINT and SIGHUP post `msg` to hWnd. False when the pipe or the thread
// cannot be made (the signals then keep their default action).
bool PostTerminationSignals(HWND hWnd, UINT msg);

// Gives the three signals back their default action and ends the thread. A signal that comes
// after the window has gone is dropped with its message: the process is ending anyway.
void StopPostingTerminationSignals();

} // namespace plat
