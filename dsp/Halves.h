#pragma once

// Splitting a loop of independent iterations over the two cores (internal to the core).

#include <thread>

// 2 when long loops and transforms may use a second thread (a machine with two or more cores,
// unless TESS_DSP_THREADS=1 or a test chose otherwise), else 1. Defined beside the transform.
int DspThreadCount();

// Runs body(begin, end) for [0, count / 2) on a second thread and [count / 2, count) on the
// calling one, or body(0, count) alone when only one thread may be used, count is below
// minCount, or no thread can be started. Every iteration does the same work either way, so the
// results never depend on the split. body must not throw.
template <class Body>
void RunInHalves(int count, int minCount, Body&& body)
{
    if (count >= minCount && count >= 2 && DspThreadCount() >= 2) {
        const int mid = count / 2;
        std::thread helper;
        try {
            helper = std::thread([&body, mid] { body(0, mid); });
        } catch (...) {
        }
        if (helper.joinable()) {
            body(mid, count);
            helper.join();
            return;
        }
    }
    body(0, count);
}
