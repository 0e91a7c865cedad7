#include "sound/Devices.h"

#include <SDL.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace snd {

std::optional<int> FindDevice(Direction direction, const std::string& name)
{
    const int capture = direction == Direction::Input ? 1 : 0;
    const int count = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i) {
        const char* candidate = SDL_GetAudioDeviceName(i, capture);
        if (candidate != nullptr && name == candidate) return i;
    }
    return std::nullopt;
}

bool CloseDeviceWithin(std::uint32_t device, std::shared_ptr<void> keepAlive)
{
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    std::thread([device, closed, keep = std::move(keepAlive)]() mutable {
        if (device != 0) SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        keep.reset();
        closed->set_value();
    }).detach();
    return done.wait_for(std::chrono::duration<double>(kCloseSeconds)) == std::future_status::ready;
}

} // namespace snd
