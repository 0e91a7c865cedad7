#include "program/engine/Selection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

namespace engine {
namespace {

constexpr const char* kOctaveLabels[kOctaveBandCount] = {"31.5", "63", "125", "250", "500", "1k", "2k", "4k", "8k"};

// Nominal third-octave names from 16 Hz (exponent -18) to 20 kHz (exponent 13), and the same in
// Hz as cache names spell them.
constexpr const char* kThirdLabels[] = {"16", "20", "25", "31.5", "40", "50", "63", "80", "100", "125", "160",
                                        "200", "250", "315", "400", "500", "630", "800", "1k", "1.25k", "1.6k",
                                        "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k", "20k"};
constexpr const char* kThirdHz[] = {"16", "20", "25", "31.5", "40", "50", "63", "80", "100", "125", "160",
                                    "200", "250", "315", "400", "500", "630", "800", "1000", "1250", "1600",
                                    "2000", "2500", "3150", "4000", "5000", "6300", "8000", "10000", "12500",
                                    "16000", "20000"};
static_assert(std::size(kThirdLabels) == kLastNamedThirdExponent - kFirstNamedThirdExponent + 1);
static_assert(std::size(kThirdHz) == std::size(kThirdLabels));
// Third-octave band index 0 (25 Hz) has exponent -16.
constexpr int kFirstThirdBandExponent = -16;

int NamedThird(int index) // band index -> position in the name tables
{
    return index + kFirstThirdBandExponent - kFirstNamedThirdExponent;
}

bool ParseInt(std::string_view s, int& value)
{
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc{} && p == end;
}

std::string Joined(int count, const auto& label)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + label(i);
    return text;
}

template <typename ParseIndex>
std::optional<std::pair<int, int>> ParseRun(std::string_view text, ParseIndex parse)
{
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto a = parse(text.substr(0, dash));
    const auto b = parse(text.substr(dash + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
}

} // namespace

Source SourceFromSetting(int value)
{
    return value == 0 ? Source::Pink : value == 1 ? Source::White : Source::Other;
}

const char* SourceWord(Source source)
{
    return source == Source::Pink ? "Pink" : source == Source::White ? "White" : "Other";
}

const wchar_t* SourceWideWord(Source source)
{
    return source == Source::Pink ? L"Pink" : source == Source::White ? L"White" : L"Other";
}

std::optional<Source> ParseSourceName(std::string_view name)
{
    if (name == "pink") return Source::Pink;
    if (name == "white") return Source::White;
    if (name == "other") return Source::Other;
    return std::nullopt;
}

Band OctaveBand(int exponent)
{
    // Base-ten octaves: band centres 1000 * 10^(0.3 * exponent) Hz, edges sqrt(2) either side.
    const double centre = 1000.0 * std::pow(std::pow(10.0, 0.3), exponent);
    const double root2 = std::pow(2.0, 0.5);
    Band b{centre, centre / root2, centre * root2, {}};
    const int index = exponent + 5;
    if (index >= 0 && index < kOctaveBandCount) b.label = kOctaveLabels[index];
    else if (exponent == -6) b.label = "16";
    else if (exponent == 4) b.label = "16k";
    else b.label = std::to_string(static_cast<long>(std::lround(centre)));
    return b;
}

Band ThirdOctaveBand(int exponent)
{
    const int e = std::clamp(exponent, kFirstNamedThirdExponent, kLastNamedThirdExponent);
    const double centre = 1000.0 * std::pow(10.0, 0.1 * e);
    const double half = std::pow(10.0, 0.05);
    return {centre, centre / half, centre * half, kThirdLabels[e - kFirstNamedThirdExponent]};
}

Band ThirdBand(int index)
{
    return ThirdOctaveBand(std::clamp(index, 0, kThirdBandCount - 1) + kFirstThirdBandExponent);
}

std::string OctaveLabel(int index)
{
    return index >= 0 && index < kOctaveBandCount ? kOctaveLabels[index] : "?";
}

std::string ThirdLabel(int index)
{
    return index >= 0 && index < kThirdBandCount ? kThirdLabels[NamedThird(index)] : "?";
}

std::string OctaveLabelList()
{
    return Joined(kOctaveBandCount, OctaveLabel);
}

std::string ThirdLabelList()
{
    return Joined(kThirdBandCount, ThirdLabel);
}

std::optional<int> ParseOctaveIndex(std::string_view name)
{
    for (int i = 0; i < kOctaveBandCount; ++i)
        if (name == kOctaveLabels[i]) return i;
    static constexpr std::pair<const char*, int> aliases[] = {
        {"31", 0}, {"32", 0}, {"1000", 5}, {"2000", 6}, {"4000", 7}, {"8000", 8}, {"1K", 5}, {"2K", 6}, {"4K", 7}, {"8K", 8}};
    for (auto [alias, index] : aliases)
        if (name == alias) return index;
    return std::nullopt;
}

std::optional<int> ParseThirdIndex(std::string_view name)
{
    std::string lower(name);
    for (char& ch : lower)
        if (ch == 'K') ch = 'k';
    for (int i = 0; i < kThirdBandCount; ++i)
        if (lower == kThirdLabels[NamedThird(i)] || lower == kThirdHz[NamedThird(i)]) return i;
    return std::nullopt;
}

BandSelection BandSelection::FromFlags(const int (&flags)[kBandFlagCount])
{
    if (flags[kAllPassIndex] == 0) return AllPass();
    int first = 0, last = 0;
    for (int i = 0; i < kOctaveBandCount; ++i)
        if (flags[i] == 0) {
            first = i;
            break;
        }
    for (int i = kOctaveBandCount - 1; i >= 0; --i)
        if (flags[i] == 0) {
            last = i;
            break;
        }
    return Octaves(first, last);
}

void BandSelection::ToFlags(int (&flags)[kBandFlagCount], int on, int off) const
{
    for (int i = 0; i < kBandFlagCount; ++i) {
        const bool selected = third ? false : allPass ? i == kAllPassIndex : i >= first && i <= last;
        flags[i] = selected ? on : off;
    }
}

double BandSelection::LowHz() const
{
    if (allPass) return 20.0;
    return third ? ThirdBand(first).lowHz : OctaveBand(first - 5).lowHz;
}

double BandSelection::HighHz() const
{
    if (allPass) return 20000.0;
    return third ? ThirdBand(last).highHz : OctaveBand(last - 5).highHz;
}

double BandSelection::MidHz() const
{
    if (!allPass && first == last) return third ? ThirdBand(first).centreHz : OctaveBand(first - 5).centreHz;
    return std::sqrt(LowHz() * HighHz());
}

std::string BandSelection::Describe() const
{
    if (allPass) return "All Pass";
    auto label = third ? ThirdLabel : OctaveLabel;
    const std::string run = first == last ? label(first) : label(first) + "-" + label(last);
    return third ? "1/3 oct " + run : run;
}

std::optional<BandSelection> ParseOctaveRange(std::string_view text)
{
    const auto run = ParseRun(text, ParseOctaveIndex);
    if (!run) return std::nullopt;
    return BandSelection::Octaves(run->first, run->second);
}

std::optional<BandSelection> ParseThirdRange(std::string_view text)
{
    const auto run = ParseRun(text, ParseThirdIndex);
    if (!run) return std::nullopt;
    return BandSelection::Thirds(run->first, run->second);
}

std::string Selection::CacheName(int atLevelDb) const
{
    std::string name = std::string(SourceWord(source)) + "_";
    if (bands.allPass) {
        name += "AP";
    } else if (bands.third) {
        name += std::string("T") + kThirdHz[NamedThird(bands.first)];
        if (bands.last != bands.first) name += std::string("-") + kThirdHz[NamedThird(bands.last)];
    } else {
        name += "Band" + std::to_string(bands.first);
        if (bands.last != bands.first) name += std::to_string(bands.last);
    }
    if (atLevelDb != 0) name += "_" + std::to_string(atLevelDb) + "dB";
    return name + ".wav";
}

std::optional<Selection> ParseCacheName(std::string_view name)
{
    constexpr std::string_view ext = ".wav";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return std::nullopt;
    name.remove_suffix(ext.size());
    Selection c;
    const auto us = name.find('_');
    if (us == std::string_view::npos) return std::nullopt;
    const std::string_view source = name.substr(0, us);
    if (source == "Pink") c.source = Source::Pink;
    else if (source == "White") c.source = Source::White;
    else if (source == "Other") c.source = Source::Other;
    else return std::nullopt;
    std::string_view rest = name.substr(us + 1);

    std::string_view bandPart = rest;
    const auto us2 = rest.find('_');
    if (us2 != std::string_view::npos) {
        bandPart = rest.substr(0, us2);
        std::string_view level = rest.substr(us2 + 1);
        if (level.size() < 3 || level.substr(level.size() - 2) != "dB") return std::nullopt;
        // The level is written as a plain signed decimal: no "+", no leading zeros.
        if (!ParseInt(level.substr(0, level.size() - 2), c.levelDb) || c.levelDb == 0) return std::nullopt;
        if (std::to_string(c.levelDb) != level.substr(0, level.size() - 2)) return std::nullopt;
    }
    if (bandPart == "AP") {
        c.bands = BandSelection::AllPass();
        return c;
    }
    if (bandPart.substr(0, 1) == "T") {
        // Hz names only, the lower band first.
        bandPart.remove_prefix(1);
        const auto dash = bandPart.find('-');
        const std::string_view a = bandPart.substr(0, dash);
        const std::string_view b = dash == std::string_view::npos ? a : bandPart.substr(dash + 1);
        auto hzIndex = [](std::string_view hz) -> std::optional<int> {
            for (int i = 0; i < kThirdBandCount; ++i)
                if (hz == kThirdHz[NamedThird(i)]) return i;
            return std::nullopt;
        };
        const auto first = hzIndex(a), last = hzIndex(b);
        if (!first || !last || *last < *first || (dash != std::string_view::npos && *last == *first))
            return std::nullopt;
        c.bands = BandSelection::Thirds(*first, *last);
        return c;
    }
    if (bandPart.substr(0, 4) != "Band") return std::nullopt;
    bandPart.remove_prefix(4);
    auto digit = [](char ch) { return ch >= '0' && ch <= '8' ? ch - '0' : -1; };
    if (bandPart.size() == 1 && digit(bandPart[0]) >= 0) {
        c.bands = BandSelection::Octaves(digit(bandPart[0]), digit(bandPart[0]));
        return c;
    }
    if (bandPart.size() == 2 && digit(bandPart[0]) >= 0 && digit(bandPart[1]) > digit(bandPart[0])) {
        c.bands = BandSelection::Octaves(digit(bandPart[0]), digit(bandPart[1]));
        return c;
    }
    return std::nullopt;
}

} // namespace engine
