// The player behind PlaySoundW and the output device (Player.cpp): what PlaySound.cpp and
// OutputDevice.cpp forward to.
#pragma once

#include "sound/OutputDevice.h"
#include "sound/PlaySound.h"

#include <string>
#include <vector>

namespace snd::detail {

BOOL Start(const wchar_t* path, DWORD flags); // PlaySoundW with a path
void Stop();                                  // PlaySoundW(nullptr, ...)

std::vector<std::string> Devices(Direction direction);
// The choice for the following starts; an open device is closed (a sound playing stops).
void SetChoice(const DeviceChoice& choice);
// The device a start would open now: the choice when listed, else the default (empty).
std::string DeviceInUse();

} // namespace snd::detail
