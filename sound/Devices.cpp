#include "sound/Devices.h"

#include "sound/PlaySound.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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

} // namespace snd
