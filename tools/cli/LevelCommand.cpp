// tess-cli level: a sound level meter on an input (the band Leq over a run, with LAF and LAeq on
// the status line), and level analyze: the band levels of recordings (one per position). Both
// reach their band levels through level::Combine, the one recipe of level/.
#include "tools/cli/Cli.h"

#include "level/Level.h"
#include "level/Meter.h"
#include "program/engine/Main.h"
#include "program/measure/Calibration.h"
#include "sound/Recorder.h"
#include "tools/cli/Recordings.h"
#include "tools/common/LevelPlot.h"
#include "tools/common/Plot.h"

#include "platform/sys/Sys.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The longest live run: a day, far beyond a measurement and still a bounded number.
constexpr double kMostSeconds = 86400.0;
// How often the live run takes the input's samples and redraws its status line.
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kStatusEvery = std::chrono::milliseconds(200);

// What both forms write: the table (unless a result goes to standard output), JSON, CSV, and the
// picture. 0, or kExitFailure after saying which file cannot be written.
int WriteResult(const level::Result& result, const TextTargets& targets, const std::string& png, const std::string& title)
{
    if (!targets.ToStdout()) std::fputs(level::FormatTable(result).c_str(), stdout);
    std::fflush(stdout);
    const struct {
        const std::string& target;
        std::string text;
    } outputs[] = {{targets.json, level::FormatJson(result)}, {targets.csv, level::FormatCsv(result)}};
    for (const auto& o : outputs) {
        if (o.target.empty() || WriteTarget(o.target, o.text)) continue;
        Say(L"tess-cli: %s に書き込めません", o.target.c_str());
        return kExitFailure;
    }
    if (!png.empty()) {
        char name[] = "tess-cli";
        tools::ImageApplication app(name);
        if (!tools::SaveLevelPlot(result, title, png)) {
            Say(L"tess-cli: %s に書き込めません", png.c_str());
            return kExitFailure;
        }
    }
    return kExitOk;
}

// Says why the band levels could not be had; the exit status.
int SayLevelError(const level::Outcome& outcome)
{
    Error("%s", sys::WideToUtf8(level::ErrorText(*outcome.error, outcome.detail)).c_str());
    return outcome.error == level::Error::EmptySpan ? kExitUsage : kExitFailure;
}

void ReadPng(OptionReader& reader, std::string& png)
{
    png = std::string(reader.Value());
    if (png.empty()) reader.BadValue();
}

// The calibration the measurement of a recording's folder used, as its results.json (written by
// rt measure and the measurement window) keeps it; nullopt when there is none or it names none.
std::optional<reverb::Calibration> FolderCalibration(const std::string& recording)
{
    const fs::path file = fs::path(recording).parent_path() / "results.json";
    std::error_code ec;
    // A results file is a few kilobytes; anything far larger is not one of ours.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > (std::uintmax_t{1} << 24)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<reverb::Result> results = reverb::ParseJson(text);
    return results ? results->calibration : std::nullopt;
}

struct Shared {
    level::Options options;
    AnalysisBands bands;
    TextTargets targets;
    std::string png;
    bool calibrationGiven = false;

    Shared() { bands.fraction = 3; }
    // The options both forms take; false for any other.
    bool Read(OptionReader& reader)
    {
        if (targets.Read(reader)) return true;
        if (ReadAnalysisBands(reader, bands)) return true;
        if (reader.Is("--calibration")) {
            options.calibration = ReadCalibration(reader);
            calibrationGiven = true;
            return true;
        }
        if (reader.Is("--png")) {
            ReadPng(reader, png);
            return true;
        }
        return false;
    }
    void Finish()
    {
        options.fraction = bands.fraction;
        options.first = bands.first;
        options.last = bands.last;
    }
};

