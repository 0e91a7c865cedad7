#include "tools/cli/Cli.h"

#include "program/engine/Generation.h"
#include "program/engine/Limits.h"
#include "program/engine/Main.h"
#include "platform/sys/AtomicFile.h"
#include "program/engine/Road.h"
#include "platform/sys/Sys.h"

#include <algorithm>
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

bool IsHelp(std::string_view word)
{
    return word == "--help" || word == "-h";
}

// A file name where a result belongs, never a recording: `rt analyze --json a.wav b.wav`, once
// meaning JSON on standard output, must not replace a.wav by the result.
bool IsWaveName(std::string_view target)
{
    if (target.size() < 4) return false;
    std::string ext(target.substr(target.size() - 4));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".wav";
}

} // namespace

const wchar_t kSelectionHelp[] =
    L"選択 (既定: pink, All Pass, 0 dB):\n"
    L"  --source pink|white|other\n"
    L"  --band B           オクターブ帯域一つ: 31.5 63 125 250 500 1k 2k 4k 8k\n"
    L"  --range A-B        帯域 A から B まで (例: 125-1k)\n"
    L"  --allpass          全帯域\n"
    L"  --third F          1/3 オクターブ帯域一つ: 25 31.5 40 50 63 80 100 125 160 200 250 315\n"
    L"                     400 500 630 800 1k 1.25k 1.6k 2k 2.5k 3.15k 4k 5k 6.3k 8k 10k\n"
    L"  --third-range A-B  1/3 オクターブ帯域 A から B まで (例: 100-3.15k)\n"
    L"  --level DB         0, -2, ... -60\n";

bool OptionReader::Next()
{
    if (m_next >= m_args.size()) return false;
    m_current = m_next++;
    if (IsHelp(Word())) throw HelpRequested{};
    return true;
}

bool OptionReader::IsOption() const
{
    const std::string_view word = Word();
    return word.size() > 1 && word[0] == '-';
}

std::string_view OptionReader::Value()
{
    if (m_next >= m_args.size() || std::string_view(m_args[m_next]).starts_with("--"))
        Refuse(L"tess-cli: %s に値がありません", m_args[m_current]);
    m_valueAt = m_next++;
    return m_args[m_valueAt];
}

std::string OptionReader::Target(bool bareMeansStdout)
{
    const bool bare = m_next >= m_args.size() || std::string_view(m_args[m_next]).starts_with("--");
    if (bare && bareMeansStdout) return "-";
    const std::string target(Value());
    if (target.empty()) BadValue();
    if (IsWaveName(target))
        Refuse(L"tess-cli: %s の出力先に WAV ファイルは指定できません: %s", m_args[m_current], target.c_str());
    return target;
}

void OptionReader::BadValue() const
{
    Refuse(L"tess-cli: %s の値が正しくありません: %s", m_args[m_current], m_valueAt > m_current ? m_args[m_valueAt] : "");
}

void OptionReader::Unknown() const
{
    if (IsOption()) Refuse(L"tess-cli: 不明なオプションです: %s", m_args[m_current]);
    Refuse(L"tess-cli: 余分な引数です: %s", m_args[m_current]);
}

int ParseInputChannel(OptionReader& reader)
{
    int channel = -1;
    if (!ParseInt(reader.Value(), channel) || channel < 0 || channel > 64)
        Refuse(L"tess-cli: %s は 0 (モノラル) から 64 です", std::string(reader.Word()).c_str());
    return channel;
}

bool TextTargets::Read(OptionReader& reader, bool bareMeansStdout)
{
    const bool isJson = reader.Is("--json");
    if (!isJson && !reader.Is("--csv")) return false;
    (isJson ? json : csv) = reader.Target(bareMeansStdout);
    if (json == "-" && csv == "-") Refuse(L"tess-cli: --json と --csv は同時に指定できません");
    return true;
}

bool WriteTarget(const std::string& target, const std::string& text)
{
    if (target == "-") return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    return sys::WriteWholeFile(target, text);
}

void PrintUsage(const Command& c, const char* prefix, std::FILE* to)
{
    std::fprintf(to, "%s\n  %s %s%s%s\n", Text(L"使い方:").c_str(), prefix, c.name, *c.synopsis ? " " : "", c.synopsis);
    if (c.help) std::fputs(Text(c.help).c_str(), to);
    if (c.more) std::fputs(Text(c.more).c_str(), to);
}

int RunCommand(const Command& c, const char* prefix, Args args)
{
    try {
        return c.run(args);
    } catch (const HelpRequested&) {
        PrintUsage(c, prefix, stdout);
        return kExitOk;
    } catch (const UsageError& e) {
        Status().Clear();
        std::fprintf(stderr, "%s\n", e.text.c_str());
        Say(L"tess-cli: 使い方は %s %s --help で表示されます", prefix, c.name);
        return kExitUsage;
    }
}

