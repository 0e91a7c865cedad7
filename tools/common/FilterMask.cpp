#include "tools/common/FilterMask.h"

#include <algorithm>
#include <cmath>

namespace tools {

std::vector<MaskBreakpoint> ClassOneMask(int bandsPerOctave)
{
    const double g = std::pow(10.0, 0.3);
    const double q = (std::pow(g, 1.0 / (2.0 * bandsPerOctave)) - 1.0) / (std::pow(g, 0.5) - 1.0);
    // Class 1 limits: inside the band at k = 1 .. 3 eighths of an octave scaled by q, at the edge
    // (k = 4), then one, two, three and four octaves scaled by q.
    std::vector<MaskBreakpoint> upper = {{1.0, 0.3, -0.3}};
    const double insideLower[] = {-0.4, -0.6, -1.3};
    for (int k = 1; k <= 3; ++k) upper.push_back({1.0 + q * (std::pow(g, k / 8.0) - 1.0), 0.3, insideLower[k - 1]});
    upper.push_back({1.0 + q * (std::pow(g, 0.5) - 1.0), -2.0, -5.0});
    const double stop[] = {-17.5, -42.0, -61.0, -70.0};
    for (int j = 1; j <= 4; ++j) upper.push_back({1.0 + q * (std::pow(g, j) - 1.0), stop[j - 1], std::nullopt});

    std::vector<MaskBreakpoint> mask;
    for (auto it = upper.rbegin(); it != upper.rend(); ++it)
        if (it->ratio != 1.0) mask.push_back({1.0 / it->ratio, it->upperDb, it->lowerDb});
    mask.insert(mask.end(), upper.begin(), upper.end());
    return mask;
}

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
