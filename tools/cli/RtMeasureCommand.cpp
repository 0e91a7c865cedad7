// `tess-cli rt measure`: the reverberation time of a room, band by band, with the program's own
// band noise (the engine's road: octaves as the window makes them, third octaves as `generate
// --third` makes them) played on one device and recorded on another of the same sound server.
#include "tools/cli/Cli.h"
#include "tools/cli/RtOutput.h"

#include "program/engine/Generation.h"
#include "program/engine/Limits.h"
#include "program/engine/Main.h"
#include "program/engine/Road.h"
#include "program/engine/Selection.h"
#include "program/measure/Calibration.h"
#include "program/measure/Measurement.h"
#include "reverb/Reverb.h"
#include "sound/MeasureDevices.h"
#include "sound/OutputDevice.h"
#include "platform/sys/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

namespace {

namespace fs = std::filesystem;

// Band indices of the engine's grids: octaves from 31.5 Hz (exponent -5), thirds from 25 Hz
// (exponent -16). The lowest bands measured are the analysis's lowest: 63 Hz and 50 Hz.
constexpr int kOctaveIndexShift = -5;
constexpr int kThirdIndexShift = -16;
constexpr int kLowestOctaveIndex = reverb::kOctaveFirst - kOctaveIndexShift;
constexpr int kLowestThirdIndex = reverb::kThirdFirst - kThirdIndexShift;

struct Options {
    engine::BandSelection bands = engine::BandSelection::Octaves(2, 7); // 125 Hz .. 4 kHz
    int levelDb = 0;
    measure::Settings settings;
    std::string json, csv, png;
    std::string badArgument; // the argument a "needs" or "unknown" error names
};

// Parses the options after "rt measure"; an error text, empty on success.
std::string Parse(Args args, Options& o)
{
    CMain defaults;
    o.levelDb = defaults.m_nLevelDb;
    bool bandsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        o.badArgument = std::string(arg);
        if (i + 1 >= args.size()) return "needs";
        const std::string_view value = args[++i];
        const bool bandOption = arg == "--band" || arg == "--third" || arg == "--octaves" || arg == "--thirds";
        if (bandOption && bandsGiven) return "one";
        if (arg == "--band") {
            const auto index = engine::ParseOctaveIndex(value);
            if (!index || *index < kLowestOctaveIndex) return "band";
            o.bands = engine::BandSelection::Octaves(*index, *index);
        } else if (arg == "--third") {
            const auto index = engine::ParseThirdIndex(value);
            if (!index || *index < kLowestThirdIndex) return "third";
            o.bands = engine::BandSelection::Thirds(*index, *index);
        } else if (arg == "--octaves") {
            const auto range = engine::ParseOctaveRange(value);
            if (!range || range->first < kLowestOctaveIndex) return "octaves";
            o.bands = *range;
        } else if (arg == "--thirds") {
            const auto range = engine::ParseThirdRange(value);
            if (!range || range->first < kLowestThirdIndex) return "thirds";
            o.bands = *range;
        } else if (arg == "--level") {
            int db = 1;
            if (!ParseInt(value, db) || !engine::IsOfferedLevel(db)) return "level";
            o.levelDb = db;
        } else if (arg == "--decays") {
            double n = 0;
            if (!ParseDouble(value, n) || n < 1 || n > 100 || n != std::floor(n)) return "decays";
            o.settings.decays = static_cast<int>(n);
        } else if (arg == "--on" || arg == "--off") {
            double s = 0;
            if (!ParseDouble(value, s) || s < 0.5 || s > 60) return "onoff";
            (arg == "--on" ? o.settings.onSeconds : o.settings.offSeconds) = s;
        } else if (arg == "--device") {
            o.settings.outputDevice = std::string(value);
        } else if (arg == "--output-channel") {
            const auto channels = snd::ChannelFromWord(value);
            if (!channels) return "output-channel";
            o.settings.outputChannels = *channels;
        } else if (arg == "--input") {
            o.settings.inputDevice = std::string(value);
        } else if (arg == "--channel") {
            double c = 0;
            if (!ParseDouble(value, c) || c < 0 || c > 64 || c != std::floor(c)) return "channel";
            o.settings.inputChannel = static_cast<int>(c);
        } else if (arg == "--out") {
            o.settings.outFolder = std::string(value);
        } else if (arg == "--json") {
            o.json = std::string(value);
        } else if (arg == "--csv") {
            o.csv = std::string(value);
        } else if (arg == "--png") {
            o.png = std::string(value);
            if (o.png.empty() || o.png == "-") return "png";
        } else {
            return "unknown";
        }
        bandsGiven = bandsGiven || bandOption;
    }
    if (o.settings.onSeconds.has_value() != o.settings.offSeconds.has_value()) return "both";
    return {};
}

