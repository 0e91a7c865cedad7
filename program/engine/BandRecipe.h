// The band filter of each band kind, as the generation road has the band-filter library make it:
// the library's Kaiser window band-pass with an 80 dB stop band and six seconds of taps.
//
//   All Pass and octave runs   cut-offs on the selection's edges (Selection.h): 20 Hz .. 20 kHz,
//                              or a factor of sqrt(2) outside the outermost band centres
//   third-octave runs          cut-offs solved so that the filter is 3 dB down at the nominal
//                              band edges, which is what the class 1 mask of third-octave filters
//                              asks of the edge (its limits there are -5 .. -2 dB)
//
// Third-octave cut-offs are solved on the design itself, not taken from a formula: a window-method
// band-pass is 6 dB down at its cut-offs, and how far outside the edge a cut-off must go to be 3 dB
// down there depends on the window and the order. Each edge is moved by secant steps, one design
// and three response queries per step, until the designed response at the nominal edge is 3 dB
// below the response at mid-band. The designs and queries are the library's own
// (Cobrine_DLL_SetCondition, Cobrine_DLL_GetdBAmp), so what is solved is what the job filters with.
//
// Cost at 48 kHz: 288 001 taps; a design and a response query each take some milliseconds, a
// solved third-octave filter some 5 designs.
//
// Threading: a BandDesign uses the library's one job (channel 0): use it on the thread that sets
// up the road's jobs, never while a job runs, and one BandDesign at a time.
#pragma once

#include "program/engine/Selection.h"

#include <optional>
#include <string>
#include <vector>

namespace engine {

// The stop band of every band filter, in dB.
inline constexpr double kStopBandAttenuationDb = 80.0;

// The band-filter order for a rate: six seconds of taps, made even (the library takes even
// orders only); 0, which the library refuses, when that does not fit an int.
int FilterOrderFor(double sampleRateHz);

// Whether a band filter can be designed at all at sampleRateHz: finite, positive, and an order
// that fits. The one check of a rate before a design.
bool IsFilterRate(double sampleRateHz);

// Kaiser's estimate of the transition width of the band filters, in Hz: from the cut-off's
// pass-band side to the point 80 dB down takes about this much (0.84 Hz at any rate).
double BandTransitionHz(double sampleRateHz);

// How setting the library's job up with a band filter went.
enum class FilterSetUp { Done, RateRefused, DesignRefused };
// Sets the library's job up with one channel at sampleRateHz and the band-pass lowHz .. highHz
// (Hz) of the recipe: the one place the library is told the filter.
FilterSetUp SetUpBandFilter(double sampleRateHz, double lowHz, double highHz);

// A shaped noise (Selection::gains) is made by the library's third-octave equaliser instead: 45
// bands with base-ten centres 1000 * 10^(0.1 (k - 31)) Hz (k = 31 is 1 kHz, so band k is the
// table's third-octave exponent k - 31) and edges 10^(+-0.05) either side, the same nominal edges
// the analysis's band filters are 3 dB down at; the gain held flat across each band and stepping
// at its edges (the design's steps mode), with the same stop band and order as the band-pass. A
// band's level in the noise is then its gain, to within the 0.84 Hz of the steps' transitions.
inline constexpr int kEqualiserBandCount = 45;

// The equaliser's 45 gains (dB) for gains: each band of their run at its gain (an octave's on its
// three thirds), every band outside the run at the stop band, -80 dB.
std::vector<double> EqualiserGains(const BandGains& gains);
// Sets the library's job up with one channel at sampleRateHz and the equaliser of gains45 (45
// values, dB): the one place the library is told a shaped noise's filter.
FilterSetUp SetUpEqualiser(double sampleRateHz, const std::vector<double>& gains45);

// One band-pass design in the band-filter library, as the road has it made.
class BandDesign {
public:
    // Cut-offs in Hz, 0 < lowHz < highHz < sampleRateHz / 2. False when the library refuses.
    bool Design(double sampleRateHz, double lowHz, double highHz);
    // The library's response of the design at hz, in dB; -100 without a design.
    double GainDb(double hz) const;
    double SampleRateHz() const { return m_dRate; }
    double LowCutHz() const { return m_dLow; }
    double HighCutHz() const { return m_dHigh; }
    int Order() const { return FilterOrderFor(m_dRate); }

private:
    double m_dRate = 0.0, m_dLow = 0.0, m_dHigh = 0.0;
    bool m_bDesigned = false;
};

// A band selection's filter: designed, with its cut-offs.
struct BandFilter {
    double lowCutHz = 0.0, highCutHz = 0.0;   // the design's cut-offs
    double lowEdgeDb = 0.0, highEdgeDb = 0.0; // gain at the band's edges relative to mid-band
    int designs = 0;                          // designs it took
};

// Whether a third-octave run can be made at sampleRateHz, without designing it; otherwise a text
// for the user in error, naming the highest band the rate carries.
bool RateCarriesThirds(const BandSelection& thirds, double sampleRateHz, std::string& error);

// Designs the filter of bands at sampleRateHz into design by the recipe of its kind. Refuses, with
// a text for the user in error, a rate no filter can be designed at, a third-octave band whose
// upper transition would reach the Nyquist frequency, and a solution that does not converge (not
// seen at 44.1 to 192 kHz).
std::optional<BandFilter> DesignBandFilter(const BandSelection& bands, double sampleRateHz, BandDesign& design,
                                           std::string& error);

} // namespace engine
