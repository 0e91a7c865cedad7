// What the sound folder's streams share about SDL's devices: finding a device by its direction
// and name, and closing a device without waiting on a server that no longer answers.
//
// Threading: SDL's audio subsystem must be initialised by the caller (FindDevice); both may be
// called from any thread.
#pragma once

#include "sound/OutputDevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace snd {

// The index of `name` in SDL's list of `direction`'s devices now; nullopt when it is not listed.
// A device plugged back in before SDL has dropped its old entry is listed renumbered, as
// "<name> (2)", "<name> (3)", ...: when `name` itself is not listed, the first of those is it.
std::optional<int> FindDevice(Direction direction, const std::string& name);
// The name SDL lists that device under now (what SDL_OpenAudioDevice takes); nullopt when
// FindDevice finds none.
std::optional<std::string> ListedName(Direction direction, const std::string& name);

// Closes an SDL audio device on a thread of its own and waits for it at most kCloseDeadlineMs
// (sound/PlaySound.h). SDL's close joins its audio thread, which a sound server that does not
// answer (stopped, a stalled capture) holds in its poll for good; the closing thread is then left
// to the process's end, holding `keepAlive` (what the device's callback reads) until SDL lets go.
// True when the close finished; after false, SDL's audio subsystem must not be shut under it.
bool CloseDeviceWithin(std::uint32_t device, std::shared_ptr<void> keepAlive);

// What a stream's SDL callback holds instead of the stream itself: a device left behind by a
// close that did not finish may still call back after the stream has gone.
template <class Owner>
struct CallbackLink {
    std::mutex mutex;
    Owner* owner = nullptr;
};

// Closes a stream's device: the link lets go of its owner first (from then on the callback touches
// no stream, also from a device left behind), then the bounded close; SDL's audio subsystem,
// started by the stream when sdlAudioUp, is shut only when the device really closed. Afterwards
// device is 0, link empty and sdlAudioUp false.
void ReleaseDevice(std::uint32_t& device, std::shared_ptr<void> link, bool& sdlAudioUp);
template <class Owner>
void CloseLinkedDevice(std::uint32_t& device, std::shared_ptr<CallbackLink<Owner>>& link, bool& sdlAudioUp)
{
    if (link) {
        std::lock_guard lock(link->mutex);
        link->owner = nullptr;
    }
    ReleaseDevice(device, std::move(link), sdlAudioUp);
    link.reset();
}

} // namespace snd
