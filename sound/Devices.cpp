#include "sound/Devices.h"

#include "sound/PlaySound.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string_view>
#include <thread>

namespace snd {

namespace {
// "<name> (N)" with N from 2: how SDL names a device whose name is listed already.
bool IsRenumbered(std::string_view candidate, const std::string& name)
{
    if (candidate.size() < name.size() + 4 || !candidate.starts_with(name)) return false;
    std::string_view rest = candidate.substr(name.size());
    if (!rest.starts_with(" (") || !rest.ends_with(")")) return false;
    rest = rest.substr(2, rest.size() - 3);
    return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos && rest != "0" &&
           rest != "1" && rest.front() != '0';
}
} // namespace

std::optional<int> FindDevice(Direction direction, const std::string& name)
{
    const int capture = direction == Direction::Input ? 1 : 0;
    const int count = SDL_GetNumAudioDevices(capture);
    std::optional<int> renumbered;
    for (int i = 0; i < count; ++i) {
        const char* candidate = SDL_GetAudioDeviceName(i, capture);
        if (candidate == nullptr) continue;
        if (name == candidate) return i;
        if (!renumbered && !name.empty() && IsRenumbered(candidate, name)) renumbered = i;
    }
    return renumbered;
}

std::optional<std::string> ListedName(Direction direction, const std::string& name)
{
    const std::optional<int> index = FindDevice(direction, name);
    if (!index) return std::nullopt;
    const char* listed = SDL_GetAudioDeviceName(*index, direction == Direction::Input ? 1 : 0);
    if (listed == nullptr) return std::nullopt;
    return std::string(listed);
}

bool CloseDeviceWithin(std::uint32_t device, std::shared_ptr<void> keepAlive)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([device, done, keep = std::move(keepAlive)]() mutable {
        SDL_CloseAudioDevice(device);
        keep.reset();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    }).detach();
    std::unique_lock lock(done->mutex);
    return done->cv.wait_for(lock, std::chrono::milliseconds(kCloseDeadlineMs), [&] { return done->done; });
}

void ReleaseDevice(std::uint32_t& device, std::shared_ptr<void> link, bool& sdlAudioUp)
{
    const bool closed = device == 0 || CloseDeviceWithin(device, std::move(link));
    device = 0;
    if (sdlAudioUp && closed) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioUp = false;
}

} // namespace snd
