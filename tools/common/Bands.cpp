#include "tools/common/Bands.h"

namespace tools {

std::vector<Band> OctaveGrid(double maxHz)
{
    std::vector<Band> grid;
    for (int e = -6; e <= 4; ++e) {
        Band b = OctaveBand(e);
        if (b.lowHz < maxHz) grid.push_back(b);
    }
    return grid;
}

std::vector<Band> ThirdOctaveGrid(double maxHz)
{
    std::vector<Band> grid;
    for (int e = engine::kFirstNamedThirdExponent; e <= engine::kLastNamedThirdExponent; ++e) {
        const Band b = engine::ThirdOctaveBand(e);
        if (b.lowHz < maxHz) grid.push_back(b);
    }
    return grid;
}

} // namespace tools