int RunLevelAnalyze(Args args)
{
    std::vector<std::string> files;
    Shared shared;
    level::Options& options = shared.options;
    int channel = 1;
    OptionReader reader(args);
    while (reader.Next()) {
        if (reader.IsOption() && shared.Read(reader)) continue;
        if (!reader.IsOption()) {
            files.emplace_back(reader.Word());
        } else if (reader.Is("--channel")) {
            // The recording file's channel, counted from 1 as the file's own channels are.
            if (!ParseInt(reader.Value(), channel) || channel < 1 || channel > 65535) reader.BadValue();
        } else if (reader.Is("--from") || reader.Is("--to")) {
            const bool from = reader.Is("--from");
            double s = 0;
            if (!ParseDouble(reader.Value(), s) || s < 0) reader.BadValue();
            (from ? options.fromSeconds : options.toSeconds) = s;
        } else {
            reader.Unknown();
        }
    }
    if (files.empty()) Refuse(L"tess-cli: level analyze には録音ファイル (WAV) を一つ以上指定してください");
    if (options.fromSeconds && options.toSeconds && !(*options.toSeconds > *options.fromSeconds))
        Refuse(L"tess-cli: --to は --from より後の時刻です");
    shared.Finish();

    if (!shared.calibrationGiven) {
        // The calibration the recordings were measured with: one for all of them, or none. Levels
        // of positions in different units, or of different calibrations, do not average.
        std::optional<reverb::Calibration> first = FolderCalibration(files.front());
        for (const std::string& file : files) {
            const std::optional<reverb::Calibration> c = FolderCalibration(file);
            if (c.has_value() != first.has_value() ||
                (c && (c->dbfsAtReference != first->dbfsAtReference || c->referenceDbSpl != first->referenceDbSpl)))
                Refuse(L"tess-cli: 録音ごとに results.json の校正が異なります。--calibration で指定してください");
        }
        if (first) {
            options.calibration = first;
            Say(L"tess-cli: results.json の校正を使います: %.2f dBFS = %.1f dB SPL", first->dbfsAtReference,
                first->referenceDbSpl);
        }
    }

    // Each file held open and read a piece at a time: no recording is copied into memory.
    std::vector<std::unique_ptr<reverb::WaveFileSource>> sources;
    std::vector<reverb::SourceRecording> recordings;
    for (const std::string& file : files) {
        sources.push_back(OpenRecordingOrSay(file, channel));
        if (!sources.back()) return kExitFailure;
        recordings.push_back(reverb::SourceRecording{sources.back().get(), {}, file});
    }
    const level::Outcome outcome = level::Analyze(recordings, options);
    if (!outcome.result) return SayLevelError(outcome);
    const std::string title = files.size() == 1 ? fs::path(files.front()).filename().string()
                                                : fs::path(files.front()).filename().string() + " ...";
    return WriteResult(*outcome.result, shared.targets, shared.png, title);
}

