#pragma once

#include <memory>

// The transform's internals for the rest of the core and its tests.

// The transform's shared twiddle table, for the core's own real-data transforms.
// cos(2 pi k / 2^log2n) for k = 0..2^log2n / 4, each value from its own angle; built on first
// request and kept like the transform's own tables (FftTablesHold, thread-safe). The returned
// reference keeps it alive while the caller uses it, even when the last hold ends meanwhile.
// Empty when 2 <= log2n <= 30 does not hold or memory runs out.
std::shared_ptr<const double[]> FftQuarterWave(int log2n);

// Which butterfly code runs: the portable one, or AVX2 with fused multiply-adds. Chosen once per
// process (the vector one where the processor has it, unless TESS_DSP_PORTABLE=1 is set); the
// two differ in the last bits of their results, never in what they compute.
enum FftPath { kFftPathPortable = 0, kFftPathVector = 1 };
int FftSelectedPath();
int FftVectorPathAvailable();
// Test hooks: select a path (the vector one only where available; -1 back to the process's own
// choice) or the number of threads a long transform uses (1 or 2; 0 back to the default: 2 on a
// machine with two or more cores, 1 there or with TESS_DSP_THREADS=1). Results are bit-identical
// for 1 and 2 threads.
void FftSelectPath(int path);
void FftSelectThreads(int threads);

// The transform for a convolution, which needs no natural order between the way out and the way
// back: both skip the bit-reversal reorder (and the way back its scaling).
// FftToBitReversed: the forward transform of (re, im)[0..2^log2n-1], X[k] left at position
// bitreverse(k). FftFromBitReversed: from a spectrum in that order, n times the inverse
// transform, in natural order; so FftFromBitReversed(FftToBitReversed(x)) = n x to rounding, and
// a product of two spectra in that order is the transform of their circular convolution.
// Threads, vector code and tables as in Fft. Return 1, or 0 when 1 <= log2n <= 30 does not hold.
int FftToBitReversed(double* re, double* im, int log2n);
int FftFromBitReversed(double* re, double* im, int log2n);
