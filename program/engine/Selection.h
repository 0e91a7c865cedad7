// What a noise file is made of, and its name in the cache: the source noise, the band and the
// level. This file holds the band rules (the octave and third-octave band table, how a set of
// band flags reduces to a run, the cut-offs of an octave selection) and the cache names, written
// and read in one grammar. It needs nothing but the standard library and the band table, so every
// front end and test can use it.
//
// Bands are the band table's (bands/Bands.h); this file numbers them. The nine octave bands have
// base-ten centres 1000 * 10^(0.3 * e) Hz (exponent e = index - 5, 31.5 Hz .. 8 kHz) and cut-offs
// a factor of sqrt(2) either side of the lowest and highest selected centre; All Pass is 20 Hz ..
// 20 kHz. Third-octave bands are base-ten throughout: centres 1000 * 10^(0.1 * e) Hz (e = index -
// 16, 25 Hz .. 10 kHz) and edges a factor of 10^0.05 either side, so neighbours share their edges
// exactly and the edges are the nominal ones the third-octave filters are 3 dB down at (their
// cut-offs are solved by the third-octave recipe, BandRecipe.h). A selection is always All Pass
// or one contiguous run of one kind.
//
// Cache names (no folder):
//   All Pass          Pink_AP.wav            Pink_AP_-6dB.wav
//   one octave band   Pink_Band5.wav         Pink_Band5_-6dB.wav      (band index, one digit)
//   octave run        Pink_Band25.wav        Pink_Band25_-6dB.wav     (first and last index)
//   third octave      Pink_T1000.wav         Pink_T1000_-6dB.wav      (nominal centre in Hz)
//   third run         Pink_T100-3150.wav     Pink_T100-3150_-6dB.wav
// The source word is Pink, White or Other; the level part is absent at 0 dB and otherwise the
// level as a signed decimal ("_2dB" for a positive one). The octave names are the window's own
// and must never change: they are the keys of files users already have.
#pragma once

#include "bands/Bands.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int kOctaveBandCount = 9; // 31.5 Hz .. 8 kHz, indices 0 .. 8, exponent index - 5
inline constexpr int kAllPassIndex = 9;    // the All Pass slot of the band flags
inline constexpr int kBandFlagCount = 10;  // band flags of the settings and the window: octaves, All Pass
inline constexpr int kThirdBandCount = 27; // 25 Hz .. 10 kHz, indices 0 .. 26, exponent index - 16
// The third-octave exponents of the analysis grid, 16 Hz (-18) .. 20 kHz (13): the analysis
// reaches beyond the bands noise is made for.
inline constexpr int kFirstNamedThirdExponent = -18;
inline constexpr int kLastNamedThirdExponent = 13;

// The table's band of a band index, and back: octave index i is exponent i - 5, third-octave
// index i exponent i - 16. An index outside the grid (0 .. 8, 0 .. 26) names a band all the same.
inline constexpr int kFirstOctaveExponent = -5;   // octave index 0, 31.5 Hz
inline constexpr int kFirstThirdExponent = -16;   // third-octave index 0, 25 Hz
constexpr bands::Band OctaveAt(int index) { return bands::Band::Octave(index + kFirstOctaveExponent); }
constexpr bands::Band ThirdAt(int index) { return bands::Band::Third(index + kFirstThirdExponent); }
constexpr int BandIndex(bands::Band band)
{
    return band.exponent - (band.IsOctave() ? kFirstOctaveExponent : kFirstThirdExponent);
}

// The values are the settings record's.
enum class Source { Pink = 0, White = 1, Other = 2 };

// The settings' and the window's source value: 0 Pink, 1 White, anything else Other.
Source SourceFromSetting(int value);
// "Pink", "White", "Other": the source file is this word with ".wav", cache names start with it.
const char* SourceWord(Source source);
const wchar_t* SourceWideWord(Source source);
// The command line's lower-case words: "pink", "white", "other".
std::optional<Source> ParseSourceName(std::string_view name);

struct Band {
    double centreHz = 0.0;
    double lowHz = 0.0;  // edges; for an octave band the filter's cut-offs
    double highHz = 0.0;
    std::string label;   // nominal name: "31.5", "1k", "1.25k"
};

// The table's band as the engine's filters use it: their centre and cut-offs (edges), its label.
Band BandOf(bands::Band band);
// Octave band of exponent e (index - 5): -5 is 31.5 Hz, 3 is 8 kHz; any exponent has a band.
Band OctaveBand(int exponent);
// Third-octave band of exponent e (-18 .. 13, 16 Hz .. 20 kHz; clamped into that range).
Band ThirdOctaveBand(int exponent);
// Third-octave band of index 0 .. 26 (25 Hz .. 10 kHz; clamped).
Band ThirdBand(int index);

