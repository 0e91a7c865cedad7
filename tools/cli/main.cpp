// tess-cli: the program's noise generation and playback for scripts and terminals.
//
// It runs the same engine on the same folders as the window: the source noises and Data/ in the
// program folder the engine decides (beside the program, or the user's data folder), the cache names of the engine, the band-filter library for new files, and the
// window's defaults (pink, All Pass, 0 dB, continuous; burst 3 s on, 5 s off; 10 minutes). It
// never writes the window's settings file. Failures are reported with the engine's and the Play
// command's own texts on stderr, with a non-zero exit.
#include "platform/console/ConsoleRenderer.h"
#include "tools/cli/MeasureCommands.h"
#include "tools/cli/Road.h"

#include "tools/analyze/Plot.h"
#include "tools/common/BandFilterDesign.h"
#include "tools/common/Bands.h"
#include "tools/common/WaveFile.h"

#include "program/engine/Main.h"
#include "platform/sound/PlaySound.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tools;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
}

void InstallInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// One status line on a terminal, redrawn in place; nothing when stderr is not a terminal except
// what Line() prints.
class StatusLine {
public:
    StatusLine() : m_bTty(::isatty(STDERR_FILENO) == 1) {}
    void Show(const std::string& text)
    {
        if (!m_bTty) return;
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        m_bShown = true;
    }
    void Clear()
    {
        if (!m_bShown) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        m_bShown = false;
    }
    bool IsTerminal() const { return m_bTty; }
private:
    bool m_bTty;
    bool m_bShown = false;
};

StatusLine g_status;

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tess-cli generate [SELECTION]\n"
                 "       tess-cli play [SELECTION] [--mode continuous|burst|timed] [--on S] [--off S] [--minutes M]\n"
                 "       tess-cli list\n"
                 "       tess-cli response --third F | --band B [--rate HZ] [--png FILE]\n"
                 "       tess-cli devices [--input]\n"
                 "       tess-cli rt measure [--band F | --third F | --octaves A-B | --thirds A-B] [--level DB]\n"
                 "                [--decays N] [--on S --off S] [--device OUT] [--input IN] [--channel N]\n"
                 "                [--out DIR] [--json FILE|-] [--csv FILE|-]\n"
                 "       tess-cli calibrate [--input IN] [--reference DB] [--seconds S] [--channel N]\n"
                 "SELECTION (defaults: pink, All Pass, 0 dB):\n"
                 "  --source pink|white|other\n"
                 "  --band B        one octave band: 31.5 63 125 250 500 1k 2k 4k 8k\n"
                 "  --range A-B     the bands A to B, e.g. 125-1k\n"
                 "  --allpass       the whole range\n"
                 "  --third F       one third-octave band: 25 31.5 40 50 63 80 100 125 160 200 250 315\n"
                 "                  400 500 630 800 1k 1.25k 1.6k 2k 2.5k 3.15k 4k 5k 6.3k 8k 10k\n"
                 "  --third-range A-B  the third-octave bands A to B, e.g. 100-3.15k\n"
                 "  --level DB      0, -2, ... -60\n"
                 "  --device NAME   (play) an output device as `tess-cli devices` lists it; an unknown\n"
                 "                  one falls back to the default device\n"
                 "Playback: continuous until Ctrl+C; burst: --on and --off seconds (1..9, defaults 3 and 5)\n"
                 "until Ctrl+C; timed: --minutes (1..360, default 10). generate prints the file's path.\n"
                 "Files live in Data/ of the program folder, the source noises Pink.wav, White.wav and\n"
                 "Other.wav in the program folder itself (tess-noise makes defaults): the program's own\n"
                 "folder when you may write there, else ~/.local/share/tessivandrel/\n"
                 "($XDG_DATA_HOME/tessivandrel/). list prints the Data folder.\n"
                 "Third-octave filters are 3 dB down at the nominal band edges; response prints a band\n"
                 "filter's gain at the class 1 mask's breakpoints (at the source noises' rate, else\n"
                 "48000 Hz) and draws it with the mask into a PNG.\n"
                 "Exit status: 0 done, 1 failed, 2 bad arguments, 130 stopped by Ctrl+C.\n"
                 "tess-cli --help | --version\n");
}

