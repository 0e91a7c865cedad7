// `tess-cli rt measure`: the reverberation time of a room, band by band, with the program's own
// band noise (the engine's road: octaves as the window makes them, third octaves as `generate
// --third` makes them) played on one device and recorded on another of the same sound server.
#include "tools/cli/MeasureCommands.h"
#include "tools/cli/Road.h"

#include "tools/common/BandFilterDesign.h"
#include "tools/common/Bands.h"

#include "program/engine/Generation.h"
#include "program/engine/Main.h"
#include "program/measure/Calibration.h"
#include "program/measure/Measurement.h"
#include "platform/sys/AtomicFile.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tools {

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;
// The standard's ranges: the lowest bands analysed are 63 Hz (octaves) and 50 Hz (third octaves).
constexpr int kLowestOctaveIndex = 1; // 63 Hz
constexpr int kLowestThirdIndex = 3;  // 50 Hz

bool ParseDouble(std::string_view s, double& value)
{
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size() && std::isfinite(value);
}

// "1.25k" -> 1250, "31.5" -> 31.5: the nominal frequency of a band's label.
double NominalHz(const std::string& label)
{
    double value = 0;
    const bool kilo = !label.empty() && (label.back() == 'k' || label.back() == 'K');
    ParseDouble(kilo ? std::string_view(label).substr(0, label.size() - 1) : std::string_view(label), value);
    return kilo ? value * 1000.0 : value;
}

struct Options {
    Selection bands{false, 2, 7, false}; // octaves 125 Hz .. 4 kHz
    int levelDb = 0;
    measure::Settings settings;
    std::string json, csv;
    std::string badArgument; // the argument a "needs" or "unknown" error names
};

// Parses the options after "rt measure"; an error text, empty on success.
std::string Parse(int argc, char** argv, Options& o)
{
    CMain defaults;
    o.levelDb = defaults.m_nLevelDb;
    bool bandsGiven = false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        o.badArgument = std::string(arg);
        if (i + 1 >= argc) return "needs";
        const std::string_view value = argv[++i];
        const bool bandOption = arg == "--band" || arg == "--third" || arg == "--octaves" || arg == "--thirds";
        if (bandOption && bandsGiven) return "one";
        if (arg == "--band") {
            const auto index = ParseBandIndex(value);
            if (!index || *index < kLowestOctaveIndex) return "band";
            o.bands = Selection{false, *index, *index, false};
        } else if (arg == "--third") {
            const auto index = ParseThirdIndex(value);
            if (!index || *index < kLowestThirdIndex) return "third";
            o.bands = Selection{false, *index, *index, true};
        } else if (arg == "--octaves") {
            const auto range = ParseRange(value);
            if (!range || range->first < kLowestOctaveIndex) return "octaves";
            o.bands = *range;
        } else if (arg == "--thirds") {
            const auto range = ParseThirdRange(value);
            if (!range || range->first < kLowestThirdIndex) return "thirds";
            o.bands = *range;
        } else if (arg == "--level") {
            int db = 1;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), db);
            if (ec != std::errc{} || p != value.data() + value.size() || db > 0 || db < -60 || db % 2 != 0)
                return "level";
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
    if (what == "needs") Say(L"tess-cli: %hs には値が必要です", argument.c_str());
    else if (what == "one") Say(L"tess-cli: --band, --third, --octaves, --thirds のどれか一つを指定してください");
    else if (what == "band") Say(L"tess-cli: --band は 63 125 250 500 1k 2k 4k 8k のどれかです");
    else if (what == "third") Say(L"tess-cli: --third は 50 Hz から 10k までの 1/3 オクターブ帯域です");
    else if (what == "octaves") Say(L"tess-cli: --octaves は 63 Hz 以上の二つの帯域です (例 125-4k)");
    else if (what == "thirds") Say(L"tess-cli: --thirds は 50 Hz 以上の二つの 1/3 オクターブ帯域です (例 100-5k)");
    else if (what == "level") Say(L"tess-cli: --level は 0, -2, -4, ... -60 です");
    else if (what == "decays") Say(L"tess-cli: --decays は 1 から 100 です");
    else if (what == "onoff") Say(L"tess-cli: --on と --off は 0.5 から 60 秒です");
    else if (what == "channel") Say(L"tess-cli: --channel は 0 (モノラル) から 64 です");
    else if (what == "both") Say(L"tess-cli: --on と --off は両方指定してください");
    else Say(L"tess-cli: 不明な引数 \"%hs\"", argument.c_str());
}

// The bands of a selection, one by one.
std::vector<std::pair<Selection, measure::BandSpec>> BandsOf(const Selection& s)
{
    std::vector<std::pair<Selection, measure::BandSpec>> bands;
    for (int i = s.first; i <= s.last; ++i) {
        const std::string label = s.third ? ThirdIndexLabel(i) : BandIndexLabel(i);
        bands.push_back({Selection{false, i, i, s.third}, {NominalHz(label), s.third ? 3 : 1, label}});
    }
    return bands;
}