// Names as the command line takes them and every report prints them.
std::string OctaveLabel(int index);  // "31.5" .. "8k"; "?" outside 0 .. 8
std::string ThirdLabel(int index);   // "25" .. "10k"; "?" outside 0 .. 26
std::string OctaveLabelList();       // "31.5 63 125 250 500 1k 2k 4k 8k"
std::string ThirdLabelList();        // "25 31.5 40 ... 8k 10k"
// "31.5" (also "31", "32"), "63", .. "1k" (also "1000", "1K"), .. "8k".
std::optional<int> ParseOctaveIndex(std::string_view name);
// "25" .. "10k", also in Hz ("1250", "3150") and with a capital K ("1.25K").
std::optional<int> ParseThirdIndex(std::string_view name);

// The band part of a selection.
struct BandSelection {
    bool allPass = true;
    int first = 0;      // band index 0 .. 8, or 0 .. 26 for third octaves
    int last = 0;       // band index first .. 8 (first .. 26)
    bool third = false;

    static BandSelection AllPass() { return {}; }
    static BandSelection Octaves(int first, int last) { return {false, first, last, false}; }
    static BandSelection Thirds(int first, int last) { return {false, first, last, true}; }
    // The band flags of the settings record and the window's buttons: flags[i] == 0 selects band
    // i (9 All Pass), any other value does not. All Pass wins over the octaves; otherwise the run
    // from the lowest to the highest selected octave band, and an end not found is band 0.
    static BandSelection FromFlags(const int (&flags)[kBandFlagCount]);
    // Flags of this octave selection: on for the run's bands (All Pass alone for All Pass), off
    // for the others. Third-octave selections have no flags: every flag is off.
    void ToFlags(int (&flags)[kBandFlagCount], int on, int off) const;

    // The table's band of band index i of this selection's kind (octaves for All Pass).
    bands::Band BandAt(int index) const { return third ? ThirdAt(index) : OctaveAt(index); }

    // The run's ends in the band flags' index: 9 and 9 for All Pass.
    int FirstIndex() const { return allPass ? kAllPassIndex : first; }
    int LastIndex() const { return allPass ? kAllPassIndex : last; }

    // Edges in Hz: for octave runs and All Pass the band filter's cut-offs; for third-octave runs
    // the nominal edges, where the filter is 3 dB down (BandRecipe.h solves its cut-offs).
    double LowHz() const;
    double HighHz() const;
    // The mid-band frequency the response is measured against: the centre of a single band, the
    // geometric mean of the edges of a run.
    double MidHz() const;
    std::string Describe() const; // "All Pass", "1k", "125-1k", "1/3 oct 1k", "1/3 oct 100-3.15k"

    bool operator==(const BandSelection&) const = default;
};

// "125-1k" -> the octave run 2 .. 5, "100-3.15k" -> a third-octave run; the ends in either order.
std::optional<BandSelection> ParseOctaveRange(std::string_view text);
std::optional<BandSelection> ParseThirdRange(std::string_view text);

// Gains per band a noise is shaped with (a sound insulation source shaped from its first pass):
// the source noise through the band-filter library's third-octave equaliser, each band of the run
// at its gain (an octave's gain on its three thirds), the stop band outside the run. The gains
// are kept to 0.1 dB, so that the same gains name and make the same file.
struct BandGains {
    int fraction = 3;             // 3 third-octaves, 1 octaves
    int firstExponent = 0;        // the band of gainsDb[0] (the table's exponent: 1 kHz is 0)
    std::vector<double> gainsDb;  // one a band, contiguous upwards, dB

    // The same, each gain rounded to 0.1 dB.
    static BandGains Rounded(int fraction, int firstExponent, const std::vector<double>& gainsDb);
    // Sixteen hexadecimal digits that name these gains in the cache (a hash of the fraction, the
    // first band and the gains in tenths of a dB).
    std::string Key() const;
    // The run of bands the gains cover.
    BandSelection Bands() const;

    bool operator==(const BandGains&) const = default;
};

// A whole selection: what one noise file is made of.
struct Selection {
    Source source = Source::Pink;
    BandSelection bands;
    int levelDb = 0; // dB relative to a full-scale peak (Limits.h: what the window offers)
    // Set: the noise is shaped by these gains across their run (bands is then gains->Bands());
    // the cache name gets "_G<key>" after the band part: "Pink_T100-3150_G0123456789abcdef.wav".
    std::optional<BandGains> gains = std::nullopt;

    // The cache name at this selection's level, and at another level (0: the 0 dB file).
    std::string CacheName() const { return CacheName(levelDb); }
    std::string CacheName(int atLevelDb) const;

    bool operator==(const Selection&) const = default;
};

// The selection a cache name was made from; nullopt for any other name (a name the grammar above
// would not write, such as "Pink_Band52.wav" or "Pink_AP_0dB.wav", and a shaped noise's name,
// whose gains the name does not hold).
std::optional<Selection> ParseCacheName(std::string_view fileName);

} // namespace engine
