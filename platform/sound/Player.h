// The player behind PlaySoundW (Player.cpp): what PlaySound.cpp forwards to.
#pragma once

#include "platform/sound/PlaySound.h"

namespace snd::detail {

BOOL Start(const wchar_t* path, DWORD flags); // PlaySoundW with a path
void Stop();                                  // PlaySoundW(nullptr, ...)

} // namespace snd::detail
