// The class 1 mask of octave and fractional-octave band filters: the gain relative to mid-band
// that a filter must keep within, at the breakpoints of the standard, symmetric in log frequency.
//
// Breakpoints Omega = 1 + q (G^(k/8) - 1) for k = 1 .. 4 (k = 4 is the band edge) and
// 1 + q (G^j - 1) for j = 1 .. 4 above it, with G = 10^0.3, b bands per octave and
// q = (G^(1/2b) - 1) / (G^(1/2) - 1) (1 for octaves, so the octave breakpoints are plain powers of
// G); the same ratios inverted below mid-band. The band filters of the generation road and the
// analysis filters of the reverberation analysis are both checked against it.
//
// Threading: a pure function.
#pragma once

#include <optional>
#include <vector>

namespace dsp {

// One breakpoint of the class 1 mask.
struct MaskBreakpoint {
    double ratio = 1.0;                 // f / fm
    double upperDb = 0.0;               // highest allowed gain re mid-band
    std::optional<double> lowerDb;      // lowest allowed gain, none in the stop band
};

// Breakpoints of the class 1 mask for bandsPerOctave (1 or 3), ascending from the lowest f / fm
// to the highest. At the band edges the inside and outside limits meet: -5 .. -2 dB.
std::vector<MaskBreakpoint> ClassOneMask(int bandsPerOctave);

} // namespace dsp
