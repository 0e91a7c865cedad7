// Noise of known band levels: a power spectrum set bin by bin from a density the test chooses,
// random phases, one inverse transform. Each band's ideal mean square is then the sum of the bins'
// powers between its nominal edges, known without any filter, so a band level read through the
// analysis filters can be held against it. Used by the band-level and insulation tests.
//
// Threading: plain functions on their arguments.
#pragma once

#include "dsp/Fft.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

namespace testsupport {

struct ShapedNoise {
    std::vector<float> samples;     // 2^log2 samples, full scale 1.0
    double rate = 0;                // Hz
    double binHz = 0;               // the spectrum's resolution
    std::vector<double> power;      // the mean square each bin k carries (k = 0 .. n/2)

    // The mean square of the bins from loHz (included) to hiHz (excluded).
    double MeanSquareBetween(double loHz, double hiHz) const
    {
        double sum = 0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * binHz;
            if (hz >= loHz && hz < hiHz) sum += power[k];
        }
        return sum;
    }
    // The ideal mean square of the band of mid-band frequency centreHz: between its nominal
    // edges, centre x 10^(-+0.05) for third-octaves, 10^(-+0.15) for octaves.
    double BandMeanSquare(int fraction, double centreHz) const
    {
        const double half = fraction == 1 ? 0.15 : 0.05;
        return MeanSquareBetween(centreHz * std::pow(10.0, -half), centreHz * std::pow(10.0, half));
    }
};

// Noise whose power density at hz is densityPerHz(hz) (mean square per hertz), 2^log2 samples at
// rate Hz; seed fixes the phases.
inline ShapedNoise MakeShapedNoise(const std::function<double(double hz)>& densityPerHz, double rate, int log2,
                                   unsigned seed)
{
    const std::size_t n = std::size_t{1} << log2;
    ShapedNoise noise;
    noise.rate = rate;
    noise.binHz = rate / static_cast<double>(n);
    noise.power.assign(n / 2 + 1, 0.0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double hz = static_cast<double>(k) * noise.binHz;
        const double p = densityPerHz(hz) * noise.binHz;
        // Bins k and n - k together carry p: a cosine of amplitude sqrt(2 p).
        const double a = std::sqrt(p / 2.0) * static_cast<double>(n);
        const double ph = phase(random);
        re[k] = a * std::cos(ph);
        im[k] = a * std::sin(ph);
        re[n - k] = re[k];
        im[n - k] = -im[k];
        noise.power[k] = p;
    }
    Fft(re.data(), im.data(), static_cast<int>(n), log2, 1);
    noise.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) noise.samples[i] = static_cast<float>(re[i]);
    return noise;
}

} // namespace testsupport
