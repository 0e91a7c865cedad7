#pragma once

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
// length and kept for the life of the process; when they cannot be allocated the transform still
// runs, computing its factors directly (slower, same result to rounding). Never throws.
int Fft(double* pdRe, double* pdIm, int nSize, int nLog2, int bInverse);
