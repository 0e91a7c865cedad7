// Frequency bands, selections and cache names as the program knows them.
//
// The program's nine octave bands have base-ten centres 1000 * 10^(0.3 * (index - 5)) Hz and
// edges a factor of sqrt(2) either side, which is exactly what its band filter is designed with;
// the analysis uses the same edges so that "the 1 kHz band" means the same frequencies in the
// filter and in the report. Third-octave bands are base-ten throughout: centres
// 1000 * 10^(0.1 * e) Hz and edges a factor of 10^0.05 either side, so neighbouring bands share
// their edges exactly (edges of 2^(1/6) would overlap them by 0.08 %) and the edges are the
// nominal ones the third-octave filters are designed to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr int kBandCount = 9;      // octave bands 31.5 Hz .. 8 kHz, indices 0 .. 8
inline constexpr int kAllPassIndex = 9;
// Third-octave bands noise can be made for: 25 Hz .. 10 kHz, indices 0 .. 26, exponent index - 16.
inline constexpr int kThirdBandCount = 27;

struct Band {
    double centreHz = 0.0;
    double lowHz = 0.0;
    double highHz = 0.0;
    std::string label;   // nominal name: "31.5", "1k", "1.25k"
};

// Octave band with exponent e (index - 5): e = -5 is 31.5 Hz, e = 3 is 8 kHz.
Band OctaveBand(int exponent);
// Analysis grids, limited to bands whose lower edge lies below maxHz: octaves from 16 Hz,
// third octaves from 16 Hz.
std::vector<Band> OctaveGrid(double maxHz);
std::vector<Band> ThirdOctaveGrid(double maxHz);
// Third-octave band of index 0 .. 26 (25 Hz .. 10 kHz): exact centre, nominal edges, label.
Band ThirdBand(int index);

// A band selection: All Pass, the run of octave bands first .. last (the window's), or the run of
// third-octave bands first .. last (command line only).
struct Selection {
    bool allPass = true;
    int first = 0;   // band index 0 .. 8, or 0 .. 26 for third octaves
    int last = 0;    // band index first .. 8 (first .. 26)
    bool third = false;
    // Band edges: for octave runs the cut-offs the program's filter uses (20 Hz and 20 kHz for All
    // Pass); for third-octave runs the nominal edges, where the filter is 3 dB down.
    double LowHz() const;
    double HighHz() const;
    std::string Describe() const;   // "All Pass", "1k", "125-1k", "1/3 oct 1k", "1/3 oct 100-3.15k"
};

// "31.5" (also "31", "32"), "63", "125", "250", "500", "1k" (also "1000"), "2k", "4k", "8k".
std::optional<int> ParseBandIndex(std::string_view name);
// "125-1k" -> 2 .. 5; the two ends may come in either order.
std::optional<Selection> ParseRange(std::string_view text);
std::string BandIndexLabel(int index);
// Third-octave bands by nominal name: "25" .. "10k", also in Hz ("1250", "3150") and "1.25K".
std::optional<int> ParseThirdIndex(std::string_view name);
// "100-3.15k" -> a third-octave run; the two ends may come in either order.
std::optional<Selection> ParseThirdRange(std::string_view text);
std::string ThirdIndexLabel(int index);   // "31.5", "1k", "3.15k"

// What a cache file name says: "Pink_Band25_-6dB.wav" is pink, 125 Hz .. 1 kHz, -6 dB;
// "Pink_T100-3150_-6dB.wav" is pink, third octaves 100 Hz .. 3.15 kHz, -6 dB.
struct CacheName {
    std::string source;   // "Pink", "White", "Other"
    Selection selection;
    int levelDb = 0;
};
std::optional<CacheName> ParseCacheName(std::string_view fileName);

// Cache name of a third-octave selection: "T" and the nominal frequencies in Hz ("Pink_T31.5.wav",
// "Pink_T100-3150_-6dB.wav"). The window's names are "AP" and "Band" + digits, so the two sets
// never meet. source: "Pink", "White" or "Other"; levelDb 0 .. -60, 0 without a level part.
std::string ThirdCacheName(std::string_view source, const Selection& thirds, int levelDb);

} // namespace tools
