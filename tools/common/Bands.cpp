#include "tools/common/Bands.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>

namespace tools {
namespace {

constexpr const char* kOctaveLabels[kBandCount] = {"31.5", "63", "125", "250", "500", "1k", "2k", "4k", "8k"};

// Nominal third-octave names, from 16 Hz (exponent -18) to 20 kHz (exponent 13).
constexpr const char* kThirdLabels[] = {"16", "20", "25", "31.5", "40", "50", "63", "80", "100", "125", "160",
                                        "200", "250", "315", "400", "500", "630", "800", "1k", "1.25k", "1.6k",
                                        "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k", "20k"};
// The same names in Hz, as cache names spell them.
constexpr const char* kThirdHz[] = {"16", "20", "25", "31.5", "40", "50", "63", "80", "100", "125", "160",
                                    "200", "250", "315", "400", "500", "630", "800", "1000", "1250", "1600",
                                    "2000", "2500", "3150", "4000", "5000", "6300", "8000", "10000", "12500",
                                    "16000", "20000"};
constexpr int kFirstThirdExponent = -18;
// Third-octave band index 0 (25 Hz) in the grid above.
constexpr int kFirstBandInGrid = 2;

Band ThirdGridBand(int gridIndex)
{
    const double centre = 1000.0 * std::pow(10.0, 0.1 * (gridIndex + kFirstThirdExponent));
    const double half = std::pow(10.0, 0.05);
    return {centre, centre / half, centre * half, kThirdLabels[gridIndex]};
}

bool ParseInt(std::string_view s, int& value)
{
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc{} && p == end;
}

} // namespace

Band OctaveBand(int exponent)
{
    const double centre = 1000.0 * std::pow(std::pow(10.0, 0.3), exponent);
    const double root2 = std::pow(2.0, 0.5);
    Band b{centre, centre / root2, centre * root2, {}};
    const int index = exponent + 5;
    if (index >= 0 && index < kBandCount) b.label = kOctaveLabels[index];
    else if (exponent == -6) b.label = "16";
    else if (exponent == 4) b.label = "16k";
    else b.label = std::to_string(static_cast<long>(std::lround(centre)));
    return b;
}

std::vector<Band> OctaveGrid(double maxHz)
{
    std::vector<Band> grid;
    for (int e = -6; e <= 4; ++e) {
        Band b = OctaveBand(e);
        if (b.lowHz < maxHz) grid.push_back(b);
    }
    return grid;
}

std::vector<Band> ThirdOctaveGrid(double maxHz)
{
    std::vector<Band> grid;
    for (int i = 0; i < static_cast<int>(std::size(kThirdLabels)); ++i) {
        const Band b = ThirdGridBand(i);
        if (b.lowHz < maxHz) grid.push_back(b);
    }
    return grid;
}

Band ThirdBand(int index)
{
    return ThirdGridBand(std::clamp(index, 0, kThirdBandCount - 1) + kFirstBandInGrid);
}

double Selection::LowHz() const
{
    if (allPass) return 20.0;
    return third ? ThirdBand(first).lowHz : OctaveBand(first - 5).lowHz;
}

double Selection::HighHz() const
{
    if (allPass) return 20000.0;
    return third ? ThirdBand(last).highHz : OctaveBand(last - 5).highHz;
}

std::string Selection::Describe() const
{
    if (allPass) return "All Pass";
    auto label = third ? ThirdIndexLabel : BandIndexLabel;
    const std::string run = first == last ? label(first) : label(first) + "-" + label(last);
    return third ? "1/3 oct " + run : run;
}

std::string ThirdIndexLabel(int index)
{
    return index >= 0 && index < kThirdBandCount ? kThirdLabels[index + kFirstBandInGrid] : "?";
}

std::optional<int> ParseThirdIndex(std::string_view name)
{
    std::string lower(name);
    for (char& ch : lower)
        if (ch == 'K') ch = 'k';
    for (int i = 0; i < kThirdBandCount; ++i)
        if (lower == kThirdLabels[i + kFirstBandInGrid] || lower == kThirdHz[i + kFirstBandInGrid]) return i;
    return std::nullopt;
}

std::optional<Selection> ParseThirdRange(std::string_view text)
{
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto a = ParseThirdIndex(text.substr(0, dash));
    const auto b = ParseThirdIndex(text.substr(dash + 1));
    if (!a || !b) return std::nullopt;
    return Selection{false, std::min(*a, *b), std::max(*a, *b), true};
}

std::string ThirdCacheName(std::string_view source, const Selection& thirds, int levelDb)
{
    std::string name = std::string(source) + "_T" + kThirdHz[thirds.first + kFirstBandInGrid];
    if (thirds.last != thirds.first) name += std::string("-") + kThirdHz[thirds.last + kFirstBandInGrid];
    if (levelDb != 0) name += "_" + std::to_string(levelDb) + "dB";
    return name + ".wav";
}

std::string BandIndexLabel(int index)
{
    return index >= 0 && index < kBandCount ? kOctaveLabels[index] : "?";
}

std::optional<int> ParseBandIndex(std::string_view name)
{
    for (int i = 0; i < kBandCount; ++i)
        if (name == kOctaveLabels[i]) return i;
    static constexpr std::pair<const char*, int> aliases[] = {
        {"31", 0}, {"32", 0}, {"1000", 5}, {"2000", 6}, {"4000", 7}, {"8000", 8}, {"1K", 5}, {"2K", 6}, {"4K", 7}, {"8K", 8}};
    for (auto [alias, index] : aliases)
        if (name == alias) return index;
    return std::nullopt;
}

std::optional<Selection> ParseRange(std::string_view text)
{
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto a = ParseBandIndex(text.substr(0, dash));
    const auto b = ParseBandIndex(text.substr(dash + 1));
    if (!a || !b) return std::nullopt;
    return Selection{false, std::min(*a, *b), std::max(*a, *b)};
}

std::optional<CacheName> ParseCacheName(std::string_view name)
{
    constexpr std::string_view ext = ".wav";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return std::nullopt;
    name.remove_suffix(ext.size());
    CacheName c;
    const auto us = name.find('_');
    if (us == std::string_view::npos) return std::nullopt;
    c.source = std::string(name.substr(0, us));
    if (c.source != "Pink" && c.source != "White" && c.source != "Other") return std::nullopt;
    std::string_view rest = name.substr(us + 1);

    std::string_view bandPart = rest;
    const auto us2 = rest.find('_');
    if (us2 != std::string_view::npos) {
        bandPart = rest.substr(0, us2);
        std::string_view level = rest.substr(us2 + 1);
        if (level.size() < 3 || level.substr(level.size() - 2) != "dB") return std::nullopt;
        if (!ParseInt(level.substr(0, level.size() - 2), c.levelDb) || c.levelDb == 0) return std::nullopt;
    }
    if (bandPart == "AP") {
        c.selection = Selection{};
        return c;
    }
    if (bandPart.substr(0, 1) == "T") {
        // Only the spelling ThirdCacheName makes: Hz names, lower band first.
        bandPart.remove_prefix(1);
        const auto dash = bandPart.find('-');
        const std::string_view a = bandPart.substr(0, dash);
        const std::string_view b = dash == std::string_view::npos ? a : bandPart.substr(dash + 1);
        auto hzIndex = [](std::string_view hz) -> std::optional<int> {
            for (int i = 0; i < kThirdBandCount; ++i)
                if (hz == kThirdHz[i + kFirstBandInGrid]) return i;
            return std::nullopt;
        };
        const auto first = hzIndex(a), last = hzIndex(b);
        if (!first || !last || *last < *first || (dash != std::string_view::npos && *last == *first))
            return std::nullopt;
        c.selection = Selection{false, *first, *last, true};
        return c;
    }
    if (bandPart.substr(0, 4) != "Band") return std::nullopt;
    bandPart.remove_prefix(4);
    auto digit = [](char ch) { return ch >= '0' && ch <= '8' ? ch - '0' : -1; };
    if (bandPart.size() == 1 && digit(bandPart[0]) >= 0) {
        c.selection = Selection{false, digit(bandPart[0]), digit(bandPart[0])};
        return c;
    }
    if (bandPart.size() == 2 && digit(bandPart[0]) >= 0 && digit(bandPart[1]) > digit(bandPart[0])) {
        c.selection = Selection{false, digit(bandPart[0]), digit(bandPart[1])};
        return c;
    }
    return std::nullopt;
}

} // namespace tools
