#pragma once

// Real-data transforms through a complex FFT of half the length (internal to the core).
//
// N = 2M real values x are packed as z[m] = x[2m] + i x[2m+1]. With Z the M-point transform of z
// and W = e^(-2 pi i / N), the spectrum of x is X[k] = E[k] + W^k O[k] with
// E[k] = (Z[k] + conj Z[M-k]) / 2 and O[k] = (Z[k] - conj Z[M-k]) / 2i. The way back packs a
// Hermitian spectrum Y[0..M] as Z'[k] = E'[k] + i O'[k], E'[k] = (Y[k] + conj Y[M-k]) / 2,
// O'[k] = (Y[k] - conj Y[M-k]) W^-k / 2, whose M-point inverse transform is y[2m] + i y[2m+1].
//
// quarterWave: cos(2 pi k / N) for k = 0..N/4 (FftQuarterWave), or null to compute each factor
// from its own angle.

// In place: the M-point transform (zr, zi)[0..M-1] becomes X[0..M]; both arrays need M + 1 values.
void UnpackRealSpectrum(double* zr, double* zi, int m, const double* quarterWave);

// In place: the Hermitian spectrum Y[0..M] becomes the packed Z'[0..M-1]. Bins 0 and M count by
// their real parts only, as in the real part of a full-length inverse transform.
void PackHermitianSpectrum(double* yr, double* yi, int m, const double* quarterWave);
