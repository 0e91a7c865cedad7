// tess-cli level analyze: the band levels of recordings (one per position), through the analysis's
// band filters, with LAeq, LCeq and LZeq.
#include "tools/cli/Cli.h"

#include "level/Level.h"
#include "tools/cli/Recordings.h"

#include "platform/sys/Sys.h"

#include <string>
#include <vector>

namespace cli {

namespace {

int RunLevelAnalyze(Args args)
{
    std::vector<std::string> files;
    level::Options options;
    AnalysisBands bands;
    bands.fraction = 3;
    int channel = 1;
    TextTargets targets;
    OptionReader reader(args);
    while (reader.Next()) {
        if (targets.Read(reader)) continue;
        if (!reader.IsOption()) {
            files.emplace_back(reader.Word());
            continue;
        }
        if (ReadAnalysisBands(reader, bands)) {
            // the bands
        } else if (reader.Is("--channel")) {
            // The recording file's channel, counted from 1 as the file's own channels are.
            if (!ParseInt(reader.Value(), channel) || channel < 1 || channel > 65535) reader.BadValue();
        } else if (reader.Is("--from") || reader.Is("--to")) {
            const bool from = reader.Is("--from");
            double s = 0;
            if (!ParseDouble(reader.Value(), s) || s < 0) reader.BadValue();
            (from ? options.fromSeconds : options.toSeconds) = s;
        } else if (reader.Is("--calibration")) {
            options.calibration = ReadCalibration(reader);
        } else {
            reader.Unknown();
        }
    }
    if (files.empty()) Refuse(L"tess-cli: level analyze には録音ファイル (WAV) を一つ以上指定してください");
    if (options.fromSeconds && options.toSeconds && !(*options.toSeconds > *options.fromSeconds))
        Refuse(L"tess-cli: --to は --from より後の時刻です");
    options.fraction = bands.fraction;
    options.first = bands.first;
    options.last = bands.last;

    std::vector<reverb::Recording> recordings;
    for (const std::string& file : files) {
        std::optional<reverb::Recording> r = LoadRecordingOrSay(file, channel);
        if (!r) return kExitFailure;
        r->name = file;
        recordings.push_back(std::move(*r));
    }
    const level::Outcome outcome = level::Analyze(recordings, options);
    if (!outcome.result) {
        std::fputs((std::string(kTool) + ": " + sys::WideToUtf8(level::ErrorText(*outcome.error, outcome.detail)) + "\n").c_str(),
                   stderr);
        return outcome.error == level::Error::EmptySpan ? kExitUsage : kExitFailure;
    }
    const level::Result& result = *outcome.result;
    if (!targets.ToStdout()) std::fputs(level::FormatTable(result).c_str(), stdout);
    const struct {
        const std::string& target;
        std::string text;
    } outputs[] = {{targets.json, level::FormatJson(result)}, {targets.csv, level::FormatCsv(result)}};
    for (const auto& o : outputs) {
        if (o.target.empty() || WriteTarget(o.target, o.text)) continue;
        Say(L"tess-cli: %s に書き込めません", o.target.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

constexpr Command kLevelCommands[] = {
    {"analyze", RunLevelAnalyze,
     "REC.wav [REC2.wav ...] [--thirds A-B | --octaves A-B] [--channel N] [--from S] [--to S]\n"
     "      [--calibration DB[@REF]] [--json FILE|-] [--csv FILE|-]",
     L"録音 (測定点ごとに一つ) の帯域ごとの等価騒音レベル Leq と LAeq, LCeq, LZeq を求めます。\n"
     L"測定点のレベルはエネルギー平均し、JSON には測定点ごとのレベルも書きます。\n"
     L"  --thirds A-B       1/3 オクターブ帯域 50 から 10k のうち (既定 100-5k); --octaves A-B: オクターブ帯域\n"
     L"  --channel N        録音ファイルのチャンネル: 1 から (既定 1)\n"
     L"  --from S, --to S   録音のこの範囲 (秒) だけ\n"
     L"  --calibration DB[@REF]  REF dB SPL (既定 94) の校正器が DB dBFS だった: レベルは dB SPL に\n"
     L"  --json FILE|-, --csv FILE|-  結果をファイルに、- なら標準出力に\n"},
};

} // namespace

int RunLevel(Args args)
{
    return Dispatch(kLevelCommands, "tess-cli level", nullptr, args);
}

} // namespace cli
