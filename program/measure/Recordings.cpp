#include "program/measure/Recordings.h"

#include "platform/sys/Sys.h"
#include "program/measure/Analysis.h"
#include "program/measure/BandRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace measure {

namespace {

constexpr const char* kSourceKey = "\"source_position\"";

} // namespace

std::optional<bands::Band> BandOfRecording(const std::filesystem::path& wav)
{
    const std::string stem = wav.stem().string();
    for (const auto& [prefix, fraction] : {std::pair{std::string("octave-"), 1}, std::pair{std::string("third-"), 3}}) {
        if (stem.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string label = stem.substr(prefix.size());
        const std::optional<bands::Band> band = bands::ParseName(fraction, label);
        // Only the table's own name: "1000" or "1.0k" are not a measurement's names.
        if (band && band->Label() == label) return band;
    }
    return std::nullopt;
}

std::filesystem::path RecordingIn(const std::filesystem::path& folder, bands::Band band)
{
    return folder / (FileStem(BandId(band)) + ".wav");
}

std::filesystem::path OffsFileBeside(const std::filesystem::path& wav)
{
    std::filesystem::path file = wav;
    file.replace_extension(".offs.txt");
    return file;
}

std::optional<std::vector<double>> ReadOffsBeside(const std::filesystem::path& wav)
{
    const std::filesystem::path file = OffsFileBeside(wav);
    std::string text;
    if (!sys::ReadSmallFile(file.string(), kResultsFileCap, text)) return std::nullopt;
    std::vector<double> offs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        char* end = nullptr;
        const double s = std::strtod(line.c_str(), &end);
        if (end != line.c_str() + line.size() || !std::isfinite(s) || !(s > 0.0) || (!offs.empty() && !(s > offs.back())))
            return std::nullopt;
        offs.push_back(s);
    }
    if (offs.empty()) return std::nullopt;
    return offs;
}

std::string OffsText(const std::vector<double>& offsSeconds)
{
    std::string text;
    char line[32];
    for (double s : offsSeconds) {
        std::snprintf(line, sizeof line, "%.6f\n", s);
        text += line;
    }
    return text;
}

std::optional<int> SourcePositionBeside(const std::filesystem::path& wav)
{
    std::string text;
    if (!sys::ReadSmallFile((wav.parent_path() / kResultsFileName).string(), kResultsFileCap, text)) return std::nullopt;
    const std::size_t key = text.find(kSourceKey);
    if (key == std::string::npos) return std::nullopt;
    std::size_t i = text.find_first_not_of(" \t\r\n", key + std::char_traits<char>::length(kSourceKey));
    if (i == std::string::npos || text[i] != ':') return std::nullopt;
    i = text.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string::npos) return std::nullopt;
    int n = 0, digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3; ++i, ++digits) n = n * 10 + (text[i] - '0');
    if (digits == 0 || n < 1 || n > kMaxSourcePositions) return std::nullopt;
    return n;
}

std::string ResultsJson(const reverb::Result& result, int sourcePosition)
{
    std::string json = reverb::FormatJson(result);
    // The analysis's object opens with "{\n"; the source goes first in it.
    json.insert(json.find('{') + 1, "\n  " + std::string(kSourceKey) + ": " + std::to_string(sourcePosition) + ",");
    return json;
}

std::optional<reverb::Grade> GradeOf(const reverb::Result& result, const std::vector<int>& sourceOfPosition)
{
    struct Count {
        std::map<int, int> perSource;   // combinations of each source
        int fewestDecays = 1 << 30;
    };
    std::map<std::pair<int, int>, Count> bands;
    for (std::size_t p = 0; p < result.positions.size(); ++p) {
        const int source = p < sourceOfPosition.size() && sourceOfPosition[p] > 0 ? sourceOfPosition[p] : 1;
        for (const reverb::BandResult& b : result.positions[p].bands) {
            if (b.decays <= 0) continue;
            Count& c = bands[{b.fraction, b.exponent}];
            ++c.perSource[source];
            c.fewestDecays = std::min(c.fewestDecays, b.decays);
        }
    }
    // ISO 3382-2:2008 table 1: {combinations, sources, microphones, decays} of each grade.
    struct Rule {
        reverb::Grade grade;
        int combinations, sources, microphones, decays;
    };
    static constexpr Rule kRules[] = {
        {reverb::Grade::Precision, 12, 2, 3, 3},
        {reverb::Grade::Engineering, 6, 2, 2, 2},
        {reverb::Grade::Survey, 2, 1, 1, 1},
    };
    std::optional<reverb::Grade> lowest;
    if (bands.empty()) return std::nullopt;
    for (const auto& [key, c] : bands) {
        int combinations = 0, microphones = 0;
        for (const auto& [source, n] : c.perSource) {
            combinations += n;
            microphones = std::max(microphones, n);
        }
        const int sources = static_cast<int>(c.perSource.size());
        std::optional<reverb::Grade> grade;
        for (const Rule& r : kRules) {
            if (combinations >= r.combinations && sources >= r.sources && microphones >= r.microphones &&
                c.fewestDecays >= r.decays) {
                grade = r.grade;
                break;
            }
        }
        if (!grade) return std::nullopt;
        if (!lowest || static_cast<int>(*grade) < static_cast<int>(*lowest)) lowest = grade;
    }
    return lowest;
}

std::optional<reverb::BandResult> AnalyzeRecording(const std::filesystem::path& wav, const std::vector<double>& offs,
                                                   const std::optional<reverb::Calibration>& calibration)
{
    const std::optional<bands::Band> band = BandOfRecording(wav);
    if (!band) return std::nullopt;
    const std::optional<reverb::Recording> recording = reverb::LoadRecording(wav.string(), 0);
    if (!recording) return std::nullopt;
    return AnalyzeBand(recording->samples, recording->sampleRate, offs, *band, calibration);
}

SavedPosition AnalyzePositionFolder(const std::filesystem::path& folder,
                                    const std::optional<reverb::Calibration>& calibration)
{
    SavedPosition saved;
    saved.position.name = folder.filename().string();
    std::vector<std::filesystem::path> wavs;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".wav" && BandOfRecording(it->path()) && it->is_regular_file(ec))
            wavs.push_back(it->path());
    for (const std::filesystem::path& wav : wavs) {
        const std::optional<std::vector<double>> offs = ReadOffsBeside(wav);
        if (!offs) continue;
        if (std::optional<reverb::BandResult> band = AnalyzeRecording(wav, *offs, calibration))
            saved.position.bands.push_back(std::move(*band));
        if (saved.position.offs.empty()) saved.position.offs = *offs;
    }
    std::sort(saved.position.bands.begin(), saved.position.bands.end(), [](const auto& a, const auto& b) {
        return a.fraction != b.fraction ? a.fraction < b.fraction : a.exponent < b.exponent;
    });
    if (!wavs.empty()) saved.source = SourcePositionBeside(wavs.front()).value_or(1);
    return saved;
}

std::vector<std::filesystem::path> PositionFoldersOf(const std::filesystem::path& setFolder)
{
    std::map<int, std::filesystem::path> byNumber;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(setFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "position-";
        if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 4 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos || !it->is_directory(ec))
            continue;
        byNumber[std::atoi(name.c_str() + prefix.size())] = it->path();
    }
    std::vector<std::filesystem::path> folders;
    for (auto& [n, path] : byNumber) folders.push_back(path);
    return folders;
}

} // namespace measure
