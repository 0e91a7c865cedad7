#include "program/measure/Analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace measure {

int BandExponent(double centreHz, int fraction)
{
    const bool thirds = fraction == 3;
    const int first = thirds ? reverb::kThirdFirst : reverb::kOctaveFirst;
    const int last = thirds ? reverb::kThirdLast : reverb::kOctaveLast;
    int best = first;
    for (int x = first; x <= last; ++x)
        if (std::abs(std::log(reverb::CentreHz(fraction, x) / centreHz)) <
            std::abs(std::log(reverb::CentreHz(fraction, best) / centreHz)))
            best = x;
    return best;
}

reverb::BandResult AnalyzeBand(const std::vector<float>& samples, double sampleRate,
                               const std::vector<double>& offsSeconds, double centreHz, int fraction,
                               const std::optional<reverb::Calibration>& calibration)
{
    const int exponent = BandExponent(centreHz, fraction);
    reverb::Options options;
    options.fraction = fraction;
    options.first = exponent;
    options.last = exponent;
    options.calibration = calibration;
    reverb::Recording recording;
    recording.samples = samples;
    recording.sampleRate = sampleRate;
    recording.offs = offsSeconds;
    const std::optional<reverb::Result> result = reverb::Analyze({recording}, options);
    if (result && !result->positions.empty() && !result->positions.front().bands.empty())
        return result->positions.front().bands.front();
    reverb::BandResult none;
    none.fraction = fraction;
    none.exponent = exponent;
    none.centreHz = reverb::CentreHz(fraction, exponent);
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