bool ParseInt(std::string_view s, int& value)
{
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return !s.empty() && ec == std::errc{} && p == end;
}

struct Request {
    int source = 0;
    Selection selection;
    int levelDb = 0;
    int playMode = 0;
    int onSec = 3, offSec = 5, minutes = 10;
    std::string device; // empty: the default output device
};

// Parses the options after the command; returns an error text, empty on success.
std::string ParseRequest(int argc, char** argv, int first, bool playOptions, Request& r)
{
    // The engine's defaults, so the CLI and a fresh window agree on what "nothing chosen" means.
    CMain defaults;
    r.source = defaults.m_nSource;
    r.levelDb = defaults.m_nLevelDb;
    r.playMode = defaults.m_nPlayMode;
    r.onSec = defaults.m_nBurstOnSec;
    r.offSec = defaults.m_nBurstOffSec;
    r.minutes = defaults.m_nPlayMinutes;
    bool selectionGiven = false;
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string_view value = hasValue ? std::string_view(argv[i + 1]) : std::string_view{};
        auto needValue = [&]() { return std::string(arg) + " needs a value"; };
        constexpr const char* kOneSelection = "give one of --band, --range, --allpass, --third, --third-range";
        if (arg == "--allpass") {
            if (selectionGiven) return kOneSelection;
            selectionGiven = true;
            r.selection = Selection{};
            continue;
        }
        if (!hasValue) return needValue();
        ++i;
        if (arg == "--source") {
            if (value == "pink") r.source = 0;
            else if (value == "white") r.source = 1;
            else if (value == "other") r.source = 2;
            else return "--source takes pink, white or other";
        } else if (arg == "--band") {
            if (selectionGiven) return kOneSelection;
            selectionGiven = true;
            const auto band = ParseBandIndex(value);
            if (!band) return "--band takes 31.5 63 125 250 500 1k 2k 4k 8k";
            r.selection = Selection{false, *band, *band};
        } else if (arg == "--range") {
            if (selectionGiven) return kOneSelection;
            selectionGiven = true;
            const auto range = ParseRange(value);
            if (!range) return "--range takes two bands, e.g. 125-1k";
            r.selection = *range;
        } else if (arg == "--third") {
            if (selectionGiven) return kOneSelection;
            selectionGiven = true;
            const auto band = ParseThirdIndex(value);
            if (!band) return "--third takes 25 31.5 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1k 1.25k 1.6k 2k 2.5k 3.15k 4k 5k 6.3k 8k 10k";
            r.selection = Selection{false, *band, *band, true};
        } else if (arg == "--third-range") {
            if (selectionGiven) return kOneSelection;
            selectionGiven = true;
            const auto range = ParseThirdRange(value);
            if (!range) return "--third-range takes two third-octave bands, e.g. 100-3.15k";
            r.selection = *range;
        } else if (arg == "--level") {
            // The window offers these levels only; other values would make cache files the
            // window never asks for.
            if (!ParseInt(value, r.levelDb) || r.levelDb > 0 || r.levelDb < -60 || r.levelDb % 2 != 0)
                return "--level takes 0, -2, -4, ... -60";
        } else if (playOptions && arg == "--mode") {
            if (value == "continuous") r.playMode = 0;
            else if (value == "burst") r.playMode = 1;
            else if (value == "timed") r.playMode = 2;
            else return "--mode takes continuous, burst or timed";
        } else if (playOptions && (arg == "--on" || arg == "--off")) {
            int s = 0;
            if (!ParseInt(value, s) || s < 1 || s > 9) return std::string(arg) + " takes 1 to 9 seconds";
            (arg == "--on" ? r.onSec : r.offSec) = s;
        } else if (playOptions && arg == "--device") {
            r.device = std::string(value);
        } else if (playOptions && arg == "--minutes") {
            if (!ParseInt(value, r.minutes) || r.minutes < 1 || r.minutes > 360) return "--minutes takes 1 to 360";
            r.playMode = 2;
        } else {
            return "unknown argument \"" + std::string(arg) + "\"";
        }
    }
    return {};
}

