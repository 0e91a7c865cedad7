#include "program/measure/Analysis.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

reverb::Options OptionsFor(double centreHz, int fraction, const std::optional<Calibration>& calibration)
{
    reverb::Options options;
    options.fraction = fraction;
    options.lowHz = centreHz;
    options.highHz = centreHz;
    if (calibration) {
        options.calibrationDbfsAtReference = calibration->dbfsAtReference;
        options.referenceDbSpl = calibration->referenceDbSpl;
    }
    return options;
}

} // namespace

reverb::Band AnalyzeBand(const std::vector<float>& samples, double sampleRate, const std::vector<double>& offsSeconds,
                         double centreHz, int fraction, const std::optional<Calibration>& calibration)
{
    const reverb::Result result =
        reverb::Analyze({reverb::Recording{samples, sampleRate, offsSeconds}}, OptionsFor(centreHz, fraction, calibration));
    if (!result.bands.empty()) return result.bands.front();
    reverb::Band none;
    none.centreHz = centreHz;
    none.fraction = fraction;
    none.flags = {"range"};
    return none;
}

std::optional<double> DecayTimeOf(const reverb::Band& band)
{
    if (band.t30S) return band.t30S;
    if (band.t20S) return band.t20S;
    return band.edtS;
}

bool HasAnyValue(const reverb::Band& band)
{
    return band.edtS || band.t20S || band.t30S;
}

reverb::Result Combine(const std::vector<reverb::Band>& bands, const std::optional<Calibration>& calibration)
{
    reverb::Result result;
    result.bands = bands;
    result.levelUnit = calibration ? "dB SPL" : "dBFS";
    // One position: no grade of the standard's table is reached.
    return result;
}

double LevelDbfs(const float* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return 10.0 * std::log10(std::max(count ? sum / static_cast<double>(count) : 0.0, 1e-30));
}

} // namespace measure
