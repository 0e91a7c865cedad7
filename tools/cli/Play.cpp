// tess-cli play [SELECTION] [PLAY OPTIONS]: makes (or finds) the selection's file and plays it as
// the window's playback does, by the engine's schedule: looped from its start; in burst mode every
// ON phase starts it from the beginning again and the OFF phases are silent; timed play stops by
// itself. A stop signal ends it (exit 130 for SIGINT, 143 for SIGTERM and SIGHUP).
#include "tools/cli/Cli.h"

#include "sound/OutputDevice.h"
#include "sound/PlaySound.h"
#include "platform/sys/Sys.h"
#include "platform/sys/TerminalText.h"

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

std::string DeviceForMessage(const std::string& device)
{
    return device.empty() ? std::string("the default output device")
                          : "the output device \"" + sys::EscapeForTerminal(device) + "\"";
}

// A play that reaches no device fails; so does one whose named device goes away, while a lost
// default device is opened again (at once, or at the next ON phase).
int PlayFile(const Request& r, const CString& path)
{
    using Steady = std::chrono::steady_clock;
    snd::OutputDevice output;
    std::string error;
    output.Choose(r.device, error);
    output.ChooseChannels(r.channels, error);
    const auto start = [&]() {
        if (PlaySoundW(path, nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC)) return true;
        const snd::Fault fault = snd::CurrentFault();
        if (fault.kind == snd::Fault::NoDevice)
            Error("%s cannot be reached; nothing plays", DeviceForMessage(fault.device).c_str());
        else
            Error("%s cannot be played", sys::WideToUtf8(path.Str()).c_str());
        return false;
    };
    if (!start()) return kExitFailure;
    const std::string name = std::filesystem::path(sys::WideToUtf8(path.Str())).filename().string();
    if (!Status().IsTerminal()) std::fprintf(stderr, "%s: playing %s (Ctrl+C stops)\n", kTool, name.c_str());
    auto clockStart = Steady::now();
    bool on = true;
    bool reopenAtNextOn = false;
    while (!StopRequested().load()) {
        if (!reopenAtNextOn && snd::CurrentFault().kind == snd::Fault::Lost) {
            Status().Clear();
            Error("%s was lost", DeviceForMessage(r.device).c_str());
            if (!r.device.empty()) return kExitFailure;
            if (on) {
                if (!start()) return kExitFailure;
                Error("playing on the default output device again");
            } else {
                reopenAtNextOn = true;
            }
        }
        const auto now = Steady::now();
        const auto msOnClock =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart).count());
        const engine::PlayStep step = engine::Schedule(r.plan, on, msOnClock);
        if (step.over) break;
        if (step.switched) {
            on = step.on;
            clockStart = now;
            if (on) {
                // A restart must not play into nothing: a device gone meanwhile ends the play.
                if (!start()) {
                    Status().Clear();
                    return kExitFailure;
                }
                reopenAtNextOn = false;
            } else {
                PlaySoundW(nullptr, nullptr, 0);
            }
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