// Copies the request into the engine the way the window's Play command takes its snapshot.
void TakeSnapshot(const Request& r, CMain& main)
{
    main.m_nSource = r.source;
    for (int i = 0; i < 10; ++i) main.m_nBand[i] = -1;
    if (r.selection.third) {
        // Third octaves are not the window's bands; the plan carries their cut-offs and names.
    } else if (r.selection.allPass) {
        main.m_nBand[kAllPassIndex] = 0;
    } else {
        // The window can only select a contiguous run in its buttons by a range; the engine
        // reads the first and last selected band either way.
        for (int i = r.selection.first; i <= r.selection.last; ++i) main.m_nBand[i] = 0;
    }
    main.m_nLevelDb = r.levelDb;
    main.m_nPlayMode = r.playMode;
    main.m_nBurstOnSec = r.onSec;
    main.m_nBurstOffSec = r.offSec;
    main.m_nPlayMinutes = r.minutes;
}

void ShowProgress(int segment, int segments)
{
    const int width = 30;
    const int filled = segments > 0 ? width * (segment - 1) / segments : 0;
    if (g_status.IsTerminal()) {
        g_status.Show("filtering [" + std::string(filled, '#') + std::string(width - filled, '.') + "] segment " +
                      std::to_string(segment) + "/" + std::to_string(segments) + "  (Ctrl+C stops)");
    } else {
        std::fprintf(stderr, "filtering: segment %d/%d\n", segment, segments);
    }
}

// Prepares the engine as the window does when it opens: folders, then the source check, which
// also fixes the rate of new band-filter jobs.
bool OpenEngine(CMain& main)
{
    main.PrepareFolders();
    return main.CheckSourceFiles() == TRUE;
}

// The request of a third-octave selection: cut-offs solved on the design at the source rate,
// and the third-octave cache names.
std::optional<generation::Request> ThirdRequest(const Request& r, const CMain& main)
{
    BandPassDesign design;
    std::string error;
    const auto filter = DesignThirdFilter(r.selection, main.m_dSampleRate, design, error);
    if (!filter) {
        std::fprintf(stderr, "tess-cli: %s\n", error.c_str());
        return std::nullopt;
    }
    const std::string source = sys::WideToUtf8(SourceName(r.source));
    return generation::BandRequest(main, filter->lowCutHz, filter->highCutHz,
                                   CString(sys::Utf8ToWide(ThirdCacheName(source, r.selection, 0))),
                                   CString(sys::Utf8ToWide(ThirdCacheName(source, r.selection, r.levelDb))));
}

int Generate(const Request& r, CString& path)
{
    CMain main;
    if (!OpenEngine(main)) return kExitFailure;
    TakeSnapshot(r, main);
    std::optional<generation::Request> request;
    if (r.selection.third) request = ThirdRequest(r, main);
    else request = generation::OctaveRequest(main);
    if (!request) return kExitFailure;
    ConsoleFilterRunner runner(ShowProgress, g_interrupted);
    const generation::End end = generation::Generate(main, *request, runner, nullptr);
    g_status.Clear();
    path = request->levelPath;
    switch (end) {
    case generation::End::FromCache: std::fprintf(stderr, "tess-cli: from the cache\n"); return 0;
    case generation::End::Derived: std::fprintf(stderr, "tess-cli: level made from the cached 0 dB file\n"); return 0;
    case generation::End::Filtered: std::fprintf(stderr, "tess-cli: filtered from the source noise\n"); return 0;
    case generation::End::Cancelled: return kExitInterrupted;
    case generation::End::Failed: return kExitFailure;
    }
    return kExitFailure;
}

