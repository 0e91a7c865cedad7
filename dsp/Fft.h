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
// Threading: any number of threads may transform distinct arrays at once. Twiddle tables are
// shared, built on first use of a length and kept for the life of the process; when they cannot
// be allocated the transform still runs, computing its factors directly (slower, same result to
// rounding). Never throws.
int Fft(double* pdRe, double* pdIm, int nSize, int nLog2, int bInverse);
