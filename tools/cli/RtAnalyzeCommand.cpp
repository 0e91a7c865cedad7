// tess-cli rt analyze REC.wav [REC2.wav ...] [--octaves A-B | --thirds A-B] [--offs S,S,...]
//                     [--channel N] [--json FILE|-] [--csv FILE|-] [--png FILE] [--calibration DB[@REF]]
//
// One recording per microphone position; the analysis (reverb/) combines them. --offs gives the
// switch-off instants of every recording (the same schedule for each), otherwise they are found
// from the level. --calibration: the dBFS a calibrator of REF dB SPL (default 94) read at; with
// it, levels are in dB SPL.
#include "tools/cli/Cli.h"

#include "program/measure/Analysis.h"
#include "reverb/Reverb.h"
#include "program/engine/Selection.h"
#include "tools/cli/Recordings.h"
#include "tools/cli/RtOutput.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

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
    offs.clear();
    while (true) {
        const auto comma = text.find(',');
        double v = 0.0;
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
    options.fraction = bands.fraction;
    options.first = bands.first;
    options.last = bands.last;

    std::vector<reverb::Recording> recordings;
    for (const std::string& file : files) {
        std::optional<reverb::Recording> r = cli::LoadRecordingOrSay(file, channel);
        if (!r) return kExitFailure;
        r->offs = offs;
        recordings.push_back(std::move(*r));
    }

    reverb::AnalysisFailure failure;
    const std::optional<reverb::Result> result = reverb::Analyze(recordings, options, &failure);
    if (!result) {
        const char* name = failure.position >= 0 ? files[static_cast<std::size_t>(failure.position)].c_str() : "";
        // Times beyond a recording are the fault of the option that gave them.
        if (failure.error == reverb::AnalysisError::BadOffs) {
            Say(L"tess-cli: --offs の時刻が録音 %s の長さを超えています", name);
            return kExitUsage;
        }
        const std::wstring text = measure::AnalysisErrorText(failure.error, name);
        if (!text.empty()) Error("%s", sys::WideToUtf8(text).c_str());
        return kExitFailure;
    }

    // Samples that are not numbers were taken as silence (flag dropout): where, so that the user
    // can look at the recording there.
    for (std::size_t p = 0; p < result->positions.size() && p < files.size(); ++p)
        for (const double at : result->positions[p].dropouts)
            Say(L"tess-cli: 録音 %s の %.3f 秒から数でないサンプルがあり、無音として扱いました", files[p].c_str(), at);

    if (!cli::WriteRtResult(*result, targets, png)) return kExitFailure;
    return 0;
}
