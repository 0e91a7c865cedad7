// Runs one band-filter job through libCobrine.so exactly as the band-filter dialog does, so that
// /usr/bin/time around this process measures what a user waits for:
//
//   cobrine_job IN.wav OUT.wav [RATE=48000]
//
// One channel at RATE Hz, a band-pass of kind 3 around 1 kHz (1000/sqrt(2) .. 1000*sqrt(2) Hz),
// 80 dB, order 6 x RATE; then WavFileThreadFIRStart and the message loop until WM_FILTER_END.
// Normalising and the 0 dB file are the engine's later steps and are not part of this run.
//
// Prints to stderr the time of the design (SetCondition) and of the job (start to
// WM_FILTER_END), and the segments. Exit status 0 only when the job ended with 2 (finished).

#include "cobrine/Cobrine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN.wav OUT.wav [RATE=48000]\n", argv[0]);
        return 2;
    }
    const double rate = argc > 3 ? std::atof(argv[3]) : 48000.0;
    const int order = 2 * static_cast<int>(std::lround(rate * 3.0)); // six seconds, even

    int segments = 0;
    long result = 0;
    bool ended = false;
    const HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
        if (msg == WM_FILTER_PROGRESS) {
            segments = static_cast<int>(lParam);
        } else if (msg == WM_FILTER_END) {
            result = static_cast<long>(lParam);
            ended = true;
        }
        return 0;
    });
    if (window == nullptr) {
        std::fprintf(stderr, "no message window\n");
        return 1;
    }

    const double t0 = Now();
    if (!Cobrine_DLL_SethWnd(window) || !Cobrine_DLL_SetChNum(1, rate) ||
        !Cobrine_DLL_SetCondition(0, 3, 1000.0 / std::sqrt(2.0), 1000.0 * std::sqrt(2.0), 80.0, order)) {
        std::fprintf(stderr, "setup refused\n");
        return 1;
    }
    const double t1 = Now();
    if (!Cobrine_DLL_WavFileThreadFIRStart(argv[1], argv[2])) {
        std::fprintf(stderr, "start refused\n");
        return 1;
    }
    while (!ended)
        PumpMessagesUntil([&] { return ended; }, 1000);
    const double t2 = Now();
    DestroyWindow(window);

    std::fprintf(stderr, "order=%d segments=%d result=%ld | design %.3f job %.3f s\n", order, segments,
                 result, t1 - t0, t2 - t1);
    return result == 2 ? 0 : 1;
}
