// The command line's measurement commands, each in a file of its own: `rt measure`, `calibrate`
// and `devices --input`. main() calls them after installing its interrupt handler and renderer;
// `interrupted` becomes true at Ctrl+C. They return the process's exit status: 0 done, 1 failed,
// 2 wrong arguments, 130 interrupted.
//
// Threading: the main thread (the engine's road and its message loop).
#pragma once

#include "platform/afx/CString.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <atomic>
#include <cstdio>

namespace tools {

// argv[1] is "rt", argv[2] "measure".
int RtMeasureCommand(int argc, char** argv, const std::atomic<bool>& interrupted);
// argv[1] is "calibrate".
int CalibrateCommand(int argc, char** argv, const std::atomic<bool>& interrupted);
// `devices --input`: the capture devices, one name a line, as --input takes them.
int InputDevicesCommand();

// One line on stderr: a Japanese format, translated, then filled.
template <class... Args>
void Say(const wchar_t* format, const Args&... args)
{
    CString text;
    text.Format(i18n::Tr(format).c_str(), args...);
    std::fprintf(stderr, "%s\n", sys::WideToUtf8(text.Str()).c_str());
}

} // namespace tools
