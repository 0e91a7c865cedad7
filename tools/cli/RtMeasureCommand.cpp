// `tess-cli rt measure`: the reverberation time of a room, band by band, with the program's own
// band noise (the engine's road: octaves as the window makes them, third octaves as `generate
// --third` makes them) played on one device and recorded on another of the same sound server.
#include "tools/cli/Cli.h"
#include "tools/cli/MeasureNoise.h"
#include "tools/cli/RtOutput.h"

#include "bands/Bands.h"
#include "program/engine/Generation.h"
#include "program/engine/Limits.h"
#include "program/engine/Main.h"
#include "program/engine/Road.h"
#include "program/engine/Selection.h"
#include "program/measure/Calibration.h"
#include "program/measure/Measurement.h"
#include "program/measure/Recordings.h"
#include "reverb/Reverb.h"
#include "sound/MeasureDevices.h"
#include "sound/OutputDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The lowest bands measured are the analysis's lowest, 63 Hz and 50 Hz, as band indices of the
// engine's grids.
constexpr int kLowestOctaveIndex = engine::BandIndex(bands::Band::Octave(reverb::kOctaveFirst));
constexpr int kLowestThirdIndex = engine::BandIndex(bands::Band::Third(reverb::kThirdFirst));

struct Options {
    engine::BandSelection bands = engine::BandSelection::Octaves(2, 7); // 125 Hz .. 4 kHz
    int levelDb = 0;
    measure::Settings settings;
    TextTargets targets;
    std::string png;
};

// Parses the options after "rt measure". Throws UsageError and HelpRequested (OptionReader).
void Parse(Args args, Options& o)
{
    CMain defaults;
    o.levelDb = defaults.m_nLevelDb;
    bool bandsGiven = false;
    OptionReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.Word();
        const bool bandOption = arg == "--band" || arg == "--third" || arg == "--octaves" || arg == "--thirds";
        if (bandOption && bandsGiven) Refuse(L"tess-cli: --band, --third, --octaves, --thirds のどれか一つを指定してください");
        if (arg == "--band") {
            const auto index = engine::ParseOctaveIndex(reader.Value());
            if (!index || *index < kLowestOctaveIndex) Refuse(L"tess-cli: --band は 63 125 250 500 1k 2k 4k 8k のどれかです");
            o.bands = engine::BandSelection::Octaves(*index, *index);
        } else if (arg == "--third") {
            const auto index = engine::ParseThirdIndex(reader.Value());
            if (!index || *index < kLowestThirdIndex) Refuse(L"tess-cli: --third は 50 Hz から 10k までの 1/3 オクターブ帯域です");
            o.bands = engine::BandSelection::Thirds(*index, *index);
        } else if (arg == "--octaves") {
            const auto range = engine::ParseOctaveRange(reader.Value());
            if (!range || range->first < kLowestOctaveIndex)
                Refuse(L"tess-cli: --octaves は 63 から 8k までの範囲で指定してください (例: 125-4k)");
            o.bands = *range;
        } else if (arg == "--thirds") {
            const auto range = engine::ParseThirdRange(reader.Value());
            if (!range || range->first < kLowestThirdIndex)
                Refuse(L"tess-cli: --thirds は 50 から 10k までの範囲で指定してください (例: 100-5k)");
            o.bands = *range;
        } else if (arg == "--level") {
            int db = 1;
            if (!ParseInt(reader.Value(), db) || !engine::IsOfferedLevel(db)) Refuse(L"tess-cli: --level は 0, -2, -4, ... -60 です");
            o.levelDb = db;
        } else if (arg == "--decays") {
            int n = 0;
            if (!ParseInt(reader.Value(), n) || n < 1 || n > 100) Refuse(L"tess-cli: --decays は 1 から 100 です");
            o.settings.decays = n;
        } else if (arg == "--on" || arg == "--off") {
            double s = 0;
            if (!ParseDouble(reader.Value(), s) || s < 0.5 || s > 60) Refuse(L"tess-cli: --on と --off は 0.5 から 60 秒です");
            (arg == "--on" ? o.settings.onSeconds : o.settings.offSeconds) = s;
        } else if (arg == "--device") {
            o.settings.outputDevice = std::string(reader.Value());
        } else if (arg == "--output-channel") {
            const auto channels = snd::ChannelFromWord(reader.Value());
            if (!channels) Refuse(L"tess-cli: %s は left, right, both のどれかです", "--output-channel");
            o.settings.outputChannels = *channels;
        } else if (arg == "--input") {
            o.settings.inputDevice = std::string(reader.Value());
        } else if (arg == "--input-channel" || arg == "--channel") {
            // --channel: the old spelling, kept for scripts.
            o.settings.inputChannel = ParseInputChannel(reader);
        } else if (arg == "--source-position") {
            // The loudspeaker's position: the grade counts source positions as well.
            int n = 0;
            if (!ParseInt(reader.Value(), n) || n < 1 || n > measure::kMaxSourcePositions)
                Refuse(L"tess-cli: --source-position は 1 から %d です", measure::kMaxSourcePositions);
            o.settings.sourcePosition = n;
        } else if (arg == "--out") {
            o.settings.outFolder = std::string(reader.Value());
        } else if (o.targets.Read(reader)) {
            // --json FILE|-, --csv FILE|-: as rt analyze takes them
        } else if (arg == "--png") {
            o.png = std::string(reader.Value());
            if (o.png.empty() || o.png == "-") Refuse(L"tess-cli: --png にはファイル名を指定してください");
        } else {
            reader.Unknown();
        }
        bandsGiven = bandsGiven || bandOption;
    }
    if (o.settings.onSeconds.has_value() != o.settings.offSeconds.has_value())
        Refuse(L"tess-cli: --on と --off は両方指定してください");
}

} // namespace

