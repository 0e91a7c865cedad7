#include "FirFilter.h"

#include <memory>
#include <new>

namespace {

bool IsPowerOfTwo(int n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

} // namespace

int FirFilter::ConvolveBlock(const double* pdIn, int nIn, double** ppdOut, int* pnSize)
{
    if (nIn < 1 || !pdIn || !ppdOut || !*ppdOut || !pnSize)
        return 0;
    const int n = *pnSize;
    if (!IsPowerOfTwo(n) || nIn > n || m_nOrder <= 0 || !m_pdTaps || m_nOrder + 1 > n)
        return 0;

    std::unique_ptr<double[]> xr(new (std::nothrow) double[n]);
    std::unique_ptr<double[]> xi(new (std::nothrow) double[n]);
    if (!xr || !xi)
        return 0;

    if (m_nSpecSize != n || !m_pdSpecRe || !m_pdSpecIm) {
        ReleaseSpectrum();
        m_pdSpecRe = new (std::nothrow) double[n];
        m_pdSpecIm = new (std::nothrow) double[n];
        if (!m_pdSpecRe || !m_pdSpecIm) {
            ReleaseSpectrum();
            return 0;
        }
        for (int i = 0; i < n; ++i) {
            m_pdSpecRe[i] = i <= m_nOrder ? m_pdTaps[i] : 0.0;
            m_pdSpecIm[i] = 0.0;
        }
        Fft(m_pdSpecRe, m_pdSpecIm, n, 0, 0);
        m_nSpecSize = n;
    }

    std::unique_ptr<double[]> yr(new (std::nothrow) double[n]);
    std::unique_ptr<double[]> yi(new (std::nothrow) double[n]);
    if (!yr || !yi)
        return 0;

    for (int i = 0; i < n; ++i) {
        xr[i] = i < nIn ? pdIn[i] : 0.0;
        xi[i] = 0.0;
    }
    Fft(xr.get(), xi.get(), n, 0, 0);
    for (int i = 0; i < n; ++i) {
        const double hr = m_pdSpecRe[i], hi = m_pdSpecIm[i];
        yr[i] = hr * xr[i] - hi * xi[i];
        yi[i] = hr * xi[i] + hi * xr[i];
    }
    Fft(yr.get(), yi.get(), n, 0, 1);
    double* out = *ppdOut;
    for (int i = 0; i < n; ++i)
        out[i] = yr[i];
    return 1;
}
