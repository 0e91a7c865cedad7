// Records what the playback dialog starts instead of opening a sound device. Linked as an object
// file of the test program, so the linker takes this PlaySoundW and never the SDL one out of the
// sound library.
#include "program/tests/ProgramFolder.h"

#include "sound/PlaySound.h"

namespace apptest {

std::vector<std::wstring>& PlayedSounds()
{
    static std::vector<std::wstring> played;
    return played;
}

} // namespace apptest

BOOL PlaySoundW(const wchar_t* pszSound, void*, DWORD fdwSound)
{
    if (pszSound != nullptr && (fdwSound & SND_FILENAME))
        apptest::PlayedSounds().emplace_back(pszSound);
    return TRUE;
}
