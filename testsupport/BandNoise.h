// Band noise for the live measurement tests: white noise with only one band kept in its spectrum,
// scaled to a peak of 0.5, written as a mono float WAV file. What the engine's road would serve for
// the band, made here so that a run is tested apart from the band filters.
//
// Threading: plain functions on their arguments.
#pragma once

#include "dsp/Fft.h"
#include "testsupport/SoundCapture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// seconds of noise at rate Hz between centreHz / 2^(1/(2 fraction)) and centreHz * 2^(1/(2 fraction)).
inline std::string WriteBandNoise(const std::filesystem::path& folder, double centreHz, int fraction, int rate,
                                  double seconds)
{
    const std::size_t n = PowerOfTwoAtLeast(std::size_t(seconds * rate));
    std::mt19937 gen(static_cast<unsigned>(centreHz * 10 + fraction));
    std::normal_distribution<double> normal;
    std::vector<double> re(n), im(n, 0.0);
    for (double& v : re) v = normal(gen);
    Fft(re.data(), im.data(), static_cast<int>(n), 0, 0);
    const double half = std::pow(2.0, 1.0 / (2.0 * fraction));
    for (std::size_t k = 0; k < n; ++k) {
        const double f = static_cast<double>(std::min(k, n - k)) * rate / static_cast<double>(n);
        if (f < centreHz / half || f > centreHz * half) re[k] = im[k] = 0.0;
    }
    Fft(re.data(), im.data(), static_cast<int>(n), 0, 1);
    const std::size_t length = std::size_t(seconds * rate);
    double peak = 0;
    for (std::size_t i = 0; i < length; ++i) peak = std::max(peak, std::fabs(re[i]));
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i) samples[i] = static_cast<float>(0.5 * re[i] / peak);
    const auto path = folder / ("band-" + std::to_string(static_cast<int>(centreHz)) + "-" +
                                std::to_string(fraction) + ".wav");
    soundtest::WriteFloatWav(path.string(), samples, rate);
    return path.string();
}

} // namespace testsupport
