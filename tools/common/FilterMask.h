// The class 1 filter mask of octave and fractional-octave filters, which the engine's band
// filters (program/engine/BandRecipe.h) are checked against, and a design's response sampled for
// a picture.
//
// The class 1 mask (gain relative to mid-band, symmetric in log frequency): breakpoints
// Omega = 1 + q (G^(k/8) - 1) for k = 1 .. 4 (k = 4 is the band edge) and 1 + q (G^j - 1) for
// j = 1 .. 4 above it, with G = 10^0.3, b bands per octave and q = (G^(1/2b) - 1) / (G^(1/2) - 1)
// (1 for octaves, so the octave breakpoints are plain powers of G); the same ratios inverted below
// mid-band.
//
// Threading: as engine::BandDesign (the response queries go to the band-filter library).
#pragma once

#include "program/engine/BandRecipe.h"

#include <optional>
#include <utility>
#include <vector>

namespace tools {

// One breakpoint of the class 1 mask.
struct MaskBreakpoint {
    double ratio = 1.0;                 // f / fm
    double upperDb = 0.0;               // highest allowed gain re mid-band
    std::optional<double> lowerDb;      // lowest allowed gain, none in the stop band
};

// Breakpoints of the class 1 mask for bandsPerOctave (1 or 3), ascending from the lowest f / fm
// to the highest. At the band edges the inside and outside limits meet: -5 .. -2 dB.
std::vector<MaskBreakpoint> ClassOneMask(int bandsPerOctave);

struct MaskRow {
    MaskBreakpoint limit;
    double hz = 0.0;
    double gainDb = 0.0;        // designed gain re mid-band
    bool aboveNyquist = false;  // not evaluated: the rate has nothing there
    bool pass = true;
};

// The design's gain at every breakpoint of the mask around midHz, with the verdict per row.
std::vector<MaskRow> EvaluateMask(const engine::BandDesign& design, double midHz, int bandsPerOctave);

// The design's gain re midHz from lowestHz to highestHz for a picture: (Hz, dB) ascending in Hz,
// evenly spaced in log frequency and dense across the skirts, which are a fraction of a hertz
// wide and would otherwise be drawn where they are not.
std::vector<std::pair<double, double>> SampleResponse(const engine::BandDesign& design, double midHz, double lowestHz,
                                                      double highestHz);

} // namespace tools
