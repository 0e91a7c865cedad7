#include "tools/common/FilterMask.h"

#include <algorithm>
#include <cmath>

namespace tools {

std::vector<MaskRow> EvaluateMask(const engine::BandDesign& design, double midHz, int bandsPerOctave)
{
    const double midDb = design.GainDb(midHz);
    std::vector<MaskRow> rows;
    for (const MaskBreakpoint& b : ClassOneMask(bandsPerOctave)) {
        MaskRow row;
        row.limit = b;
        row.hz = midHz * b.ratio;
        row.aboveNyquist = row.hz >= design.SampleRateHz() / 2.0;
        if (!row.aboveNyquist) {
            row.gainDb = design.GainDb(row.hz) - midDb;
            row.pass = row.gainDb <= b.upperDb && (!b.lowerDb || row.gainDb >= *b.lowerDb);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::pair<double, double>> SampleResponse(const engine::BandDesign& design, double midHz, double lowestHz,
                                                      double highestHz)
{
    // Each point is one response query of the library, a few milliseconds at six seconds of taps.
    constexpr int kPoints = 300;
    constexpr int kSkirtPoints = 40; // either side of each cut-off
    const double midDb = design.GainDb(midHz);
    std::vector<std::pair<double, double>> curve;
    for (int i = 0; i <= kPoints; ++i) {
        const double hz = lowestHz * std::pow(highestHz / lowestHz, static_cast<double>(i) / kPoints);
        curve.emplace_back(hz, design.GainDb(hz) - midDb);
    }
    const double skirt = 2.0 * engine::BandTransitionHz(design.SampleRateHz());
    for (double cut : {design.LowCutHz(), design.HighCutHz()})
        for (int i = -kSkirtPoints; i <= kSkirtPoints; ++i) {
            const double hz = cut + skirt * i / kSkirtPoints;
            if (hz > lowestHz && hz < highestHz) curve.emplace_back(hz, design.GainDb(hz) - midDb);
        }
    std::sort(curve.begin(), curve.end());
    return curve;
}

} // namespace tools
