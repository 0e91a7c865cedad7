#include "Analysis.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace tools {

double PowerToDb(double power)
{
    return power > 0.0 ? std::max(kSilenceDb, 10.0 * std::log10(power)) : kSilenceDb;
}

PowerSpectrum::PowerSpectrum(const std::vector<double>& samples, double sampleRate) : m_dSampleRate(sampleRate)
{
    const std::size_t n = samples.size();
    if (n == 0) return;
    std::vector<Complex> x(samples.begin(), samples.end());
    Fft(n).Forward(x);
    m_dBinHz = sampleRate / static_cast<double>(n);
    // One-sided powers scaled so that they sum to the mean square: |X|^2 / n^2, doubled for the
    // bins that stand for a positive and a negative frequency.
    const std::size_t half = n / 2;
    const double scale = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
    m_vCumulative.assign(half + 2, 0.0);
    for (std::size_t k = 0; k <= half; ++k) {
        const bool paired = k != 0 && !(n % 2 == 0 && k == half);
        m_vCumulative[k + 1] = m_vCumulative[k] + std::norm(x[k]) * scale * (paired ? 2.0 : 1.0);
    }
}

double PowerSpectrum::BandPower(double lowHz, double highHz) const
{
    if (m_vCumulative.empty() || highHz <= lowHz) return 0.0;
    const std::size_t bins = m_vCumulative.size() - 1;
    auto firstBinAtOrAbove = [&](double f) {
        const double k = std::ceil(f / m_dBinHz);
        return static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(bins)));
    };
    const std::size_t a = firstBinAtOrAbove(lowHz);
    const std::size_t b = firstBinAtOrAbove(highHz);
    return b > a ? m_vCumulative[b] - m_vCumulative[a] : 0.0;
}

double PowerSpectrum::LevelDb(double lowHz, double highHz) const { return PowerToDb(BandPower(lowHz, highHz)); }

double Analysis::PeakDb() const { return peak > 0.0 ? 20.0 * std::log10(peak) : kSilenceDb; }
double Analysis::RmsDb() const { return rms > 0.0 ? 20.0 * std::log10(rms) : kSilenceDb; }
double Analysis::CrestDb() const { return PeakDb() - RmsDb(); }

Analysis Analyze(const std::vector<double>& samples, double sampleRate, bool thirdOctave,
                 const std::optional<Selection>& selection)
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

    const PowerSpectrum spectrum(samples, sampleRate);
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
        const double third = std::pow(2.0, 1.0 / 6.0);
        r.centreDb = spectrum.LevelDb(centre / third, centre * third);
        bool any = false;
        for (const Band& b : ThirdOctaveGrid(nyquist)) {
            if (b.centreHz <= low || b.centreHz >= high) continue;
            const double level = spectrum.LevelDb(b.lowHz, b.highHz);
            r.lowestDb = any ? std::min(r.lowestDb, level) : level;
            r.highestDb = any ? std::max(r.highestDb, level) : level;
            any = true;
        }
        auto relative = [&](int exponent) -> std::optional<double> {
            const Band b = OctaveBand(exponent);
            if (exponent < -6 || b.highHz > nyquist) return std::nullopt;
            return spectrum.LevelDb(b.lowHz, b.highHz) - r.bandDb;
        };
        r.twoBelowDb = relative(selection->first - 5 - 2);
        r.twoAboveDb = relative(selection->last - 5 + 2);
        a.report = r;
    }
    return a;
}

} // namespace tools
