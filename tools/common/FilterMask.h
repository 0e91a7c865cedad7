// The class 1 filter mask of octave and fractional-octave filters, which the engine's band
// filters (program/engine/BandRecipe.h) are checked against, and a design's response sampled for
// a picture.
//
// The mask itself is dsp/ClassOneMask.h, shared with the reverberation analysis's filters.
//
// Threading: as engine::BandDesign (the response queries go to the band-filter library).
#pragma once

#include "dsp/ClassOneMask.h"
#include "program/engine/BandRecipe.h"

#include <optional>
#include <utility>
#include <vector>

namespace tools {

using dsp::ClassOneMask;
using dsp::MaskBreakpoint;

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
