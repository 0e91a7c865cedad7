// Frequency bands, selections and cache names as the program knows them.
//
// The program's nine octave bands have base-ten centres 1000 * 10^(0.3 * (index - 5)) Hz and
// edges a factor of sqrt(2) either side, which is exactly what its band filter is designed with;
// the analysis uses the same edges so that "the 1 kHz band" means the same frequencies in the
// filter and in the report. Third-octave bands are base-ten too: centres 1000 * 10^(0.1 * e) Hz,
// edges a factor of 2^(1/6) either side.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr int kBandCount = 9;      // octave bands 31.5 Hz .. 8 kHz, indices 0 .. 8
inline constexpr int kAllPassIndex = 9;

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

// A band selection of the program: All Pass, or the run of octave bands first .. last.
struct Selection {
    bool allPass = true;
    int first = 0;   // band index 0 .. 8
    int last = 0;    // band index first .. 8
    // Cut-off frequencies the program's filter uses: 20 Hz and 20 kHz for All Pass.
    double LowHz() const;
    double HighHz() const;
    std::string Describe() const;   // "All Pass", "1k", "125-1k"
};

// "31.5" (also "31", "32"), "63", "125", "250", "500", "1k" (also "1000"), "2k", "4k", "8k".
std::optional<int> ParseBandIndex(std::string_view name);
// "125-1k" -> 2 .. 5; the two ends may come in either order.
std::optional<Selection> ParseRange(std::string_view text);
std::string BandIndexLabel(int index);

// What a cache file name says: "Pink_Band25_-6dB.wav" is pink, 125 Hz .. 1 kHz, -6 dB.
struct CacheName {
    std::string source;   // "Pink", "White", "Other"
    Selection selection;
    int levelDb = 0;
};
std::optional<CacheName> ParseCacheName(std::string_view fileName);

} // namespace tools
