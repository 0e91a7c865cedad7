#include "tools/cli/Cli.h"

#include "program/engine/Generation.h"
#include "program/engine/Limits.h"
#include "program/engine/Main.h"
#include "program/engine/Road.h"
#include "platform/sys/Sys.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <optional>
#include <unistd.h>

namespace cli {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};

extern "C" void OnStopSignal(int signal)
{
    g_signal.store(signal);
    g_stop.store(true);
}

void ShowProgress(int segment, int segments)
{
    const int width = 30;
    const int filled = segments > 0 ? width * (segment - 1) / segments : 0;
    if (Status().IsTerminal()) {
        Status().Show("filtering [" + std::string(filled, '#') + std::string(width - filled, '.') + "] segment " +
                      std::to_string(segment) + "/" + std::to_string(segments) + "  (Ctrl+C stops)");
    } else {
        std::fprintf(stderr, "%s: filtering: segment %d/%d\n", kTool, segment, segments);
    }
}

} // namespace

void SayWaiting(const std::wstring& text)
{
    Status().Clear();
    std::fprintf(stderr, "%s: %s\n", kTool, sys::WideToUtf8(text).c_str());
    std::fflush(stderr);
}

void Error(const char* format, ...)
{
    Status().Clear();
    std::fprintf(stderr, "%s: ", kTool);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void InstallStopHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &sa, nullptr);
}

const std::atomic<bool>& StopRequested()
{
    return g_stop;
}

int StopExitStatus()
{
    const int signal = g_signal.load();
    if (signal == 0) return 0;
    return 128 + (signal == SIGINT ? SIGINT : SIGTERM);
}

StatusLine::StatusLine() : m_bTty(::isatty(STDERR_FILENO) == 1) {}

void StatusLine::Show(const std::string& text)
{
    if (!m_bTty) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    m_bShown = true;
}

void StatusLine::Clear()
{
    if (!m_bShown) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_bShown = false;
}

StatusLine& Status()
{
    static StatusLine line;
    return line;
}

bool ParseInt(std::string_view s, int& value)
{
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return !s.empty() && ec == std::errc{} && p == end;
}

bool ParseDouble(std::string_view s, double& value)
{
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return !s.empty() && ec == std::errc{} && p == end && std::isfinite(value);
}

std::string ParseRequest(Args args, bool playOptions, Request& r)
{
    // The engine's defaults, so the CLI and a fresh window agree on what "nothing chosen" means.
    const CMain defaults;
    r.selection = defaults.GetSelection();
    r.plan = defaults.GetPlayPlan();
    bool selectionGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string_view value = hasValue ? std::string_view(args[i + 1]) : std::string_view{};
        const bool choosesBands =
            arg == "--allpass" || arg == "--band" || arg == "--range" || arg == "--third" || arg == "--third-range";
        if (choosesBands) {
            if (selectionGiven) return "give one of --band, --range, --allpass, --third, --third-range";
            selectionGiven = true;
        }
        if (arg == "--allpass") {
            r.selection.bands = engine::BandSelection::AllPass();
            continue;
        }
        if (!hasValue) return std::string(arg) + " needs a value";
        ++i;
        if (arg == "--source") {
            const auto source = engine::ParseSourceName(value);
            if (!source) return "--source takes pink, white or other";
            r.selection.source = *source;
        } else if (arg == "--band") {
            const auto band = engine::ParseOctaveIndex(value);
            if (!band) return "--band takes " + engine::OctaveLabelList();
            r.selection.bands = engine::BandSelection::Octaves(*band, *band);
        } else if (arg == "--range") {
            const auto range = engine::ParseOctaveRange(value);
            if (!range) return "--range takes two of the bands " + engine::OctaveLabelList() + ", e.g. 125-1k";
            r.selection.bands = *range;
        } else if (arg == "--third") {
            const auto band = engine::ParseThirdIndex(value);
            if (!band) return "--third takes " + engine::ThirdLabelList();
            r.selection.bands = engine::BandSelection::Thirds(*band, *band);
        } else if (arg == "--third-range") {
            const auto range = engine::ParseThirdRange(value);
            if (!range) return "--third-range takes two third-octave bands, e.g. 100-3.15k, of " + engine::ThirdLabelList();
            r.selection.bands = *range;
        } else if (arg == "--level") {
            // The window offers these levels only; other values would make cache files the
            // window never asks for.
            if (!ParseInt(value, r.selection.levelDb) || !engine::IsOfferedLevel(r.selection.levelDb))
                return "--level takes 0, -2, -4, ... -60";
        } else if (playOptions && arg == "--mode") {
            if (value == "continuous") r.plan.mode = engine::PlayMode::Continuous;
            else if (value == "burst") r.plan.mode = engine::PlayMode::Burst;
            else if (value == "timed") r.plan.mode = engine::PlayMode::Timed;
            else return "--mode takes continuous, burst or timed";
        } else if (playOptions && (arg == "--on" || arg == "--off")) {
            int s = 0;
            if (!ParseInt(value, s) || !engine::IsBurstSeconds(s))
                return std::string(arg) + " takes " + std::to_string(engine::kBurstMinSec) + " to " +
                       std::to_string(engine::kBurstMaxSec) + " seconds";
            (arg == "--on" ? r.plan.onSec : r.plan.offSec) = s;
        } else if (playOptions && arg == "--device") {
            r.device = std::string(value);
        } else if (playOptions && arg == "--channel") {
            const auto channels = snd::ChannelFromWord(value);
            if (!channels) return "--channel takes left, right or both";
            r.channels = *channels;
        } else if (playOptions && arg == "--minutes") {
            if (!ParseInt(value, r.plan.minutes) || !engine::IsPlayMinutes(r.plan.minutes))
                return "--minutes takes " + std::to_string(engine::kPlayMinMinutes) + " to " +
                       std::to_string(engine::kPlayMaxMinutes);
            r.plan.mode = engine::PlayMode::Timed;
        } else {
            return "unknown argument \"" + std::string(arg) + "\"";
        }
    }
    return {};
}

int GenerateFile(Args args, bool playOptions, Request& r, CString& path)
{
    if (const std::string error = ParseRequest(args, playOptions, r); !error.empty()) {
        Error("%s", error.c_str());
        return kExitUsage;
    }
    // The engine prepared as the window prepares it when it opens: folders, then the source
    // check, which also fixes the rate of new band-filter jobs.
    CMain main;
    main.PrepareFolders();
    if (!main.CheckSourceFiles()) return kExitFailure;
    generation::LoopRunner runner(ShowProgress, StopRequested(), SayWaiting);
    const generation::NoiseEnd made = generation::MakeNoise(main, r.selection, runner);
    const generation::End& end = made.end;
    Status().Clear();
    if (!made.requestError.empty()) {
        Error("%s", made.requestError.c_str());
        return kExitFailure;
    }
    using Kind = generation::End::Kind;
    using How = generation::End::How;
    if (end.kind == Kind::Cancelled) return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
    if (end.kind != Kind::Finished) return kExitFailure;
    path = end.path;
    const char* how = end.how == How::FromCache ? "from the cache"
                      : end.how == How::Derived ? "level made from the cached 0 dB file"
                                                : "filtered from the source noise";
    std::fprintf(stderr, "%s: %s\n", kTool, how);
    return kExitOk;
}

} // namespace cli
