// The band table: what an octave or a third-octave band is, in one place for the band filters'
// designs (dsp), the reverberation analysis (reverb), the engine's selections and cache names, the
// measurement and the tools. It needs nothing but the standard library.
//
// Bands are base ten throughout (IEC 61260-1:2014, 5.2 to 5.4): a band is named by its fraction b
// (1 octave, 3 third-octave) and its exponent x, counted in bands of that fraction from the 1 kHz
// band. Its exact mid-band frequency is 1000 * 10^(0.3 x) Hz for octaves and 1000 * 10^(0.1 x) Hz
// for third-octaves, and its band edges lie a factor 10^0.15 (10^0.05) either side, so that
// neighbours share their edges exactly. The nominal mid-band frequency is the number people
// write: the R10 preferred numbers of ISO 266 (1, 1.25, 1.6, 2, 2.5, 3.15, 4, 5, 6.3, 8 in every
// decade), so 31.5, 63, 125 .. 1k, 1.25k .. 20k. An octave's exponent x is the third-octave
// exponent 3 x of the same centre.
//
// Names: the label ("31.5", "125", "1k", "1.25k", "12.5k") is what every report prints and the
// command line takes; the Hz name ("31.5", "125", "1000", "1250") spells the nominal centre in
// Hz, as cache names do. The labels are numbers and read the same in every language.
//
// Threading: plain values and functions; every function is reentrant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bands {

inline constexpr int kOctave = 1;   // fraction of an octave band
inline constexpr int kThird = 3;    // fraction of a third-octave band

struct Band {
    int fraction = kOctave;   // kOctave or kThird (any other value reads as kThird)
    int exponent = 0;         // in bands of the fraction from the 1 kHz band

    static constexpr Band Octave(int exponent) { return {kOctave, exponent}; }
    static constexpr Band Third(int exponent) { return {kThird, exponent}; }
    // The band of a fraction whose exact centre lies nearest hz (> 0, finite) on a logarithmic
    // scale: for a centre as a file stores it, rounded.
    static Band Nearest(int fraction, double hz);
    constexpr bool IsOctave() const { return fraction == kOctave; }

    // Exact mid-band frequency in Hz: 1000 * 10^(0.3 x) (octaves), 1000 * 10^(0.1 x) (thirds).
    double ExactHz() const;
    // Nominal mid-band frequency in Hz, the R10 number as printed (31.5, 125, 1250, 12500):
    // exact in binary wherever the number is (every band from 0.5 Hz up).
    double NominalHz() const;
    // Band edges in Hz: the exact centre times 10^(-+0.15) (octaves) or 10^(-+0.05) (thirds).
    double LowerEdgeHz() const;
    double UpperEdgeHz() const;
    // The band filters' centre and cut-offs in Hz, to the last bit as the window's filters have
    // always been designed, so that a noise file made again is the file users keep. For an
    // octave the centre is (10^0.3)^x times 1000 Hz, one or two units in the last place from
    // ExactHz, and the cut-offs lie a factor sqrt(2) either side of it; for a third-octave the
    // centre is ExactHz and the cut-offs are its band edges, written as centre / 10^0.05 and
    // centre x 10^0.05 (the lower one may differ from LowerEdgeHz in the last place). The
    // third-octave filters are 3 dB down there.
    double FilterCentreHz() const;
    double LowerCutoffHz() const;
    double UpperCutoffHz() const;

    std::string Label() const;    // "31.5", "125", "1k", "1.25k", "10k"
    std::string HzName() const;   // "31.5", "125", "1000", "1250", "10000"

    constexpr bool operator==(const Band&) const = default;
};

// The ratio of a band's upper edge to its exact centre: 10^0.15 (octaves), 10^0.05 (thirds).
double EdgeRatio(int fraction);

// The band of a fraction named by its label or its Hz name, with k or K for kilo: "1k", "1K",
// "1000", "1.25k", "1250", "31.5"; for octaves also "31" and "32", the 31.5 Hz band as it is
// often written. nullopt for anything else, such as "1.0k", "999" or an octave name of a third
// ("1.25k" as an octave). Any exponent whose name reads back is a band: callers limit the range.
std::optional<Band> ParseName(int fraction, std::string_view name);

} // namespace bands