void SayParseError(const std::string& what, const std::string& argument)
{
    if (what == "needs") Say(L"tess-cli: %s に値がありません", argument.c_str());
    else if (what == "one") Say(L"tess-cli: --band, --third, --octaves, --thirds のどれか一つを指定してください");
    else if (what == "band") Say(L"tess-cli: --band は 63 125 250 500 1k 2k 4k 8k のどれかです");
    else if (what == "third") Say(L"tess-cli: --third は 50 Hz から 10k までの 1/3 オクターブ帯域です");
    else if (what == "octaves") Say(L"tess-cli: --octaves は 63 から 8k までの範囲で指定してください (例: 125-4k)");
    else if (what == "thirds") Say(L"tess-cli: --thirds は 50 から 10k までの範囲で指定してください (例: 100-5k)");
    else if (what == "level") Say(L"tess-cli: --level は 0, -2, -4, ... -60 です");
    else if (what == "decays") Say(L"tess-cli: --decays は 1 から 100 です");
    else if (what == "onoff") Say(L"tess-cli: --on と --off は 0.5 から 60 秒です");
    else if (what == "channel") Say(L"tess-cli: --channel は 0 (モノラル) から 64 です");
    else if (what == "output-channel") Say(L"tess-cli: --output-channel は left, right, both のどれかです");
    else if (what == "png") Say(L"tess-cli: --png にはファイル名を指定してください");
    else if (what == "both") Say(L"tess-cli: --on と --off は両方指定してください");
    else Say(L"tess-cli: 不明なオプションです: %s", argument.c_str());
}

// The bands of a selection, one by one: the engine's selection of the band and the measurement's
// name of it.
std::vector<std::pair<engine::BandSelection, measure::BandId>> BandsOf(const engine::BandSelection& s)
{
    std::vector<std::pair<engine::BandSelection, measure::BandId>> bands;
    for (int i = s.first; i <= s.last; ++i) {
        const engine::Band band = s.third ? engine::ThirdBand(i) : engine::OctaveBand(i + kOctaveIndexShift);
        bands.push_back({s.third ? engine::BandSelection::Thirds(i, i) : engine::BandSelection::Octaves(i, i),
                         {band.centreHz, s.third ? 3 : 1, band.label}});
    }
    return bands;
}

std::string DefaultOutFolder()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "rt-%Y%m%d-%H%M%S", &local);
    return name;
}

bool WriteOut(const std::string& path, const std::string& text)
{
    if (path == "-") return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return sys::WriteWholeFile(path, text);
}

// The progress on the status line of a terminal. Otherwise (a log) a line per ON or OFF phase as
// it ends, with the input's level at its end: the steady level, the background. A line at a
// phase's start would show the level the previous phase ended with.
class ProgressLine {
public:
    void Show(const measure::Progress& p)
    {
        if (Status().IsTerminal()) {
            Status().Show(Format(p, false));
        } else if (m_last && (p.band != m_last->band || p.decay != m_last->decay || p.phase != m_last->phase) &&
                   (m_last->phase == measure::Phase::On || m_last->phase == measure::Phase::Off)) {
            std::fprintf(stderr, "%s\n", Format(*m_last, true).c_str());
        }
        m_last = p;
    }

private:
    static std::string Format(const measure::Progress& p, bool ended)
    {
        const wchar_t* phase = p.phase == measure::Phase::On          ? L"ON"
                               : p.phase == measure::Phase::Off       ? L"OFF"
                               : p.phase == measure::Phase::Analysing ? L"解析"
                                                                      : L"準備";
        const double input = std::max(p.inputDbfs, -120.0);
        CString text;
        if (ended && p.decay == 0)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  最初の減衰  %ls 終了  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, i18n::Tr(phase).c_str(), input);
        else if (ended)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  減衰 %d/%d  %ls 終了  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, p.decay, p.decays, i18n::Tr(phase).c_str(), input);
        else if (p.decay == 0)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  最初の減衰  %ls  残り %.1f 秒  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, i18n::Tr(phase).c_str(), p.secondsLeft, input);
        else
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  減衰 %d/%d  %ls  残り %.1f 秒  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, p.decay, p.decays, i18n::Tr(phase).c_str(),
                        p.secondsLeft, input);
        return sys::WideToUtf8(text.Str());
    }

    std::optional<measure::Progress> m_last;
};

} // namespace