// The road's request of one band: the window's for an octave, the command line's for a third.
std::optional<generation::Request> RequestOf(CMain& main, const Selection& band, int levelDb)
{
    main.m_nLevelDb = levelDb;
    if (!band.third) {
        for (int i = 0; i < 10; ++i) main.m_nBand[i] = -1;
        main.m_nBand[band.first] = 0;
        return generation::OctaveRequest(main);
    }
    BandPassDesign design;
    std::string error;
    const auto filter = DesignThirdFilter(band, main.m_dSampleRate, design, error);
    if (!filter) {
        std::fprintf(stderr, "tess-cli: %s\n", error.c_str());
        return std::nullopt;
    }
    const std::string source = sys::WideToUtf8(SourceName(main.m_nSource));
    return generation::BandRequest(main, filter->lowCutHz, filter->highCutHz,
                                   CString(sys::Utf8ToWide(ThirdCacheName(source, band, 0))),
                                   CString(sys::Utf8ToWide(ThirdCacheName(source, band, levelDb))));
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
    sys::AtomicFile out;
    return out.Create(path) && out.Write(text.data(), text.size()) && out.Commit();
}

// The progress as one line redrawn in place on a terminal, and as a line per phase otherwise.
class ProgressLine {
public:
    ProgressLine() : m_tty(::isatty(STDERR_FILENO) == 1) {}
    void Show(const measure::Progress& p)
    {
        const wchar_t* phase = p.phase == measure::Phase::On    ? L"ON"
                               : p.phase == measure::Phase::Off ? L"OFF"
                               : p.phase == measure::Phase::Analysing ? L"解析"
                                                                       : L"準備";
        CString text;
        if (p.decay == 0)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  最初の減衰  %ls  残り %.1f 秒  入力 %.1f dBFS").c_str(),
                        p.spec.label.c_str(), p.band + 1, p.bands, i18n::Tr(phase).c_str(), p.secondsLeft,
                        std::max(p.inputDbfs, -120.0));
        else
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  減衰 %d/%d  %ls  残り %.1f 秒  入力 %.1f dBFS").c_str(),
                        p.spec.label.c_str(), p.band + 1, p.bands, p.decay, p.decays, i18n::Tr(phase).c_str(),
                        p.secondsLeft, std::max(p.inputDbfs, -120.0));
        const std::string line = sys::WideToUtf8(text.Str());
        if (m_tty) {
            std::fprintf(stderr, "\r\033[K%s", line.c_str());
            m_shown = true;
        } else if (p.band != m_band || p.decay != m_decay || p.phase != m_phase) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fflush(stderr);
        m_band = p.band;
        m_decay = p.decay;
        m_phase = p.phase;
    }
    void Clear()
    {
        if (m_shown) std::fprintf(stderr, "\r\033[K");
        m_shown = false;
    }

private:
    bool m_tty;
    bool m_shown = false;
    int m_band = -1, m_decay = -1;
    measure::Phase m_phase = measure::Phase::Preparing;
};

} // namespace

int RtMeasureCommand(int argc, char** argv, const std::atomic<bool>& interrupted)
{
    Options o;
    const std::string error = Parse(argc, argv, o);
    if (!error.empty()) {
        SayParseError(error, o.badArgument);
        return kExitUsage;
    }
    CMain main;
    main.PrepareFolders();
    if (main.CheckSourceFiles() != TRUE) return kExitFailure;

    const auto bands = BandsOf(o.bands);
    for (const auto& [selection, spec] : bands) o.settings.bands.push_back(spec);
    if (o.settings.outFolder.empty()) o.settings.outFolder = DefaultOutFolder();
    o.settings.calibration = measure::LoadCalibration(
        fs::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName, o.settings.inputDevice);

    ProgressLine line;
    measure::Measurement run(o.settings);
    auto noise = [&](const measure::BandSpec& spec) -> std::optional<std::string> {
        for (const auto& [selection, s] : bands) {
            if (s.label != spec.label) continue;
            const auto request = RequestOf(main, selection, o.levelDb);
            if (!request) return std::nullopt;
            ConsoleFilterRunner runner(
                [&](int segment, int segments) {
                    line.Clear();
                    std::fprintf(stderr, "filtering %s: segment %d/%d\n", spec.label.c_str(), segment, segments);
                },
                interrupted);
            const generation::End end = generation::Generate(main, *request, runner, nullptr);
            if (end == generation::End::Cancelled || end == generation::End::Failed) return std::nullopt;
            return sys::WideToUtf8(request->levelPath.Str());
        }
        return std::nullopt;
    };
    const measure::Report report = run.Run(noise, [&](const measure::Progress& p) {
        if (interrupted.load()) run.Stop();
        line.Show(p);
    });
    line.Clear();

    bool allMeasured = true;
    for (const measure::BandOutcome& b : report.bands) {
        const std::wstring text = measure::OutcomeText(b);
        if (!text.empty()) {
            Say(L"tess-cli: %ls", text);
            allMeasured = false;
        }
    }
    if (report.end != measure::RunEnd::Done) {
        Say(L"tess-cli: %ls", measure::RunEndText(report));
        if (!report.detail.empty()) std::fprintf(stderr, "tess-cli: %s\n", report.detail.c_str());
    }
    const bool toStdout = o.json == "-" || o.csv == "-";
    if (!toStdout) std::printf("%s", reverb::ToTable(report.result).c_str());
    if (!o.json.empty() && !WriteOut(o.json, reverb::ToJson(report.result))) {
        Say(L"tess-cli: 書き込めません: %hs", o.json.c_str());
        return kExitFailure;
    }
    if (!o.csv.empty() && !WriteOut(o.csv, reverb::ToCsv(report.result))) {
        Say(L"tess-cli: 書き込めません: %hs", o.csv.c_str());
        return kExitFailure;
    }
    Say(L"tess-cli: 録音と結果: %hs", o.settings.outFolder.string().c_str());
    if (report.end == measure::RunEnd::Stopped || interrupted.load()) return kExitInterrupted;
    return report.end == measure::RunEnd::Done && allMeasured ? 0 : kExitFailure;
}

} // namespace tools
