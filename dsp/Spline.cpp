#include "dsp/Spline.h"

#include <memory>
#include <new>

void SplineSetup(const double* x, const double* y, double* z, int n)
{
    if (n < 1)
        return;
    for (int i = 0; i < n; ++i)
        z[i] = 0.0;
    if (n < 3)
        return;

    // Tridiagonal system for the interior knots, solved by forward elimination and back
    // substitution (Thomas). diag holds the eliminated diagonal; z holds the right-hand side.
    constexpr int kStackKnots = 512;
    double stackDiag[kStackKnots];
    std::unique_ptr<double[]> heapDiag;
    double* diag = stackDiag;
    if (n > kStackKnots) {
        heapDiag.reset(new (std::nothrow) double[n]);
        if (!heapDiag)
            return;
        diag = heapDiag.get();
    }

    for (int i = 1; i <= n - 2; ++i) {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        const double s0 = (y[i] - y[i - 1]) / h0;
        const double s1 = (y[i + 1] - y[i]) / h1;
        diag[i] = 2.0 * (h0 + h1);
        z[i] = s1 - s0;
        if (i > 1) {
            const double m = h0 / diag[i - 1];
            diag[i] -= m * h0;
            z[i] -= m * z[i - 1];
        }
    }
    for (int i = n - 2; i >= 1; --i) {
        const double h1 = x[i + 1] - x[i];
        z[i] = (z[i] - h1 * z[i + 1]) / diag[i];
    }
}

double SplineValue(double f, const double* x, const double* y, const double* z, int n)
{
    if (n < 1)
        return 0.0;
    if (n == 1)
        return y[0];
    // First knot not below f; a value on a knot takes the interval to its left.
    int lo = 0;
    int hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (x[mid] < f)
            lo = mid + 1;
        else
            hi = mid;
    }
    int i = lo - 1;
    if (i < 0)
        i = 0;
    if (i > n - 2)
        i = n - 2;
    const double h = x[i + 1] - x[i];
    const double t = f - x[i];
    return y[i] + t * ((y[i + 1] - y[i]) / h - h * (2.0 * z[i] + z[i + 1])
                       + t * (3.0 * z[i] + t * (z[i + 1] - z[i]) / h));
}
