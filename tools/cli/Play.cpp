// tess-cli play [SELECTION] [PLAY OPTIONS]: makes (or finds) the selection's file and plays it as
// the window's playback does, by the engine's schedule: looped from its start; in burst mode every
// ON phase starts it from the beginning again and the OFF phases are silent; timed play stops by
// itself. A stop signal ends it (exit 130 for SIGINT, 143 for SIGTERM and SIGHUP).
#include "tools/cli/Cli.h"

#include "platform/sound/PlaySound.h"
#include "platform/sys/Sys.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace cli {
namespace {

constexpr auto kTick = std::chrono::milliseconds(50);

std::string Clock(std::uint64_t ms)
{
    const std::uint64_t s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
    return buf;
}

// The status line of one tick.
std::string Describe(const engine::PlayPlan& plan, const engine::PlayStep& step, std::uint64_t msOnClock,
                     const std::string& name)
{
    switch (plan.mode) {
    case engine::PlayMode::Burst:
        return std::string(step.on ? "ON  " : "OFF ") + name + "  " + std::to_string(msOnClock / 1000) + "/" +
               std::to_string(step.on ? plan.onSec : plan.offSec) + " s  (Ctrl+C stops)";
    case engine::PlayMode::Timed:
        return "playing " + name + "  " + Clock(msOnClock) + " of " + Clock(msOnClock + step.msToNext) +
               "  (Ctrl+C stops)";
    case engine::PlayMode::Continuous:
        break;
    }
    return "playing " + name + "  " + Clock(msOnClock) + "  (Ctrl+C stops)";
}

int PlayFile(const Request& r, const CString& path)
{
    using Steady = std::chrono::steady_clock;
    snd::SetOutputDevice(r.device);
    auto start = [&]() { return PlaySoundW(path, nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC); };
    if (!start()) {
        Error("%s cannot be played", sys::WideToUtf8(path.Str()).c_str());
        return kExitFailure;
    }
    const std::string name = std::filesystem::path(sys::WideToUtf8(path.Str())).filename().string();
    if (!Status().IsTerminal()) std::fprintf(stderr, "%s: playing %s (Ctrl+C stops)\n", kTool, name.c_str());
    auto clockStart = Steady::now();
    bool on = true;
    while (!StopRequested().load()) {
        const auto now = Steady::now();
        const auto msOnClock =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart).count());
        const engine::PlayStep step = engine::Schedule(r.plan, on, msOnClock);
        if (step.over) break;
        if (step.switched) {
            on = step.on;
            clockStart = now;
            if (on) start();
            else PlaySoundW(nullptr, nullptr, 0);
            continue;
        }
        Status().Show(Describe(r.plan, step, msOnClock, name));
        std::this_thread::sleep_for(kTick);
    }
    PlaySoundW(nullptr, nullptr, 0);
    Status().Clear();
    std::fprintf(stderr, "%s: stopped\n", kTool);
    return StopExitStatus();
}

} // namespace

int RunPlay(Args args)
{
    Request request;
    CString path;
    if (const int status = GenerateFile(args, true, request, path); status != kExitOk) return status;
    return PlayFile(request, path);
}

} // namespace cli
