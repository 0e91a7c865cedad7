// tess-cli rt analyze REC.wav [REC2.wav ...] [--octaves A-B | --thirds A-B] [--offs S,S,...]
//                     [--channel N] [--json | --csv] [--png FILE] [--calibration DB[@REF]]
//
// One recording per microphone position; the analysis (reverb/) combines them. --offs gives the
// switch-off instants of every recording (the same schedule for each), otherwise they are found
// from the level. --calibration: the dBFS a calibrator of REF dB SPL (default 94) read at; with
// it, levels are in dB SPL.
#include "tools/cli/Cli.h"

#include "program/measure/Analysis.h"
#include "reverb/Reverb.h"
#include "program/engine/Selection.h"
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
    const int argc = static_cast<int>(args.size());
    char* const* argv = args.data();
    std::vector<std::string> files;
    reverb::Options options;
    std::vector<double> offs;
    int channel = 1;
    bool json = false, csv = false, bandsGiven = false;
    std::string png;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json" || arg == "--csv") {
            (arg == "--json" ? json : csv) = true;
            if (json && csv) {
                Say(L"tess-cli: --json と --csv は同時に指定できません");
                return kExitUsage;
            }
            continue;
        }
        if (arg.substr(0, 2) != "--") {
            files.emplace_back(arg);
            continue;
        }
        if (arg != "--octaves" && arg != "--thirds" && arg != "--offs" && arg != "--channel" && arg != "--png" &&
            arg != "--calibration") {
            Say(L"tess-cli: 不明なオプションです: %s", argv[i]);
            return kExitUsage;
        }
        if (i + 1 >= argc) {
            Say(L"tess-cli: %s に値がありません", argv[i]);
            return kExitUsage;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--octaves" || arg == "--thirds") {
            if (bandsGiven) {
                Say(L"tess-cli: --octaves と --thirds は同時に指定できません");
                return kExitUsage;
            }
            bandsGiven = true;
            const bool thirds = arg == "--thirds";
            const std::optional<engine::BandSelection> s = thirds ? engine::ParseThirdRange(value) : engine::ParseOctaveRange(value);
            // Band indices of the engine's grids: octaves from 31.5 Hz (exponent -5), thirds from
            // 25 Hz (exponent -16).
            options.fraction = thirds ? 3 : 1;
            const int shift = thirds ? -16 : -5;
            ok = s.has_value();
            if (ok) {
                options.first = s->first + shift;
                options.last = s->last + shift;
                ok = *options.first >= (thirds ? reverb::kThirdFirst : reverb::kOctaveFirst);
            }
            if (!ok) {
                Say(thirds ? L"tess-cli: --thirds は 50 から 10k までの範囲で指定してください (例: 100-5k)"
                           : L"tess-cli: --octaves は 63 から 8k までの範囲で指定してください (例: 125-4k)");
                return kExitUsage;
            }
        } else if (arg == "--offs") {
            ok = ParseOffs(value, offs);
        } else if (arg == "--channel") {
            double v = 0.0;
            ok = cli::ParseDouble(value, v) && v >= 1 && v <= 65535 && v == std::floor(v);
            channel = static_cast<int>(v);
        } else if (arg == "--png") {
            png = std::string(value);
            ok = !png.empty();
        } else {
            reverb::Calibration c;
            const auto at = value.find('@');
            ok = cli::ParseDouble(value.substr(0, at), c.dbfsAtReference) &&
                 (at == std::string_view::npos || cli::ParseDouble(value.substr(at + 1), c.referenceDbSpl));
            options.calibration = c;
        }
        if (!ok) {
            Say(L"tess-cli: %s の値が正しくありません: %s", argv[i - 1], argv[i]);
            return kExitUsage;
        }
    }
    if (files.empty()) {
        Say(L"tess-cli: rt analyze には録音ファイル (WAV) を一つ以上指定してください");
        return kExitUsage;
    }

    std::vector<reverb::Recording> recordings;
    for (const std::string& file : files) {
        reverb::LoadError error{};
        std::optional<reverb::Recording> r = reverb::LoadRecording(file, channel - 1, &error);
        if (!r) {
            Error("%s", sys::WideToUtf8(measure::LoadErrorText(error, file, channel, errno)).c_str());
            return kExitFailure;
        }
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

    if (json) {
        std::fputs(reverb::FormatJson(*result).c_str(), stdout);
    } else if (csv) {
        std::fputs(reverb::FormatCsv(*result).c_str(), stdout);
    } else {
        cli::PrintRtTable(*result);
    }
    if (!png.empty() && !cli::SaveRtPlots(*result, png, !json && !csv)) return kExitFailure;
    return 0;
}