std::string Clock(double seconds)
{
    const long s = static_cast<long>(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// Plays the file as the program's playback: looped from its start; in burst mode every ON phase
// starts it from the beginning again and the OFF phases are silent; timed play stops by itself.
int Play(const Request& r, const CString& path)
{
    using Steady = std::chrono::steady_clock;
    snd::SetOutputDevice(r.device);
    auto start = [&]() { return PlaySoundW(path, nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC); };
    if (!start()) {
        std::fprintf(stderr, "tess-cli: %s cannot be played\n", sys::WideToUtf8(path.Str()).c_str());
        return kExitFailure;
    }
    const auto begin = Steady::now();
    auto phaseStart = begin;
    bool on = true;
    const std::string name = fs::path(sys::WideToUtf8(path.Str())).filename().string();
    if (!g_status.IsTerminal()) std::fprintf(stderr, "playing %s (Ctrl+C stops)\n", name.c_str());
    while (!g_interrupted.load()) {
        const auto now = Steady::now();
        const double elapsed = std::chrono::duration<double>(now - begin).count();
        if (r.playMode == 0) {
            g_status.Show("playing " + name + "  " + Clock(elapsed) + "  (Ctrl+C stops)");
        } else if (r.playMode == 1) {
            const double inPhase = std::chrono::duration<double>(now - phaseStart).count();
            const int length = on ? r.onSec : r.offSec;
            if (inPhase >= length) {
                on = !on;
                phaseStart = now;
                if (on) start();
                else PlaySoundW(nullptr, nullptr, 0);
                continue;
            }
            g_status.Show(std::string(on ? "ON  " : "OFF ") + name + "  " + std::to_string(static_cast<int>(inPhase)) +
                          "/" + std::to_string(length) + " s  (Ctrl+C stops)");
        } else {
            const double total = r.minutes * 60.0;
            if (elapsed >= total) break;
            g_status.Show("playing " + name + "  " + Clock(elapsed) + " of " + Clock(total) + "  (Ctrl+C stops)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    PlaySoundW(nullptr, nullptr, 0);
    g_status.Clear();
    std::fprintf(stderr, "tess-cli: stopped\n");
    return 0;
}

// The output devices SDL's driver offers, one name a line, as --device takes them.
int Devices()
{
    const std::vector<std::string> names = snd::OutputDevices();
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty()) std::fprintf(stderr, "tess-cli: no output devices (sound plays on the default, if any)\n");
    return 0;
}

int List()
{
    CMain main;
    main.PrepareFolders();
    const fs::path data(sys::WideToUtf8(main.m_strDataFolder.Str()));
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".wav") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::printf("%s\n", data.c_str());
    for (const fs::path& f : files) {
        const auto name = ParseCacheName(f.filename().string());
        std::string what = "(not a cache name)";
        if (name) {
            what = name->source + ", " + name->selection.Describe() + ", " + std::to_string(name->levelDb) + " dB";
        }
        WaveData info;
        std::size_t frames = 0;
        std::string error;
        char length[48] = "unreadable";
        if (ReadWaveInfo(f, info, frames, error))
            std::snprintf(length, sizeof length, "%.1f s at %u Hz", static_cast<double>(frames) / info.sampleRate,
                          info.sampleRate);
        std::printf("  %-26s %-32s %s\n", f.filename().c_str(), what.c_str(), length);
    }
    if (files.empty()) std::printf("  (empty)\n");
    return 0;
}

// Gains as printed: two decimals, and no "-0.00" for a gain that rounds to zero.
double Shown(double db)
{
    const double rounded = std::round(db * 100.0) / 100.0;
    return rounded == 0.0 ? 0.0 : rounded;
}

std::string Signed(double db, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, db);
    return buf;
}

// The source noises' rate, which a generated band would be designed for; 48 kHz without them.
double ResponseRate(std::string& origin)
{
    CMain main;
    main.PrepareFolders();
    WaveData info;
    std::size_t frames = 0;
    std::string error;
    if (ReadWaveInfo(sys::WideToUtf8(main.m_strAppFolder.Str()) + "Pink.wav", info, frames, error) &&
        info.sampleRate > 0) {
        origin = "the source noises' rate";
        return info.sampleRate;
    }
    origin = "no source noises: the default rate";
    return 48000.0;
}

// Prints a band filter's gain at the class 1 mask's breakpoints beside the limits, and draws it.
int Response(int argc, char** argv)
{
    std::optional<Selection> band;
    double rate = 0.0;
    std::string png;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tess-cli: %s needs a value\n", argv[i]);
            return kExitUsage;
        }
        const std::string_view value = argv[++i];
        if (arg == "--third" || arg == "--band") {
            if (band) {
                std::fprintf(stderr, "tess-cli: give one of --third, --band\n");
                return kExitUsage;
            }
            const auto index = arg == "--third" ? ParseThirdIndex(value) : ParseBandIndex(value);
            if (!index) {
                std::fprintf(stderr, "tess-cli: %s\n",
                             arg == "--third" ? "--third takes 25 31.5 40 ... 8k 10k" : "--band takes 31.5 63 125 250 500 1k 2k 4k 8k");
                return kExitUsage;
            }
            band = Selection{false, *index, *index, arg == "--third"};
        } else if (arg == "--rate") {
            int hz = 0;
            if (!ParseInt(value, hz) || hz < 8000 || hz > 768000) {
                std::fprintf(stderr, "tess-cli: --rate takes 8000 to 768000 Hz\n");
                return kExitUsage;
            }
            rate = hz;
        } else if (arg == "--png") {
            png = std::string(value);
        } else {
            std::fprintf(stderr, "tess-cli: unknown argument \"%s\"\n", argv[i - 1]);
            return kExitUsage;
        }
    }
    if (!band) {
        std::fprintf(stderr, "tess-cli: response needs --third F or --band B\n");
        return kExitUsage;
    }
    std::string origin = "--rate";
    if (rate == 0.0) rate = ResponseRate(origin);

    BandPassDesign design;
    const int bandsPerOctave = band->third ? 3 : 1;
    const double mid = band->third ? ThirdBand(band->first).centreHz : OctaveBand(band->first - 5).centreHz;
    std::printf("%s band %s at %.0f Hz (%s)\n", band->third ? "third-octave" : "octave",
                band->third ? ThirdIndexLabel(band->first).c_str() : BandIndexLabel(band->first).c_str(), rate,
                origin.c_str());
    if (band->third) {
        std::string error;
        if (!DesignThirdFilter(*band, rate, design, error)) {
            std::fprintf(stderr, "tess-cli: %s\n", error.c_str());
            return kExitFailure;
        }
        std::printf("  cut-offs %.3f .. %.3f Hz, solved so that the nominal edges are 3 dB down\n", design.LowCutHz(),
                    design.HighCutHz());
    } else {
        // The window's band exactly as it makes it: cut-offs on its sqrt(2) edges.
        if (!design.Design(rate, band->LowHz(), band->HighHz())) {
            std::fprintf(stderr, "tess-cli: the band filter cannot be designed at %.0f Hz\n", rate);
            return kExitFailure;
        }
        const double midDb = design.GainDb(mid);
        std::printf("  cut-offs %.3f .. %.3f Hz, the window's band edges: gain there %.2f and %.2f dB\n",
                    design.LowCutHz(), design.HighCutHz(), Shown(design.GainDb(design.LowCutHz()) - midDb),
                    Shown(design.GainDb(design.HighCutHz()) - midDb));
    }
    std::printf("  Kaiser band-pass, %.0f dB, order %d; gain relative to mid-band %.3f Hz\n\n", generation::kStopBandAttenuationDb,
                design.Order(), mid);
    const std::vector<MaskRow> rows = EvaluateMask(design, mid, bandsPerOctave);
    std::printf("  %8s %10s %10s   %-16s %s\n", "f/fm", "f Hz", "gain dB", "class 1 limits", "result");
    bool pass = true;
    for (const MaskRow& row : rows) {
        const std::string lower = row.limit.lowerDb ? Signed(*row.limit.lowerDb, 1) : "";
        const std::string limits = lower + " .. " + Signed(row.limit.upperDb, 1);
        if (row.aboveNyquist) {
            std::printf("  %8.5f %10.2f %10s   %-16s %s\n", row.limit.ratio, row.hz, "-", limits.c_str(),
                        "above Nyquist");
            continue;
        }
        pass = pass && row.pass;
        std::printf("  %8.5f %10.2f %10.2f   %-16s %s\n", row.limit.ratio, row.hz, Shown(row.gainDb), limits.c_str(),
                    row.pass ? "pass" : "FAIL");
    }
    std::printf("\nclass 1 mask at the breakpoints: %s\n", pass ? "pass" : "fail");

    if (!png.empty()) {
        ResponsePlot plot;
        plot.title = std::string(band->third ? "third-octave band " : "octave band ") +
                     (band->third ? ThirdIndexLabel(band->first) : BandIndexLabel(band->first)) + ": class 1 mask " +
                     (pass ? "pass" : "fail");
        char sub[160];
        std::snprintf(sub, sizeof sub, "Kaiser band-pass, %.0f dB, order %d at %.0f Hz; cut-offs %.3f .. %.3f Hz",
                      generation::kStopBandAttenuationDb, design.Order(), rate, design.LowCutHz(), design.HighCutHz());
        plot.subtitle = sub;
        plot.midHz = mid;
        plot.sampleRateHz = rate;
        plot.rows = rows;
        const double lowest = rows.front().hz / 1.2, highest = std::min(rows.back().hz * 1.2, rate / 2.0);
        constexpr int kPoints = 700;
        const double midDb = design.GainDb(mid);
        for (int i = 0; i <= kPoints; ++i) {
            const double hz = lowest * std::pow(highest / lowest, static_cast<double>(i) / kPoints);
            plot.curve.emplace_back(hz, design.GainDb(hz) - midDb);
        }
        // The skirts are a fraction of a hertz wide: sample them densely so that they are drawn
        // where they are.
        const double skirt = 2.0 * BandTransitionHz(rate);
        for (double cut : {design.LowCutHz(), design.HighCutHz()})
            for (int i = -40; i <= 40; ++i) {
                const double hz = cut + skirt * i / 40.0;
                if (hz > lowest && hz < highest) plot.curve.emplace_back(hz, design.GainDb(hz) - midDb);
            }
        std::sort(plot.curve.begin(), plot.curve.end());
        const ImageApplication qt(argv[0]);
        if (!SaveResponsePlot(plot, png)) {
            std::fprintf(stderr, "tess-cli: cannot write %s\n", png.c_str());
            return kExitFailure;
        }
        std::printf("plot: %s\n", png.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage(stderr);
        return kExitUsage;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        Usage(stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("tess-cli %s\n", TESS_VERSION);
        return 0;
    }
    if (command != "generate" && command != "play" && command != "list" && command != "response" &&
        command != "devices" && command != "rt" && command != "calibrate") {
        std::fprintf(stderr, "tess-cli: unknown command \"%s\"\n", argv[1]);
        Usage(stderr);
        return kExitUsage;
    }

    InstallInterruptHandler();
    plat::ConsoleRenderer renderer([] { g_status.Clear(); });
    plat::SetRenderer(&renderer);
    struct RendererGuard {
        ~RendererGuard() { plat::SetRenderer(nullptr); }
    } rendererGuard;

    if (command == "response") return Response(argc, argv);
    if (command == "rt") {
        if (argc < 3 || std::string_view(argv[2]) != "measure") {
            std::fprintf(stderr, "tess-cli: rt takes measure\n");
            return kExitUsage;
        }
        return RtMeasureCommand(argc, argv, g_interrupted);
    }
    if (command == "calibrate") return CalibrateCommand(argc, argv, g_interrupted);
    if (command == "devices" && argc == 3 && std::string_view(argv[2]) == "--input") return InputDevicesCommand();
    if (command == "devices") {
        if (argc > 2) {
            std::fprintf(stderr, "tess-cli: devices takes no arguments\n");
            return kExitUsage;
        }
        return Devices();
    }
    if (command == "list") {
        if (argc > 2) {
            std::fprintf(stderr, "tess-cli: list takes no arguments\n");
            return kExitUsage;
        }
        return List();
    }

    Request request;
    const std::string error = ParseRequest(argc, argv, 2, command == "play", request);
    if (!error.empty()) {
        std::fprintf(stderr, "tess-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    CString path;
    const int generated = Generate(request, path);
    if (generated != 0) return generated;
    if (command == "generate") {
        std::printf("%s\n", sys::WideToUtf8(path.Str()).c_str());
        return 0;
    }
    return Play(request, path);
}
