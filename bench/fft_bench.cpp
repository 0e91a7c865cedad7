// Times the core's transform and block convolution at the job's sizes, with FFTW's complex
// transform of the same length beside it when FFTW is installed.
//
//   fft_bench [ROUNDS=9]          env TESS_FFTW_WISDOM=FILE: load/save FFTW wisdom (planning
//                                 2^23 with FFTW_MEASURE takes tens of seconds without it)
//
// Prints median and minimum wall time per variant over ROUNDS interleaved rounds (one warm-up
// round first), the median CPU time of the calling thread (steadier on a busy machine), and each
// median as a ratio to FFTW's complex transform of the same length (FFTW_MEASURE plan).
// Inputs are fixed: sin(0.001 i) (and a seeded noise block for the convolution).

#include "dsp/Fft.h"
#include "dsp/FftTables.h"
#include "dsp/FirFilter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#ifdef TESS_BENCH_FFTW
#include <fftw3.h>
#endif

namespace {

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

struct Variant {
    std::string name;
    std::string reference; // name of the variant this one is compared with, or empty
    std::function<void()> run;
    std::vector<double> times;
    std::vector<double> cpu;
};

void FillSine(std::vector<double>& re, std::vector<double>& im)
{
    for (size_t i = 0; i < re.size(); ++i) {
        re[i] = std::sin(0.001 * i);
        im[i] = 0.0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<Variant> variants;
    // The tables stay for the whole run, as they do for the transforms of a job: without this
    // hold, the end of each round's design would free them and the next round's first transform
    // of each length would pay for building them again (FFTW's plans are made outside the timing
    // likewise).
    FftTablesHold tables;

    std::vector<double> re20(1 << 20), im20(1 << 20), re23(1 << 23), im23(1 << 23);
    FillSine(re20, im20);
    FillSine(re23, im23);
    // Forward then inverse each round keeps the data bounded; each is timed on its own.
    variants.push_back({"Fft 2^20 forward", "fftw 2^20 c2c forward",
                        [&] { Fft(re20.data(), im20.data(), 1 << 20, 20, 0); }, {}, {}});
    variants.push_back({"Fft 2^20 inverse", "fftw 2^20 c2c forward",
                        [&] { Fft(re20.data(), im20.data(), 1 << 20, 20, 1); }, {}, {}});
    variants.push_back({"Fft 2^23 forward", "fftw 2^23 c2c forward",
                        [&] { Fft(re23.data(), im23.data(), 1 << 23, 23, 0); }, {}, {}});
    variants.push_back({"Fft 2^23 inverse", "fftw 2^23 c2c forward",
                        [&] { Fft(re23.data(), im23.data(), 1 << 23, 23, 1); }, {}, {}});

    // The block as the job made it before the two-block convolution: order 6 x 48000 (288,001
    // taps), segments of 2^19 samples, transforms of 2^20.
    FirFilter filter;
    if (!filter.DesignWindowed(BandPass, 48000, 707.1, 1414.2, 80, 6 * 48000)) {
        std::fprintf(stderr, "design failed\n");
        return 1;
    }
    const int seg = 1 << 19;
    std::vector<double> noise(seg), block(2 * seg);
    std::mt19937 gen(1);
    std::normal_distribution<double> dist(0.0, 1000.0);
    for (double& v : noise)
        v = dist(gen);
    variants.push_back({"ConvolveBlock 2^19 -> 2^20", "fftw 2^20 c2c forward",
                        [&] {
                            std::copy(noise.begin(), noise.end(), block.begin());
                            std::fill(block.begin() + seg, block.end(), 0.0);
                            double* p = block.data();
                            int size = 2 * seg;
                            filter.ConvolveBlock(block.data(), seg, &p, &size);
                        },
                        {}, {}});

    // The convolution's transforms without reorder, and the job's block now: two halves of
    // 2^20 - 288,000 samples through one complex transform of 2^20 (1,521,152 samples, 2.9 x
    // ConvolveBlock's).
    variants.push_back({"FftToBitReversed 2^20", "fftw 2^20 c2c forward",
                        [&] { FftToBitReversed(re20.data(), im20.data(), 20); }, {}, {}});
    variants.push_back({"FftFromBitReversed 2^20", "fftw 2^20 c2c forward",
                        [&] {
                            FftFromBitReversed(re20.data(), im20.data(), 20);
                            for (int i = 0; i < (1 << 20); ++i) {
                                re20[i] *= 1.0 / (1 << 20);
                                im20[i] *= 1.0 / (1 << 20);
                            }
                        },
                        {}, {}});
    const int half = (1 << 20) - 6 * 48000;
    std::vector<double> pairRe(1 << 20), pairIm(1 << 20);
    // A filter of its own: sharing one with ConvolveBlock would rebuild the taps' spectrum in
    // the other form every call.
    FirFilter pairFilter;
    if (!pairFilter.DesignWindowed(BandPass, 48000, 707.1, 1414.2, 80, 6 * 48000)) {
        std::fprintf(stderr, "design failed\n");
        return 1;
    }
    variants.push_back({"ConvolveTwoBlocks 2 x 760576 -> 2^20", "fftw 2^20 c2c forward",
                        [&] {
                            std::copy(noise.begin(), noise.end(), pairRe.begin());
                            std::copy(noise.begin(), noise.begin() + (half - seg), pairRe.begin() + seg);
                            std::fill(pairRe.begin() + half, pairRe.end(), 0.0);
                            std::copy(noise.begin(), noise.end(), pairIm.begin());
                            std::copy(noise.begin(), noise.begin() + (half - seg), pairIm.begin() + seg);
                            std::fill(pairIm.begin() + half, pairIm.end(), 0.0);
                            pairFilter.ConvolveTwoBlocks(pairRe.data(), pairIm.data(), 1 << 20);
                        },
                        {}, {}});

    FirFilter gw;
    variants.push_back({"DesignGWeighting 44100 Hz order 2000 (grid 2^23)", "",
                        [&] { gw.DesignGWeighting(44100, 80, 2000); }, {}, {}});

#ifdef TESS_BENCH_FFTW
    std::vector<fftw_complex*> buffers;
    auto fftwPlan = [&](int log2n) {
        const int n = 1 << log2n;
        fftw_complex* a = fftw_alloc_complex(n);
        fftw_complex* b = fftw_alloc_complex(n);
        buffers.push_back(a);
        buffers.push_back(b);
        const double t0 = Now();
        fftw_plan plan = fftw_plan_dft_1d(n, a, b, FFTW_FORWARD, FFTW_MEASURE);
        std::printf("fftw 2^%d MEASURE planning: %.1f s\n", log2n, Now() - t0);
        for (int i = 0; i < n; ++i) {
            a[i][0] = std::sin(0.001 * i);
            a[i][1] = 0.0;
        }
        return plan;
    };
    const char* wisdom = std::getenv("TESS_FFTW_WISDOM");
    if (wisdom)
        fftw_import_wisdom_from_filename(wisdom);
    fftw_plan p20 = fftwPlan(20);
    fftw_plan p23 = fftwPlan(23);
    if (wisdom)
        fftw_export_wisdom_to_filename(wisdom);
    variants.push_back({"fftw 2^20 c2c forward", "", [&] { fftw_execute(p20); }, {}, {}});
    variants.push_back({"fftw 2^23 c2c forward", "", [&] { fftw_execute(p23); }, {}, {}});
#endif

    for (int round = -1; round < rounds; ++round) {
        for (Variant& v : variants) {
            const double c0 = ThreadCpu();
            const double t0 = Now();
            v.run();
            const double t = Now() - t0;
            const double c = ThreadCpu() - c0;
            if (round >= 0) {
                v.times.push_back(t);
                v.cpu.push_back(c);
            }
        }
    }

    auto median = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    for (const Variant& v : variants) {
        const double med = median(v.times);
        const double cpu = median(v.cpu);
        std::printf("%-46s median %8.2f ms  min %8.2f ms  cpu %8.2f ms", v.name.c_str(), med * 1e3,
                    *std::min_element(v.times.begin(), v.times.end()) * 1e3, cpu * 1e3);
        for (const Variant& ref : variants)
            if (!v.reference.empty() && ref.name == v.reference)
                std::printf("  x%.2f (cpu x%.2f) vs %s", med / median(ref.times),
                            cpu / median(ref.cpu), ref.name.c_str());
        std::printf("\n");
    }
#ifdef TESS_BENCH_FFTW
    fftw_destroy_plan(p20);
    fftw_destroy_plan(p23);
    for (fftw_complex* b : buffers)
        fftw_free(b);
#endif
    return 0;
}
