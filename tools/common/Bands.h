// The bands the analysis reports on. The bands themselves (centres, edges, names) are the band
// table's (bands/Bands.h), as the engine uses them; selections and cache names are the engine's
// (program/engine/Selection.h). The analysis only adds its grids, which reach below and above the
// bands noise is made for.
#pragma once

#include "bands/Bands.h"
#include "program/engine/Selection.h"

#include <vector>

namespace tools {

using engine::Band;
using engine::BandSelection;
using engine::OctaveBand;
using engine::ThirdBand;

// The grids' ends by exponent: octaves from 16 Hz to 16 kHz, third octaves from 16 Hz to 20 kHz.
inline constexpr int kGridFirstOctave = -6, kGridLastOctave = 4;
inline constexpr int kGridFirstThird = engine::kFirstNamedThirdExponent, kGridLastThird = engine::kLastNamedThirdExponent;

// Analysis grids, limited to bands whose lower edge lies below maxHz.
std::vector<Band> OctaveGrid(double maxHz);
std::vector<Band> ThirdOctaveGrid(double maxHz);

} // namespace tools
