// A discrete Fourier transform of any length.
//
// The analysis and the noise maker transform whole files at once (a 60 s source at 48 kHz is 2 880 000 samples), and
// they need the transform of exactly that length: a noise shaped on a longer power-of-two grid
// and then trimmed loses its exact spectrum, and a band level summed over a padded transform
// mixes neighbouring bins. Lengths whose prime factors are small (every whole number of seconds
// at the usual rates) run as a mixed-radix transform; any other length runs through Bluestein's
// chirp-z algorithm on a power-of-two transform of at least 2n - 1 points.
//
// Memory: three arrays of n complex doubles (data, work, twiddles), 48 bytes per point; the
// Bluestein form adds three arrays of its power-of-two length.
//
// Beside Fft (Fft.h), which is power-of-two only, works on two parallel arrays and divides by n in
// its inverse: here the scale of both directions is an explicit argument, so a caller states
// which convention it wants and no division is hidden in either direction.
//
// Threading: a constructed AnyLengthDft is read-only; Forward and Backward may run on several
// threads at once, each with its own data.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace dsp {

using Complex = std::complex<double>;

class AnyLengthDft {
public:
    // n: transform length in points, at least 1.
    explicit AnyLengthDft(std::size_t n);
    ~AnyLengthDft();
    AnyLengthDft(const AnyLengthDft&) = delete;
    AnyLengthDft& operator=(const AnyLengthDft&) = delete;

    std::size_t Size() const { return m_nSize; }

    // In place: X[k] = scale * sum over j of x[j] * exp(-2 pi i j k / n). data.size() must be n.
    void Forward(std::vector<Complex>& data, double scale) const;
    // In place: x[j] = scale * sum over k of X[k] * exp(+2 pi i j k / n). Forward with scale 1
    // then Backward with scale 1 / n gives the data back.
    void Backward(std::vector<Complex>& data, double scale) const;

private:
    void Transform(Complex* out, const Complex* in, std::size_t stage, std::size_t fstride) const;
    void Butterfly(Complex* out, std::size_t fstride, std::size_t radix, std::size_t m) const;
    void ForwardUnscaled(std::vector<Complex>& data) const;
    void ForwardMixed(std::vector<Complex>& data) const;
    void ForwardBluestein(std::vector<Complex>& data) const;

    std::size_t m_nSize;
    std::vector<std::size_t> m_vRadix;   // radix of each stage, outermost first
    std::vector<std::size_t> m_vLength;  // sub-transform length after each stage's split
    std::vector<Complex> m_vTwiddle;     // exp(-2 pi i j / n), j < n
    // Bluestein form (only when n has a large prime factor).
    std::unique_ptr<AnyLengthDft> m_pInner;
    std::vector<Complex> m_vChirp;       // exp(-i pi j^2 / n), j < n
    std::vector<Complex> m_vChirpSpectrum;
};

} // namespace dsp
