// Times one frequency-sampling design in a process of its own, so that /usr/bin/time gives its
// peak memory too:
//
//   design_bench [RATE=44100] [ORDER=6*RATE]
//
// G weighting at RATE Hz, 80 dB, order ORDER: the response is sampled on a grid of at least
// 128 x RATE points (2^23 at 44100 Hz) and turned into taps by one inverse transform of that
// length, so its natural yardstick is a 2^23 point complex transform.
//
// Prints the wall and CPU time of the design call to stderr; exit status 0 when the design succeeded.

#include "dsp/FirFilter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    const double rate = argc > 1 ? std::atof(argv[1]) : 44100.0;
    const int order = argc > 2 ? std::atoi(argv[2]) : 2 * static_cast<int>(std::lround(rate * 3.0));

    // Thread CPU time beside wall time: steadier when other work shares the cores.
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec + 1e-9 * ts.tv_nsec;
    };
    FirFilter filter;
    const double c0 = cpu();
    const auto t0 = std::chrono::steady_clock::now();
    const int ok = filter.DesignGWeighting(rate, 80.0, order);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpuSeconds = cpu() - c0;
    std::fprintf(stderr, "DesignGWeighting rate=%g order=%d grid=2^%d ok=%d | design %.3f s cpu %.3f s\n", rate,
                 order, static_cast<int>(std::log2(SampledGridLength(rate, order, 128))), ok, seconds, cpuSeconds);
    return ok == 1 ? 0 : 1;
}
