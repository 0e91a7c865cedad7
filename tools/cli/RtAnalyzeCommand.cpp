// tess-cli rt analyze REC.wav [REC2.wav ...] [--octaves A-B | --thirds A-B] [--offs S,S,...]
//                     [--channel N] [--json FILE|-] [--csv FILE|-] [--png FILE] [--calibration DB[@REF]]
//
// One recording per microphone position; the analysis (reverb/) combines them. --offs gives the
// switch-off instants of every recording (the same schedule for each), otherwise they are found
// from the level. --calibration: the dBFS a calibrator of REF dB SPL (default 94) read at; with
// it, levels are in dB SPL.
#include "tools/cli/Cli.h"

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
    std::vector<std::string> files;
    reverb::Options options;
    std::vector<double> offs;
    int channel = 1;
    bool bandsGiven = false;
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
        if (arg == "--octaves" || arg == "--thirds") {
            if (bandsGiven) cli::Refuse(L"tess-cli: --octaves と --thirds は同時に指定できません");
            bandsGiven = true;
            const bool thirds = arg == "--thirds";
            const std::string_view value = reader.Value();
            const std::optional<engine::BandSelection> s = thirds ? engine::ParseThirdRange(value) : engine::ParseOctaveRange(value);
            // Band indices of the engine's grids: octaves from 31.5 Hz (exponent -5), thirds from
            // 25 Hz (exponent -16).
            options.fraction = thirds ? 3 : 1;
            const int shift = thirds ? -16 : -5;
            bool ok = s.has_value();
            if (ok) {
                options.first = s->first + shift;
                options.last = s->last + shift;
                ok = *options.first >= (thirds ? reverb::kThirdFirst : reverb::kOctaveFirst);
            }
            if (!ok)
                cli::Refuse(thirds ? L"tess-cli: --thirds は 50 から 10k までの範囲で指定してください (例: 100-5k)"
                                   : L"tess-cli: --octaves は 63 から 8k までの範囲で指定してください (例: 125-4k)");
        } else if (arg == "--offs") {
            if (!ParseOffs(reader.Value(), offs)) reader.BadValue();
        } else if (arg == "--channel") {
            // The recording file's channel, counted from 1 as the file's own channels are.
            if (!cli::ParseInt(reader.Value(), channel) || channel < 1 || channel > 65535) reader.BadValue();
        } else if (arg == "--png") {
            png = std::string(reader.Value());
            if (png.empty()) reader.BadValue();
        } else if (arg == "--calibration") {
            reverb::Calibration c;
            const std::string_view value = reader.Value();
            const auto at = value.find('@');
            if (!cli::ParseDouble(value.substr(0, at), c.dbfsAtReference) ||
                (at != std::string_view::npos && !cli::ParseDouble(value.substr(at + 1), c.referenceDbSpl)))
                reader.BadValue();
            options.calibration = c;
        } else {
            reader.Unknown();
        }
    }
    if (files.empty()) cli::Refuse(L"tess-cli: rt analyze には録音ファイル (WAV) を一つ以上指定してください");

    std::vector<reverb::Recording> recordings;
    for (const std::string& file : files) {
        reverb::LoadError error{};
        std::optional<reverb::Recording> r = reverb::LoadRecording(file, channel - 1, &error);
        if (!r) {
            switch (error) {
            case reverb::LoadError::CannotOpen: Say(L"tess-cli: %s を開けません: %s", file.c_str(), std::strerror(errno)); break;
            case reverb::LoadError::NotWave: Say(L"tess-cli: %s は WAV ファイルではないか、壊れています", file.c_str()); break;
            case reverb::LoadError::Unsupported:
                Say(L"tess-cli: %s の形式には対応していません (PCM 8/16/24/32 ビットか浮動小数点 32/64 ビット)", file.c_str());
                break;
            case reverb::LoadError::NoSuchChannel: Say(L"tess-cli: %s にはチャンネル %d がありません", file.c_str(), channel); break;
            case reverb::LoadError::CannotRead: Say(L"tess-cli: %s のサンプルを読めません", file.c_str()); break;
            case reverb::LoadError::RateTooLow:
                Say(L"tess-cli: %s のサンプリング周波数が低すぎます (16000 Hz 以上が必要です)", file.c_str());
                break;
            }
            return kExitFailure;
        }
        r->offs = offs;
        recordings.push_back(std::move(*r));
    }

    reverb::AnalysisFailure failure;
    const std::optional<reverb::Result> result = reverb::Analyze(recordings, options, &failure);
    if (!result) {
        const char* name = failure.position >= 0 ? files[static_cast<std::size_t>(failure.position)].c_str() : "";
        switch (failure.error) {
        case reverb::AnalysisError::BandAboveNyquist:
            Say(L"tess-cli: %s のサンプリング周波数では選んだ帯域の上端まで分析できません", name);
            return kExitFailure;
        case reverb::AnalysisError::BadOffs:
            Say(L"tess-cli: --offs の時刻が録音 %s の長さを超えています", name);
            return kExitUsage;
        case reverb::AnalysisError::NoDecays:
            Say(L"tess-cli: %s に減衰が見つかりません (ON と OFF のレベル差が 20 dB 以上必要です)", name);
            return kExitFailure;
        case reverb::AnalysisError::RateTooLow:
        case reverb::AnalysisError::NoRecording:
        case reverb::AnalysisError::BadBands:
            break;   // refused above already
        }
        return kExitFailure;
    }

    if (!cli::WriteRtResult(*result, targets, png)) return kExitFailure;
    return 0;
}
