// The band filters as designed: the band-filter library's Kaiser window band-pass as the engine's
// generation road sets it up, the cut-offs that put a third-octave filter 3 dB down at its nominal
// band edges, and the result checked against the class 1 filter mask (dsp/ClassOneMask.h).
//
// Third-octave cut-offs are solved on the design itself, not taken from a formula: a window-method
// band-pass is 6 dB down at its cut-offs, and how far outside the edge a cut-off must go to be 3 dB
// down there depends on the window and the order. Each edge is moved by secant steps, one design
// and three response queries per step, until the designed response at the nominal edge is 3 dB
// below the response at mid-band.
//
// Cost at 48 kHz: 288 001 taps, about 2.3 MB per design; a design and a response query each take
// some milliseconds, a solved third-octave filter some 5 designs.
//
// Threading: no shared state; one object per thread.
#pragma once

#include "dsp/ClassOneMask.h"
#include "tools/common/Bands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class FirFilter;

namespace tools {

// One band-pass design of the library's kind, with the stop band and order of the engine's
// generation road (generation::kStopBandAttenuationDb, generation::FilterOrderFor).
class BandPassDesign {
public:
    BandPassDesign();
    ~BandPassDesign();
    BandPassDesign(const BandPassDesign&) = delete;
    BandPassDesign& operator=(const BandPassDesign&) = delete;

    // Cut-offs in Hz, 0 < lowHz < highHz < sampleRateHz / 2. False when refused or out of memory.
    bool Design(double sampleRateHz, double lowHz, double highHz);
    // Designed gain in dB at hz; -100 without a design or at a zero of the response.
    double GainDb(double hz) const;
    double SampleRateHz() const;
    double LowCutHz() const;
    double HighCutHz() const;
    int Order() const;

private:
    std::unique_ptr<FirFilter> m_pFilter;
};

// Kaiser's estimate of the transition width of the band filters, in Hz: from the cut-off's
// pass-band side to the point 80 dB down takes about this much.
double BandTransitionHz(double sampleRateHz);

// A third-octave selection's filter: designed, with its cut-offs solved.
struct ThirdFilter {
    double lowCutHz = 0.0, highCutHz = 0.0;   // the design's cut-offs
    double lowEdgeDb = 0.0, highEdgeDb = 0.0; // gain at the nominal edges relative to mid-band
    int designs = 0;                          // designs the solution took
};

// Solves and designs the filter of a third-octave run (selection.third) at sampleRateHz into
// design. Refuses, with a text for the user in error, a band whose upper transition would reach
// the Nyquist frequency, and a solution that does not converge (not seen at 44.1 to 192 kHz).
std::optional<ThirdFilter> DesignThirdFilter(const Selection& thirds, double sampleRateHz, BandPassDesign& design,
                                             std::string& error);

// Whether a third-octave run can be made at sampleRateHz, without designing it; error as above.
bool RateCarriesThirds(const Selection& thirds, double sampleRateHz, std::string& error);

// The class 1 mask, as the analysis filters are checked against it too.
using dsp::MaskBreakpoint;
using dsp::ClassOneMask;

struct MaskRow {
    MaskBreakpoint limit;
    double hz = 0.0;
    double gainDb = 0.0;        // designed gain re mid-band
    bool aboveNyquist = false;  // not evaluated: the rate has nothing there
    bool pass = true;
};

// The design's gain at every breakpoint of the mask around midHz, with the verdict per row.
std::vector<MaskRow> EvaluateMask(const BandPassDesign& design, double midHz, int bandsPerOctave);

} // namespace tools