int Dispatch(std::span<const Command> table, const char* prefix, const wchar_t* notes, Args args)
{
    const auto list = [&](std::FILE* to) {
        std::fprintf(to, "%s\n", Text(L"使い方:").c_str());
        for (const Command& c : table) std::fprintf(to, "  %s %s%s%s\n", prefix, c.name, *c.synopsis ? " " : "", c.synopsis);
        std::fprintf(to, "%s\n", Text(L"コマンドごとの使い方: %s COMMAND --help", prefix).c_str());
        if (notes) std::fputs(Text(notes).c_str(), to);
    };
    if (args.empty()) {
        Say(L"tess-cli: コマンドを指定してください");
        list(stderr);
        return kExitUsage;
    }
    const std::string_view name = args[0];
    if (IsHelp(name) || name == "help") {
        list(stdout);
        return kExitOk;
    }
    const auto command = std::find_if(table.begin(), table.end(), [&](const Command& c) { return name == c.name; });
    if (command == table.end()) {
        Say(L"tess-cli: 不明なコマンドです: %s", args[0]);
        list(stderr);
        return kExitUsage;
    }
    return RunCommand(*command, prefix, args.subspan(1));
}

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

void ParseRequest(Args args, bool playOptions, Request& r)
{
    // The engine's defaults, so the CLI and a fresh window agree on what "nothing chosen" means.
    const CMain defaults;
    r.selection = defaults.GetSelection();
    r.plan = defaults.GetPlayPlan();
    bool selectionGiven = false;
    OptionReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.Word();
        const bool choosesBands =
            arg == "--allpass" || arg == "--band" || arg == "--range" || arg == "--third" || arg == "--third-range";
        if (choosesBands) {
            if (selectionGiven)
                Refuse(L"tess-cli: --band, --range, --allpass, --third, --third-range のどれか一つを指定してください");
            selectionGiven = true;
        }
        if (arg == "--allpass") {
            r.selection.bands = engine::BandSelection::AllPass();
        } else if (arg == "--source") {
            const auto source = engine::ParseSourceName(reader.Value());
            if (!source) Refuse(L"tess-cli: --source は pink, white, other のどれかです");
            r.selection.source = *source;
        } else if (arg == "--band") {
            const auto band = engine::ParseOctaveIndex(reader.Value());
            if (!band) Refuse(L"tess-cli: --band は %s のどれかです", engine::OctaveLabelList().c_str());
            r.selection.bands = engine::BandSelection::Octaves(*band, *band);
        } else if (arg == "--range") {
            const auto range = engine::ParseOctaveRange(reader.Value());
            if (!range) Refuse(L"tess-cli: --range は帯域 %s のうち二つです (例: 125-1k)", engine::OctaveLabelList().c_str());
            r.selection.bands = *range;
        } else if (arg == "--third") {
            const auto band = engine::ParseThirdIndex(reader.Value());
            if (!band) Refuse(L"tess-cli: --third は %s のどれかです", engine::ThirdLabelList().c_str());
            r.selection.bands = engine::BandSelection::Thirds(*band, *band);
        } else if (arg == "--third-range") {
            const auto range = engine::ParseThirdRange(reader.Value());
            if (!range)
                Refuse(L"tess-cli: --third-range は 1/3 オクターブ帯域 %s のうち二つです (例: 100-3.15k)",
                       engine::ThirdLabelList().c_str());
            r.selection.bands = *range;
        } else if (arg == "--level") {
            // The window offers these levels only; other values would make cache files the
            // window never asks for.
            if (!ParseInt(reader.Value(), r.selection.levelDb) || !engine::IsOfferedLevel(r.selection.levelDb))
                Refuse(L"tess-cli: --level は 0, -2, -4, ... -60 です");
        } else if (playOptions && arg == "--mode") {
            const std::string_view value = reader.Value();
            if (value == "continuous") r.plan.mode = engine::PlayMode::Continuous;
            else if (value == "burst") r.plan.mode = engine::PlayMode::Burst;
            else if (value == "timed") r.plan.mode = engine::PlayMode::Timed;
            else Refuse(L"tess-cli: --mode は continuous, burst, timed のどれかです");
        } else if (playOptions && (arg == "--on" || arg == "--off")) {
            int s = 0;
            if (!ParseInt(reader.Value(), s) || !engine::IsBurstSeconds(s))
                Refuse(L"tess-cli: %s は %d から %d 秒です", std::string(arg).c_str(), engine::kBurstMinSec,
                       engine::kBurstMaxSec);
            (arg == "--on" ? r.plan.onSec : r.plan.offSec) = s;
        } else if (playOptions && arg == "--device") {
            r.device = std::string(reader.Value());
        } else if (playOptions && (arg == "--output-channel" || arg == "--channel")) {
            // --channel: the old spelling, kept for scripts; --output-channel is rt measure's word
            // for the same choice, and --channel elsewhere is an input's channel.
            const auto channels = snd::ChannelFromWord(reader.Value());
            if (!channels) Refuse(L"tess-cli: %s は left, right, both のどれかです", std::string(arg).c_str());
            r.channels = *channels;
        } else if (playOptions && arg == "--minutes") {
            if (!ParseInt(reader.Value(), r.plan.minutes) || !engine::IsPlayMinutes(r.plan.minutes))
                Refuse(L"tess-cli: --minutes は %d から %d です", engine::kPlayMinMinutes, engine::kPlayMaxMinutes);
            r.plan.mode = engine::PlayMode::Timed;
        } else {
            reader.Unknown();
        }
    }
}

int GenerateFile(Args args, bool playOptions, Request& r, CString& path)
{
    ParseRequest(args, playOptions, r);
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