int RunRtMeasure(Args args)
{
    Options o;
    // The measurement window's device choices stand where no option is given.
    const snd::MeasureDevices kept = snd::ReadMeasureDevices(
        fs::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) / snd::kMeasureDevicesFileName);
    o.settings.outputDevice = kept.outputDevice;
    o.settings.outputChannels = kept.outputChannels;
    o.settings.inputDevice = kept.inputDevice;
    o.settings.inputChannel = kept.inputChannel;
    const std::string error = Parse(args, o);
    if (!error.empty()) {
        SayParseError(error, o.badArgument);
        return kExitUsage;
    }
    CMain main;
    main.PrepareFolders();
    if (!main.CheckSourceFiles()) return kExitFailure;

    const auto bands = BandsOf(o.bands);
    for (const auto& [selection, id] : bands) o.settings.bands.push_back(id);
    if (o.settings.outFolder.empty()) o.settings.outFolder = DefaultOutFolder();
    o.settings.calibration = measure::LoadCalibration(
        fs::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName, o.settings.inputDevice);

    ProgressLine line;
    measure::Measurement run(o.settings);
    auto noise = [&](const measure::BandId& id) -> std::optional<std::string> {
        for (const auto& [selection, s] : bands) {
            if (s.label != id.label) continue;
            engine::Selection wanted;
            wanted.source = engine::SourceFromSetting(main.m_nSource);
            wanted.bands = selection;
            wanted.levelDb = o.levelDb;
            generation::LoopRunner runner(
                [&](int segment, int segments) {
                    Status().Clear();
                    std::fprintf(stderr, "filtering %s: segment %d/%d\n", id.label.c_str(), segment, segments);
                },
                StopRequested(), SayWaiting);
            const generation::NoiseEnd made = generation::MakeNoise(main, wanted, runner);
            if (!made.requestError.empty()) {
                Status().Clear();
                Error("%s", made.requestError.c_str());
            }
            if (!made.end.Finished()) return std::nullopt;
            return sys::WideToUtf8(made.end.path.Str());
        }
        return std::nullopt;
    };
    const measure::Report report = run.Run(noise, [&](const measure::Progress& p) {
        if (StopRequested().load()) run.Stop();
        line.Show(p);
    });
    Status().Clear();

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
    const bool toStdout = o.json == "-" || o.csv == "-";
    if (!toStdout) PrintRtTable(report.result);
    if (!o.json.empty() && !WriteOut(o.json, reverb::FormatJson(report.result))) {
        Say(L"tess-cli: %s に書き込めません", o.json.c_str());
        return kExitFailure;
    }
    if (!o.csv.empty() && !WriteOut(o.csv, reverb::FormatCsv(report.result))) {
        Say(L"tess-cli: %s に書き込めません", o.csv.c_str());
        return kExitFailure;
    }
    if (!o.png.empty() && !report.result.positions.empty() && !SaveRtPlots(report.result, o.png, !toStdout))
        return kExitFailure;
    Say(L"tess-cli: 録音と結果: %s", o.settings.outFolder.string().c_str());
    if (report.end == measure::RunEnd::Stopped || StopRequested().load())
        return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
    return report.end == measure::RunEnd::Done && allMeasured ? kExitOk : kExitFailure;
}

} // namespace cli
