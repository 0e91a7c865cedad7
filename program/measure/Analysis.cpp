#include "program/measure/Analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace measure {

reverb::BandResult AnalyzeBand(const std::vector<float>& samples, double sampleRate,
                               const std::vector<double>& offsSeconds, bands::Band band,
                               const std::optional<reverb::Calibration>& calibration)
{
    reverb::Options options;
    options.fraction = band.fraction;
    options.first = band.exponent;
    options.last = band.exponent;
    options.calibration = calibration;
    reverb::Recording recording;
    recording.samples = samples;
    recording.sampleRate = sampleRate;
    recording.offs = offsSeconds;
    const std::optional<reverb::Result> result = reverb::Analyze({recording}, options);
    if (result && !result->positions.empty() && !result->positions.front().bands.empty())
        return result->positions.front().bands.front();
    reverb::BandResult none;
    none.fraction = band.fraction;
    none.exponent = band.exponent;
    none.centreHz = band.ExactHz();
    none.steadyDb = none.backgroundDb = none.rangeDb = std::numeric_limits<double>::quiet_NaN();
    none.positions = 1;
    none.flags = reverb::kFlagShort;
    return none;
}

std::optional<double> DecayTimeOf(const reverb::BandResult& band)
{
    if (band.t30Seconds) return band.t30Seconds;
    if (band.t20Seconds) return band.t20Seconds;
    return band.edtSeconds;
}

bool HasAnyValue(const reverb::BandResult& band)
{
    return band.edtSeconds || band.t20Seconds || band.t30Seconds;
}

reverb::Result Combine(const std::vector<reverb::BandResult>& bands,
                       const std::optional<reverb::Calibration>& calibration)
{
    reverb::Result result;
    result.splLevels = calibration.has_value();
    // One position reaches no grade of the standard's table.
    result.grade = reverb::GradeOf(1, 0);
    reverb::PositionResult position;
    position.bands = bands;
    for (reverb::BandResult band : bands) {
        band.curve = {};
        result.bands.push_back(std::move(band));
    }
    result.positions.push_back(std::move(position));
    return result;
}

double LevelDbfs(const float* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return reverb::DbfsOfMeanSquare(std::max(count ? sum / static_cast<double>(count) : 0.0, 1e-30));
}

} // namespace measure
