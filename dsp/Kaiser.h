#pragma once

// Kaiser window helpers shared by the window-method and frequency-sampling designs.

// Kaiser window shape parameter for a stop-band attenuation dAtten in dB (Kaiser's formula):
// 0.1102 (A - 8.7) for A >= 50, 0.5842 (A - 21)^0.4 + 0.07886 (A - 21) for 21 <= A < 50, else 0.
double KaiserBeta(double dAtten);

// Modified Bessel function of the first kind, order 0, by its power series cut after exactly 19
// terms past the leading 1, whatever x is. The window-method design uses this fixed form.
double BesselI0(double x);

// Multiplies count taps by a Kaiser window of shape beta centred on tap (count - 1) / 2, with a
// Bessel series that runs to convergence. Returns 1, or 0 when count < 1 or the working array
// cannot be allocated (taps then unchanged). count == 1 leaves the single tap as it is.
int ApplyKaiserWindow(int count, double beta, double* taps);
