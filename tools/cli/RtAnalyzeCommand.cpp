// tess-cli rt analyze REC.wav [REC2.wav ...] [--octaves A-B | --thirds A-B] [--offs S,S,...]
//                     [--channel N] [--json FILE|-] [--csv FILE|-] [--png FILE] [--calibration DB[@REF]]
//
// One recording per microphone position, each given once; the analysis (reverb/) combines them.
// A measurement's recording ("octave-1k.wav") is analysed for its own band only, with the
// switch-offs saved beside it and the source position of its folder's results.json; a recording
// of no known band, given alone, for every band. --offs gives the switch-off instants of a single
// recording, otherwise they are read beside it or found from the level. --calibration: the dBFS a calibrator of REF dB SPL (default 94) read at; with
// it, levels are in dB SPL.
#include "tools/cli/Cli.h"

#include "bands/Bands.h"
#include "program/measure/Analysis.h"
#include "program/measure/Recordings.h"
#include "program/measure/Record.h"
#include "reverb/Reverb.h"
#include "program/engine/Selection.h"
#include "tools/cli/Recordings.h"
#include "tools/cli/RtOutput.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cli::kExitFailure;
using cli::kExitUsage;

using cli::Say;

// "1.5,6,10.5" -> seconds, ascending, positive.
bool ParseOffs(std::string_view text, std::vector<double>& offs)
{
    // Each turn takes the text up to the next comma; at the last item find gives npos and substr
    // takes the rest. From "1.5,6,10.5" come 1.5, then 6 and 10.5, each above the one before;
    // "6,6" is refused. After a refusal offs still holds the items read so far.
    offs.clear();
    while (true) {
        const auto comma = text.find(',');
        double v = 0.0;
        // Written as !(v > x) so that a NaN, which compares false, is refused too.
        if (!cli::ParseDouble(text.substr(0, comma), v) || !(v > 0.0) || (!offs.empty() && !(v > offs.back()))) return false;
        offs.push_back(v);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

int cli::RunRtAnalyze(cli::Args args)
{
    std::vector<std::string> files;
    reverb::Options options;
    std::vector<double> offs;
    int channel = 1;
    cli::AnalysisBands bands;
    cli::TextTargets targets;
    std::string png;
    cli::OptionReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.Word();
        // A bare --json or --csv, the last word or before another option, keeps meaning standard
        // output, as it did before they took a file.
        if (targets.Read(reader, true)) continue;
        if (!reader.IsOption()) {
            files.emplace_back(arg);
            continue;
        }
        if (cli::ReadAnalysisBands(reader, bands)) {
            // the analysis bands
        } else if (arg == "--offs") {
            if (!ParseOffs(reader.Value(), offs)) reader.BadValue();
        } else if (arg == "--channel") {
            // The recording file's channel, counted from 1 as the file's own channels are.
            if (!cli::ParseInt(reader.Value(), channel) || channel < 1 || channel > 65535) reader.BadValue();
        } else if (arg == "--png") {
            png = std::string(reader.Value());
            if (png.empty()) reader.BadValue();
        } else if (arg == "--calibration") {
            options.calibration = cli::ReadCalibration(reader);
        } else {
            reader.Unknown();
        }
    }
    if (files.empty()) cli::Refuse(L"tess-cli: rt analyze には録音ファイル (WAV) を一つ以上指定してください");
    // One file is one microphone position: the same recording twice would count one position
    // twice and shrink the standard deviations as if it were two.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code ec;
            if (files[i] == files[j] || std::filesystem::equivalent(files[i], files[j], ec))
                cli::Refuse(L"tess-cli: %s が二度指定されています。一つの録音は一つの測定点として一度だけ指定してください",
                            files[i].c_str());
        }
    // Every recording has switch-offs of its own; one list cannot hold for several.
    if (!offs.empty() && files.size() > 1)
        cli::Refuse(L"tess-cli: --offs は録音が一つのときだけ指定できます (測定の録音の時刻は録音ごとの .offs.txt から読みます)");
    // No output replaces a recording it reads, nor another output.
    cli::RefuseOutputsOverFiles(targets, png, files.size(), std::vector<std::filesystem::path>(files.begin(), files.end()));
    options.fraction = bands.fraction;
    options.first = bands.first;
    options.last = bands.last;

    // Each band is analysed from its own recordings only: a measurement names them by band
    // (measure::BandOfRecording). A recording of no known band is analysed for every band, and
    // only when it is the only one: in a set it would lend its decays to bands never played.
    std::vector<std::optional<bands::Band>> bandOf;
    for (const std::string& file : files) {
        bandOf.push_back(measure::BandOfRecording(file));
        if (!bandOf.back() && files.size() > 1)
            cli::Refuse(L"tess-cli: %s の帯域が分かりません (測定の録音の名前 octave-1k.wav, third-1.25k.wav ではありません)。"
                        L"帯域の分からない録音は一つだけのときに全帯域で分析します",
                        file.c_str());
    }

    const std::string started = measure::LocalTimeText(std::time(nullptr));
    std::vector<reverb::PositionResult> positions;
    std::vector<int> sources;
    std::vector<std::filesystem::path> folderOf;   // each position's measurement folder (empty: a lone recording)
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        reverb::Options one = options;
        if (const std::optional<bands::Band> band = bandOf[i]) {
            if (bands.given && (band->fraction != bands.fraction || band->exponent < *bands.first || band->exponent > *bands.last)) {
                Say(L"tess-cli: %s は選んだ帯域の外の録音なので分析しません", file.c_str());
                continue;
            }
            one.fraction = band->fraction;
            one.first = one.last = band->exponent;
        }
        // Read from the file a stretch at a time: an hour's session costs no copy of it in memory.
        const std::unique_ptr<reverb::WaveFileSource> source = cli::OpenRecordingOrSay(file, channel);
        if (!source) return kExitFailure;
        std::vector<reverb::SourceRecording> r(1);
        r[0].source = source.get();
        r[0].name = file;
        r[0].offs = !offs.empty() ? offs : measure::ReadOffsBeside(file).value_or(std::vector<double>{});
        reverb::AnalysisFailure failure;
        std::optional<reverb::Result> result = reverb::Analyze(r, one, &failure);
        if (!result) {
            // Times beyond a recording are the fault of the option that gave them.
            if (failure.error == reverb::AnalysisError::BadOffs && !offs.empty()) {
                Say(L"tess-cli: --offs の時刻が録音 %s の長さを超えています", file.c_str());
                return kExitUsage;
            }
            const std::wstring text = measure::AnalysisErrorText(failure.error, file);
            if (!text.empty()) Error("%s", sys::WideToUtf8(text).c_str());
            return kExitFailure;
        }
        // Samples that are not numbers were taken as silence (flag dropout): where, so that the
        // user can look at the recording there.
        reverb::PositionResult& analysed = result->positions.front();
        for (const double at : analysed.dropouts)
            Say(L"tess-cli: 録音 %s の %.3f 秒から数でないサンプルがあり、無音として扱いました", file.c_str(), at);
        // A measurement's folder is one microphone position: its bands' recordings join there.
        const std::filesystem::path folder = std::filesystem::absolute(file).lexically_normal().parent_path();
        const auto same = bandOf[i] ? std::find(folderOf.begin(), folderOf.end(), folder) : folderOf.end();
        if (same == folderOf.end()) {
            positions.push_back(std::move(analysed));
            sources.push_back(measure::SourcePositionBeside(file).value_or(1));
            folderOf.push_back(bandOf[i] ? folder : std::filesystem::path());
        } else {
            reverb::PositionResult& position = positions[static_cast<std::size_t>(same - folderOf.begin())];
            // Named by its folder now; the switch-offs were each recording's own.
            position.name = folder.string();
            position.offs.clear();
            for (reverb::BandResult& b : analysed.bands) position.bands.push_back(std::move(b));
        }
    }
    for (reverb::PositionResult& position : positions)
        std::sort(position.bands.begin(), position.bands.end(), [](const reverb::BandResult& a, const reverb::BandResult& b) {
            return a.centreHz < b.centreHz;
        });
    if (positions.empty()) cli::Refuse(L"tess-cli: 選んだ帯域の録音がありません");
    std::optional<reverb::Result> result = reverb::CombinePositions(std::move(positions), options.calibration.has_value());
    result->grade = measure::GradeOf(*result, sources);
    result->calibration = options.calibration;

    // An analysis has no devices, level or ON/OFF of its own: the recordings' names say what it read.
    reverb::SetUp setUp;
    setUp.dateTime = started;
    setUp.program = cli::kTool;
    setUp.version = measure::ProgramVersion();
    result->setUp = setUp;
    if (!cli::WriteRtResult(*result, targets, png)) return kExitFailure;
    return 0;
}
