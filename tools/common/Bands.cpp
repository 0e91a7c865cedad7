#include "tools/common/Bands.h"

namespace tools {

std::vector<Band> OctaveGrid(double maxHz)
{
    std::vector<Band> grid;
    for (int e = kGridFirstOctave; e <= kGridLastOctave; ++e) {
        Band b = OctaveBand(e);
        if (b.lowHz < maxHz) grid.push_back(b);
    }
    return grid;
}

std::vector<Band> ThirdOctaveGrid(double maxHz)
{
    std::vector<Band> grid;
    for (int e = kGridFirstThird; e <= kGridLastThird; ++e) {
        const Band b = engine::ThirdOctaveBand(e);
        if (b.lowHz < maxHz) grid.push_back(b);
    }
    return grid;
}

} // namespace tools
