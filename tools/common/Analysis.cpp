#include "tools/common/Analysis.h"

#include "dsp/AnyLengthDft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools {

using dsp::Complex;

double PowerToDb(double power)
{
    return power > 0.0 ? std::max(kSilenceDb, 10.0 * std::log10(power)) : kSilenceDb;
}

PowerSpectrum::PowerSpectrum(const std::vector<double>& samples, double sampleRate, Method method)
    : m_dSampleRate(sampleRate)
{
    const std::size_t n = samples.size();
    if (n == 0) return;

    if (method == Method::Periodic) {
        std::vector<Complex> x(samples.begin(), samples.end());
        dsp::AnyLengthDft(n).Forward(x, 1.0);
        m_dBinHz = sampleRate / static_cast<double>(n);
        // |X|^2 / n^2 per bin sums to the mean square over both signs of frequency.
        const double scale = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
        m_vPower.resize(n / 2 + 1);
        for (std::size_t k = 0; k < m_vPower.size(); ++k) m_vPower[k] = std::norm(x[k]) * scale;
        FoldToOneSided(n % 2 == 0);
        return;
    }

    // Segments of the power of two nearest above one second, so that the 31.5 Hz octave
    // (22 Hz wide) spans some 20 bins; a shorter signal is one segment of its own length.
    std::size_t length = 1;
    while (static_cast<double>(length) < sampleRate) length <<= 1;
    length = std::min(length, n);
    const std::size_t hop = std::max<std::size_t>(1, length / 2);
    std::vector<double> window(length);
    double windowSquares = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // Periodic Hann: half-overlapped copies add up to a constant.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
        windowSquares += window[i] * window[i];
    }
    if (windowSquares == 0.0) windowSquares = 1.0;   // a one-sample signal: its window is 0
    const dsp::AnyLengthDft dft(length);
    std::vector<double>& power = m_vPower;
    power.assign(length / 2 + 1, 0.0);
    std::vector<Complex> x(length);
    std::size_t segments = 0;
    for (std::size_t start = 0; start + length <= n; start += hop) {
        for (std::size_t i = 0; i < length; ++i) x[i] = samples[start + i] * window[i];
        dft.Forward(x, 1.0);
        for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(x[k]);
        ++segments;
    }
    // |X|^2 / (L * sum w^2) per bin sums to the mean square of the windowed-out signal.
    const double scale = 1.0 / (static_cast<double>(segments) * static_cast<double>(length) * windowSquares);
    for (double& p : power) p *= scale;
    m_dBinHz = sampleRate / static_cast<double>(length);
    FoldToOneSided(length % 2 == 0);
}

void PowerSpectrum::FoldToOneSided(bool evenLength)
{
    // Every bin but DC and (for an even length) Nyquist stands for two frequencies.
    const std::size_t half = m_vPower.size() - 1;
    for (std::size_t k = 1; k <= half; ++k)
        if (!(evenLength && k == half)) m_vPower[k] *= 2.0;
}

double PowerSpectrum::BandPower(double lowHz, double highHz) const
{
    if (m_vPower.empty() || highHz <= lowHz) return 0.0;
    const double bins = static_cast<double>(m_vPower.size());
    auto firstBinAtOrAbove = [&](double f) {
        return static_cast<std::size_t>(std::clamp(std::ceil(f / m_dBinHz), 0.0, bins));
    };
    double sum = 0.0;
    for (std::size_t k = firstBinAtOrAbove(lowHz), end = firstBinAtOrAbove(highHz); k < end; ++k) sum += m_vPower[k];
    return sum;
}

double PowerSpectrum::LevelDb(double lowHz, double highHz) const { return PowerToDb(BandPower(lowHz, highHz)); }

double Analysis::PeakDb() const { return peak > 0.0 ? 20.0 * std::log10(peak) : kSilenceDb; }
double Analysis::RmsDb() const { return rms > 0.0 ? 20.0 * std::log10(rms) : kSilenceDb; }
double Analysis::CrestDb() const { return PeakDb() - RmsDb(); }

Analysis Analyze(const std::vector<double>& samples, double sampleRate, bool thirdOctave,
                 const std::optional<BandSelection>& selection)
{
    Analysis a;
    a.sampleRate = sampleRate;
    a.frames = samples.size();
    a.thirdOctave = thirdOctave;
    double sumSquares = 0.0;
    for (double v : samples) {
        a.peak = std::max(a.peak, std::fabs(v));
        sumSquares += v * v;
    }
    a.rms = samples.empty() ? 0.0 : std::sqrt(sumSquares / static_cast<double>(samples.size()));

    const PowerSpectrum spectrum(samples, sampleRate, PowerSpectrum::Method::Welch);
    const double nyquist = spectrum.NyquistHz();
    for (const Band& b : thirdOctave ? ThirdOctaveGrid(nyquist) : OctaveGrid(nyquist))
        a.bands.push_back({b, spectrum.LevelDb(b.lowHz, b.highHz)});

    const double step = std::pow(2.0, 1.0 / 12.0), halfStep = std::pow(2.0, 1.0 / 24.0);
    for (double f = 12.5; f * halfStep < nyquist; f *= step) {
        const Band b{f, f / halfStep, std::min(f * halfStep, nyquist), {}};
        a.fine.push_back({b, spectrum.LevelDb(b.lowHz, b.highHz)});
    }

    if (selection && !selection->allPass) {
        SelectionReport r;
        r.selection = *selection;
        const double low = selection->LowHz(), high = selection->HighHz();
        r.bandDb = spectrum.LevelDb(low, high);
        const double centre = std::sqrt(low * high);
        const double halfThird = bands::EdgeRatio(bands::kThird);
        r.centreDb = spectrum.LevelDb(centre / halfThird, centre * halfThird);
        bool any = false;
        for (const Band& b : ThirdOctaveGrid(nyquist)) {
            if (b.centreHz <= low || b.centreHz >= high) continue;
            const double level = spectrum.LevelDb(b.lowHz, b.highHz);
            r.lowestDb = any ? std::min(r.lowestDb, level) : level;
            r.highestDb = any ? std::max(r.highestDb, level) : level;
            any = true;
        }
        // Two bands of the selection's own kind away: octaves for the window's bands, third
        // octaves for third-octave bands (the second neighbour is where a third-octave filter
        // must be well down; the first still holds half its skirt).
        auto relative = [&](const std::optional<Band>& b) -> std::optional<double> {
            if (!b || b->highHz > nyquist) return std::nullopt;
            return spectrum.LevelDb(b->lowHz, b->highHz) - r.bandDb;
        };
        auto twoAway = [&](int index) -> std::optional<Band> {
            const bands::Band b = selection->BandAt(index);
            if (b.exponent < (b.IsOctave() ? kGridFirstOctave : kGridFirstThird)) return std::nullopt;
            return engine::BandOf(b);
        };
        r.twoBelowDb = relative(twoAway(selection->first - 2));
        r.twoAboveDb = relative(twoAway(selection->last + 2));
        a.report = r;
    }
    return a;
}

} // namespace tools
