// Looped, asynchronous playback of a WAV file: the one sound facility the program uses.
//
// PlaySoundW(path, nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC) loads the whole file, converts it
// to the output device's format and loops it from its first frame; it returns as soon as the
// sound is queued. A new start replaces whatever plays (the new file starts from its beginning at
// the device's next buffer). PlaySoundW(nullptr, nullptr, 0) silences the output.
//
// Files: whatever SDL_LoadWAV accepts (PCM 8/16/24/32 bit, IEEE float 32/64 bit, any channel
// count and rate; our noise files are mono float32).
//
// No audio device (no sound card, no sound server, SDL_AUDIODRIVER naming nothing usable) is not
// an error: the file is still loaded and checked, nothing is heard and the call succeeds. The
// device is opened at the first start and kept open, playing silence while stopped, so that a
// restart costs no device negotiation.
//
// Threading: PlaySoundW and ReleaseSoundDevice may be called from any thread; calls are
// serialised. SDL's audio thread reads the loaded samples under SDL's device lock, which every
// change to them takes as well.
#pragma once

#include "win/WinApi.h"

constexpr DWORD SND_SYNC = 0x00000000;      // not supported: playback is always asynchronous
constexpr DWORD SND_ASYNC = 0x00000001;
constexpr DWORD SND_NODEFAULT = 0x00000002; // implied: a file that cannot be played is silence
constexpr DWORD SND_LOOP = 0x00000008;
constexpr DWORD SND_FILENAME = 0x00020000;

// pszSound: a file path (with SND_FILENAME), or null to stop. hmod: unused, pass null.
// Returns TRUE when the file was loaded (even without a device) or when stopping; FALSE when the
// file cannot be read or decoded, when SND_FILENAME is missing, or when SND_ASYNC is missing
// (synchronous playback is not offered). A failed start still stops what was playing, as a new
// start always replaces the old sound.
BOOL PlaySoundW(const wchar_t* pszSound, void* hmod, DWORD fdwSound);

namespace snd {

// Closes the audio device and SDL's audio subsystem. The next start opens them again, reading
// SDL's environment (SDL_AUDIODRIVER ...) afresh. The program need not call it: the device is
// released at exit.
void ReleaseSoundDevice();

} // namespace snd
