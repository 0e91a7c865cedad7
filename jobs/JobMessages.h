// What a caller of either job library needs besides the exports: the two messages the worker
// sends to the registered window and the values GethStatus returns. Part of both libraries'
// public headers (cobrine/Cobrine.h, siltharrow/Siltharrow.h), which include it; the job
// machinery takes its values from here, so the two sides cannot disagree.
#pragma once

#include "platform/win/WinApi.h"

// Sent with SendMessageA from the worker thread. WM_FILTER_PROGRESS: wParam the segment about to
// run (from 1), lParam the number of segments. WM_FILTER_END: wParam 0, lParam how the job ended
// (FILTER_STATUS_FINISHED, _STOPPED or _FAILED).
constexpr UINT WM_FILTER_END = 0x1301;
constexpr UINT WM_FILTER_PROGRESS = 0x1302;

// What GethStatus returns.
enum FilterJobStatus : short {
    FILTER_STATUS_IDLE = 0,       // nothing run yet, or the worker is running
    FILTER_STATUS_STARTING = 1,   // start accepted, worker not begun (stays if no thread could be made)
    FILTER_STATUS_FINISHED = 2,
    FILTER_STATUS_STOPPED = -1,
    FILTER_STATUS_FAILED = -2,
    FILTER_STATUS_REFUSED = -3,   // start refused: setup error, no window, or a folder as output
};
