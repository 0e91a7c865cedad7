#include "dsp/ClassOneMask.h"

#include <cmath>

namespace dsp {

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

} // namespace dsp
