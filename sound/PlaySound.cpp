// PlaySoundW in a file of its own: tests of the windows replace it with a recorder of their own
// while still linking the rest of the player (the device list and choice).
#include "sound/Player.h"

BOOL PlaySoundW(const wchar_t* pszSound, void* /*hmod*/, DWORD fdwSound)
{
    if (pszSound == nullptr) {
        snd::detail::Stop();
        return TRUE;
    }
    return snd::detail::Start(pszSound, fdwSound);
}