// "12.3" or "-" for a level not yet known.
std::string LevelText(double db)
{
    if (!std::isfinite(db)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

int RunLevelLive(Args args)
{
    Shared shared;
    std::string device;
    int channel = 0;
    std::optional<double> seconds;
    OptionReader reader(args);
    while (reader.Next()) {
        if (reader.IsOption() && shared.Read(reader)) continue;
        if (reader.Is("--input")) {
            device = std::string(reader.Value());
        } else if (reader.Is("--input-channel")) {
            channel = ParseInputChannel(reader);
        } else if (reader.Is("--seconds")) {
            double s = 0;
            if (!ParseDouble(reader.Value(), s) || s < 0.1 || s > kMostSeconds)
                Refuse(L"tess-cli: --seconds は 0.1 から 86400 秒です");
            seconds = s;
        } else {
            reader.Unknown();
        }
    }
    shared.Finish();
    level::Options& options = shared.options;
    if (!shared.calibrationGiven) {
        CMain main;
        main.PrepareFolders();
        options.calibration = measure::LoadCalibration(
            fs::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName, device);
    }
    const double offsetDb = options.calibration ? options.calibration->referenceDbSpl - options.calibration->dbfsAtReference : 0.0;
    const char* unit = options.calibration ? "dB SPL" : "dBFS";

    snd::Recorder recorder;
    snd::RecorderOptions ro;
    ro.device = device;
    ro.channel = channel;
    measure::InputLevel failure;
    if (!recorder.Open(ro, failure.detail)) {
        failure.end = measure::InputLevel::End::NoDevice;
        Error("%s", sys::WideToUtf8(measure::InputLevelText(failure)).c_str());
        return kExitFailure;
    }
    const double rate = recorder.SampleRate();
    if (seconds) Say(L"tess-cli: 入力のレベルを %.1f 秒間測っています (%s)", *seconds, unit);
    else Say(L"tess-cli: 入力のレベルを測っています (%s)。Ctrl+C で終わります", unit);

    std::vector<level::Span> spans;
    level::Span& span = spans.emplace_back(device.empty() ? "default input" : device, rate);
    level::Meter meter(rate, level::FrequencyWeighting::A, level::TimeWeighting::Fast);
    const std::size_t wanted = seconds ? static_cast<std::size_t>(std::llround(*seconds * rate)) : 0;
    std::size_t taken = 0;
    std::vector<float> block;
    auto lastStatus = std::chrono::steady_clock::now() - kStatusEvery;
    bool lost = false;
    while (!seconds || taken < wanted) {
        block.clear();
        recorder.Read(block);
        // The run ends at its length to the sample; what came after is not part of it.
        const std::size_t use = seconds ? std::min(block.size(), wanted - taken) : block.size();
        span.Add(block.data(), use);
        meter.Add(block.data(), use);
        taken += use;
        if (StopRequested().load()) break;
        if (recorder.Lost()) {
            lost = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastStatus >= kStatusEvery && Status().IsTerminal()) {
            lastStatus = now;
            const double done = static_cast<double>(taken) / rate;
            const std::string time = seconds ? Text(L"残り %.0f 秒", std::max(0.0, *seconds - done))
                                             : Text(L"%.0f 秒 (Ctrl+C で終了)", done);
            Status().Show("LAF " + LevelText(meter.LevelDb() + offsetDb) + "  LAeq " + LevelText(meter.LeqDb() + offsetDb) +
                          " " + unit + "  " + time);
        }
        std::this_thread::sleep_for(kPoll);
    }
    const std::uint64_t clipped = recorder.Clipped(), overrun = recorder.Overrun();
    recorder.Close();
    Status().Clear();

    // What was measured is reported whatever ended the run; the warnings say what it is worth.
    const auto endText = [](measure::InputLevel::End end) {
        measure::InputLevel level;
        level.end = end;
        return sys::WideToUtf8(measure::InputLevelText(level));
    };
    if (lost) Error("%s", endText(measure::InputLevel::End::Lost).c_str());
    if (clipped != 0) Error("%s", endText(measure::InputLevel::End::Clipped).c_str());
    if (overrun != 0) Say(L"tess-cli: 入力の %llu サンプルを取りこぼしました", static_cast<unsigned long long>(overrun));
    const level::Outcome outcome = level::Combine(spans, options);
    if (!outcome.result) {
        if (outcome.error == level::Error::EmptySpan) Say(L"tess-cli: 入力から音が届く前に終わりました");
        else SayLevelError(outcome);
        return StopExitStatus() ? StopExitStatus() : kExitFailure;
    }
    const int written = WriteResult(*outcome.result, shared.targets, shared.png, "level meter: " + span.Name());
    if (StopExitStatus()) return StopExitStatus();
    return lost ? kExitFailure : written;
}

constexpr Command kLevelLive = {
    "level", RunLevelLive,
    "[--input IN] [--input-channel N] [--seconds S] [--thirds A-B | --octaves A-B]\n"
    "      [--calibration DB[@REF]] [--json FILE|-] [--csv FILE|-] [--png FILE]\n"
    "  tess-cli level analyze REC.wav ... (--help)",
    L"入力のレベルを測ります: 端末には LAF (A 特性、時定数 F)、これまでの LAeq と残り時間を表示し、\n"
    L"終わると (--seconds の時間、または Ctrl+C) その間の帯域ごとの等価騒音レベル Leq と LAeq, LCeq, LZeq を\n"
    L"level analyze と同じ方法で求めて書きます。Ctrl+C で終えたときの終了状態は 130 です。\n"
    L"  --input IN         入力デバイス (tess-cli devices の名前; 既定: サーバーの既定の入力)\n"
    L"  --input-channel N  0: モノラルにまとめる (既定)、1 から 64: そのチャンネルだけ\n"
    L"  --seconds S        測る時間: 0.1 から 86400 秒 (既定: Ctrl+C まで)\n"
    L"  --thirds A-B       1/3 オクターブ帯域 50 から 10k のうち (既定 100-5k); --octaves A-B: オクターブ帯域\n"
    L"  --calibration DB[@REF]  REF dB SPL (既定 94) の校正器が DB dBFS だった (既定: 入力の保存された校正、\n"
    L"                     なければ dBFS。フルスケールの正弦波が 0 dBFS)\n"
    L"  --json FILE|-, --csv FILE|-  結果をファイルに、- なら標準出力に\n"
    L"  --png FILE         帯域レベルの棒グラフを PNG で\n"};

constexpr Command kLevelCommands[] = {
    {"analyze", RunLevelAnalyze,
     "REC.wav [REC2.wav ...] [--thirds A-B | --octaves A-B] [--channel N] [--from S] [--to S]\n"
     "      [--calibration DB[@REF]] [--json FILE|-] [--csv FILE|-] [--png FILE]",
     L"録音 (測定点ごとに一つ) の帯域ごとの等価騒音レベル Leq と LAeq, LCeq, LZeq を求めます。\n"
     L"測定点のレベルはエネルギー平均し、JSON には測定点ごとのレベルも書きます。\n"
     L"  --thirds A-B       1/3 オクターブ帯域 50 から 10k のうち (既定 100-5k); --octaves A-B: オクターブ帯域\n"
     L"  --channel N        録音ファイルのチャンネル: 1 から (既定 1)\n"
     L"  --from S, --to S   録音のこの範囲 (秒) だけ\n"
     L"  --calibration DB[@REF]  REF dB SPL (既定 94) の校正器が DB dBFS だった: レベルは dB SPL に\n"
     L"                     (既定: 録音のフォルダーの results.json にある測定時の校正、なければ dBFS)\n"
     L"  --json FILE|-, --csv FILE|-  結果をファイルに、- なら標準出力に\n"
     L"  --png FILE         帯域レベルの棒グラフを PNG で\n"},
};

} // namespace

int RunLevel(Args args)
{
    // "level analyze ..." is the recordings' form; every other word is the live meter's.
    if (!args.empty() && std::string_view(args[0]) == "analyze")
        return Dispatch(kLevelCommands, "tess-cli level", nullptr, args);
    return RunCommand(kLevelLive, "tess-cli", args);
}

} // namespace cli
