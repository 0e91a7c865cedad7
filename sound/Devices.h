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

// Closes an SDL audio device and releases the caller's initialisation of SDL's audio, on a
// thread of its own: SDL joins the device's thread, which a server that stopped answering (a
// stalled capture, a suspended server) keeps blocked. True when that was done within
// kCloseSeconds; false when the device was left behind: its thread finishes the close whenever
// the server answers, holding `keepAlive` (what the device's callback reads) until then.
inline constexpr double kCloseSeconds = 3.0;
bool CloseDeviceWithin(std::uint32_t device, std::shared_ptr<void> keepAlive);

} // namespace snd
