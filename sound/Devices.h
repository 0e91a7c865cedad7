// What the sound folder's streams share about SDL's devices: finding a device by its direction
// and name, and closing a device without waiting on a server that no longer answers.
//
// Threading: SDL's audio subsystem must be initialised by the caller (FindDevice); both may be
// called from any thread.
#pragma once

#include "sound/OutputDevice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace snd {

// The index of `name` in SDL's list of `direction`'s devices now; nullopt when it is not listed.
std::optional<int> FindDevice(Direction direction, const std::string& name);

// Closes an SDL audio device on a thread of its own and waits for it at most kCloseDeadlineMs
// (sound/PlaySound.h). SDL's close joins its audio thread, which a sound server that does not
// answer (stopped, a stalled capture) holds in its poll for good; the closing thread is then left
// to the process's end, holding `keepAlive` (what the device's callback reads) until SDL lets go.
// True when the close finished; after false, SDL's audio subsystem must not be shut under it.
bool CloseDeviceWithin(std::uint32_t device, std::shared_ptr<void> keepAlive);

} // namespace snd
