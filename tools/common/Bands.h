// The bands the analysis reports on. The bands themselves (centres, edges, names), selections and
// cache names are the engine's (program/engine/Selection.h); the analysis only adds its grids,
// which reach below and above the bands noise is made for.
#pragma once

#include "program/engine/Selection.h"

#include <vector>

namespace tools {

using engine::Band;
using engine::BandSelection;
using engine::OctaveBand;
using engine::ThirdBand;

// Analysis grids, limited to bands whose lower edge lies below maxHz: octaves from 16 Hz to
// 16 kHz, third octaves from 16 Hz to 20 kHz.
std::vector<Band> OctaveGrid(double maxHz);
std::vector<Band> ThirdOctaveGrid(double maxHz);

} // namespace tools
