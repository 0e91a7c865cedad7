#pragma once

// Natural cubic spline through n >= 2 knots (x strictly ascending).
// SplineSetup fills z[0..n-1] with one sixth of the second derivative at each knot
// (z[0] = z[n-1] = 0). Needs n - 2 doubles of scratch on the stack for n <= 512, else it
// allocates; it returns nothing, so for larger n a failed allocation leaves z as a straight-line
// spline (all zero) rather than throwing.
void SplineSetup(const double* x, const double* y, double* z, int n);

// Value at f of the spline prepared by SplineSetup; the end pieces continue outside the knots.
double SplineValue(double f, const double* x, const double* y, const double* z, int n);
