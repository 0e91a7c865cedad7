#include "program/engine/Selection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace engine {
namespace {

// The band of index i of a kind (a third-octave index clamped into its grid, as ThirdBand does).
Band IndexBand(bool third, int index)
{
    return third ? ThirdBand(index) : BandOf(OctaveAt(index));
}

// The band index a name gives in a grid of count bands; nullopt for any other name.
std::optional<int> IndexOfName(int fraction, std::string_view name, int count)
{
    const std::optional<bands::Band> band = bands::ParseName(fraction, name);
    if (!band) return std::nullopt;
    const int index = BandIndex(*band);
    if (index < 0 || index >= count) return std::nullopt;
    return index;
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

Band BandOf(bands::Band band)
{
    return {band.FilterCentreHz(), band.LowerCutoffHz(), band.UpperCutoffHz(), band.Label()};
}

Band OctaveBand(int exponent)
{
    return BandOf(bands::Band::Octave(exponent));
}

Band ThirdOctaveBand(int exponent)
{
    return BandOf(bands::Band::Third(std::clamp(exponent, kFirstNamedThirdExponent, kLastNamedThirdExponent)));
}

Band ThirdBand(int index)
{
    return BandOf(ThirdAt(std::clamp(index, 0, kThirdBandCount - 1)));
}

std::string OctaveLabel(int index)
{
    return index >= 0 && index < kOctaveBandCount ? OctaveAt(index).Label() : "?";
}

std::string ThirdLabel(int index)
{
    return index >= 0 && index < kThirdBandCount ? ThirdAt(index).Label() : "?";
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
    return IndexOfName(bands::kOctave, name, kOctaveBandCount);
}

std::optional<int> ParseThirdIndex(std::string_view name)
{
    return IndexOfName(bands::kThird, name, kThirdBandCount);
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
    return allPass ? 20.0 : IndexBand(third, first).lowHz;
}

double BandSelection::HighHz() const
{
    return allPass ? 20000.0 : IndexBand(third, last).highHz;
}

double BandSelection::MidHz() const
{
    if (!allPass && first == last) return IndexBand(third, first).centreHz;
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
        name += "T" + ThirdAt(bands.first).HzName();
        if (bands.last != bands.first) name += "-" + ThirdAt(bands.last).HzName();
    } else {
        name += "Band" + std::to_string(bands.first);
        if (bands.last != bands.first) name += std::to_string(bands.last);
    }
    if (gains) name += "_G" + gains->Key();
    if (atLevelDb != 0) name += "_" + std::to_string(atLevelDb) + "dB";
    return name + ".wav";
}

BandGains BandGains::Rounded(int fraction, int firstExponent, const std::vector<double>& gainsDb)
{
    BandGains g{fraction == 1 ? 1 : 3, firstExponent, {}};
    for (double db : gainsDb) {
        const double tenths = std::round(db * 10.0);
        g.gainsDb.push_back(tenths == 0.0 ? 0.0 : tenths / 10.0);
    }
    return g;
}

std::string BandGains::Key() const
{
    // FNV-1a, 64 bits, over the text of the gains in tenths: the same gains give the same key on
    // every machine, and a name of fixed length whatever the number of bands.
    std::string text = std::to_string(fraction) + ":" + std::to_string(firstExponent);
    for (double db : gainsDb) text += "," + std::to_string(static_cast<long long>(std::llround(db * 10.0)));
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

BandSelection BandGains::Bands() const
{
    const int count = static_cast<int>(gainsDb.size());
    const int last = firstExponent + std::max(count, 1) - 1;
    if (fraction == 1)
        return BandSelection::Octaves(firstExponent - kFirstOctaveExponent, last - kFirstOctaveExponent);
    return BandSelection::Thirds(firstExponent - kFirstThirdExponent, last - kFirstThirdExponent);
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
            const std::optional<int> index = ParseThirdIndex(hz);
            if (!index || ThirdAt(*index).HzName() != hz) return std::nullopt;
            return index;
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
