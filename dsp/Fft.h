#pragma once

#include <cstddef>

// In-place complex discrete Fourier transform of nSize points held as two parallel arrays.
//
//   forward  X[k] = sum_n x[n] e^(-2 pi i k n / N)
//   inverse  x[n] = (1/N) sum_k X[k] e^(+2 pi i k n / N)
//
// pdRe, pdIm: nSize doubles each, real and imaginary parts; results in natural order.
// nLog2: log2(nSize), or <= 0 to derive it from nSize.
// bInverse: 0 forward, non-zero inverse (scaled by 1/nSize).
// Returns 1, or 0 when nSize < 2 or nSize != 2^nLog2; on 0 both arrays are untouched.
//
// Threading: any number of threads may transform distinct arrays at once. A transform of 2^16
// points or more uses a second thread for half of its work on a machine with two or more cores
// (TESS_DSP_THREADS=1: never), started and joined within the call; the result is bit-identical
// either way. The butterflies use AVX2/FMA where the processor has them (TESS_DSP_PORTABLE=1: the
// portable code; the two agree to rounding). Twiddle tables are shared, built on first use of a
// length (see FftTablesHold for how long they live); when they cannot be allocated the transform
// still runs, computing its factors directly (slower, same result to rounding). Never throws.
int Fft(double* pdRe, double* pdIm, int nSize, int nLog2, int bInverse);

// The transform length for n points: the least power of two at least n (and at least 2).
inline std::size_t PowerOfTwoAtLeast(std::size_t n)
{
    std::size_t p = 2;
    while (p < n) p *= 2;
    return p;
}

// Keeps the twiddle tables while work that transforms again and again runs (a filter job, a
// frequency-sampling design), and frees them when the last hold ends: a library that has
// finished its jobs does not keep tens of MiB it may never use again (about 28 MiB after one
// design on a grid of 2^23 points).
//
// Without any hold the tables built by standalone calls stay for the process, so that repeated
// standalone transforms do not rebuild them every call; the end of the last hold frees those too.
// Holds nest and may be taken on any thread. A table is never freed under a running transform:
// each transform keeps its own reference to the tables it reads, and a table dropped meanwhile is
// freed when that transform returns. The next transform builds the tables again, bit for bit the
// same values (each factor from its own angle), so results do not depend on when tables were
// freed. Never throws; when its lock cannot be taken the hold counts for nothing.
class FftTablesHold {
public:
    FftTablesHold() noexcept;
    ~FftTablesHold();
    FftTablesHold(const FftTablesHold&) = delete;
    FftTablesHold& operator=(const FftTablesHold&) = delete;

private:
    bool m_taken = false;
};

// Bytes of twiddle tables allocated now: in the store, or kept alive by running transforms.
std::size_t FftTableBytes();