int RunRtMeasure(Args args)
{
    Options o;
    // The measurement window's device choices stand where no option is given.
    const snd::MeasureDevices kept = KeptMeasureDevices();
    o.settings.outputDevice = kept.outputDevice;
    o.settings.outputChannels = kept.outputChannels;
    o.settings.inputDevice = kept.inputDevice;
    o.settings.inputChannel = kept.inputChannel;
    Parse(args, o);
    const auto bands = MeasureBands(o.bands);
    for (const auto& [selection, id] : bands) o.settings.bands.push_back(id);
    // A measurement is never replaced by another, nor mixed with it; the results and pictures
    // asked for never replace a recording of the run, nor each other.
    if (!o.settings.outFolder.empty()) {
        if (measure::HoldsMeasurement(o.settings.outFolder))
            Refuse(L"tess-cli: --out のフォルダ %s には測定がすでにあります。別のフォルダを指定してください",
                   o.settings.outFolder.string().c_str());
        RefuseOutputsOverFiles(o.targets, o.png, 1, measure::FilesOfRun(o.settings));
    } else {
        RefuseOutputsOverFiles(o.targets, o.png, 1, {});
    }
    CMain main;
    main.PrepareFolders();
    if (!main.CheckSourceFiles()) return kExitFailure;
    // The folder of this run alone: "rt-<date>-<time>" in the working folder, "-2" ... after it
    // when a run of the same second has that name.
    if (o.settings.outFolder.empty()) {
        const std::optional<fs::path> fresh = measure::CreateSessionFolder(".", "rt-");
        if (!fresh) {
            Error("%s", Text(L"録音用のフォルダを作成できません: %s", std::strerror(errno)).c_str());
            return kExitFailure;
        }
        o.settings.outFolder = fresh->lexically_normal();
    }
    o.settings.calibration = measure::LoadCalibration(
        fs::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName, o.settings.inputDevice);
    o.settings.program = kTool;
    o.settings.levelDb = o.levelDb;

    measure::Measurement run(o.settings);
    const measure::Report report = RunMeasurement(run, main, bands, o.levelDb);

    bool allMeasured = true;
    for (const measure::BandOutcome& b : report.bands) {
        const std::wstring text = measure::OutcomeText(b);
        if (!text.empty()) {
            Error("%s", sys::WideToUtf8(text).c_str());
            allMeasured = false;
        }
    }
    if (report.end != measure::RunEnd::Done) {
        Error("%s", sys::WideToUtf8(measure::RunEndText(report)).c_str());
        if (!report.detail.empty()) Error("%s", report.detail.c_str());
    }
    if (!WriteRtResult(report.result, o.targets, o.png)) return kExitFailure;
    // A recording or results.json that could not be written (a full disk) fails the run,
    // whatever else ended it.
    if (report.end == measure::RunEnd::NotSaved) return kExitFailure;
    Say(L"tess-cli: 録音と結果: %s", o.settings.outFolder.string().c_str());
    if (report.end == measure::RunEnd::Stopped || StopRequested().load())
        return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
    return report.end == measure::RunEnd::Done && allMeasured ? kExitOk : kExitFailure;
}

} // namespace cli
