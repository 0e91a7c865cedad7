// Looped, asynchronous playback of a WAV file: the one sound facility the program uses.
//
// PlaySoundW(path, nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC) checks the file's header on the
// calling thread and returns at once; the samples are read on a thread of the player's own and
// the sound begins with the first block read. A new start replaces whatever plays, and the new
// file starts from its first frame at the device's next buffer. PlaySoundW(nullptr, nullptr, 0)
// silences the output at once.
//
// The file being played is kept decoded (keyed by path, size and modification time) until
// another file is started: restarting the same file, as every burst ON phase does, only rewinds.
// A file regenerated under the same name is read anew. Only one file is ever held.
//
// The device runs in the file's own rate and channel count (float samples): a file of another
// rate or channel count reopens it, so no file is played in an earlier file's format. When the
// output cannot take that format, SDL converts.
//
// A looped file wraps without a click: its last 50 ms are cross-faded into its first 50 ms with
// equal-power gains (cos/sin), so one loop after the first lasts the file's length less 50 ms.
// A start always begins at the file's first sample exactly; the file is never changed.
//
// Files: RIFF WAVE, PCM 8/16/24/32/64 bit or IEEE float 32/64 bit, any channel count and rate
// (our noise files are mono float32). PCM is scaled to -1..1 (8 bit unsigned about 128).
//
// No audio device (no sound card, no sound server, SDL_AUDIODRIVER naming nothing usable) is not
// an error: the file's header is still checked, nothing is heard and the call succeeds. The
// device is opened at the first start and kept open, playing silence while stopped, so that a
// restart costs no device negotiation.
//
// SDL is told not to take the process's signals: SIGINT and SIGTERM stay with the program.
//
// Threading: every function here may be called from any thread; calls are serialised. SDL's
// audio thread reads the samples under SDL's device lock, which every change to the playing
// state takes as well; the reading thread publishes its progress through an atomic count.
#pragma once

#include "platform/win/WinApi.h"

#include <string>
#include <vector>

constexpr DWORD SND_SYNC = 0x00000000;      // not supported: playback is always asynchronous
constexpr DWORD SND_ASYNC = 0x00000001;
constexpr DWORD SND_NODEFAULT = 0x00000002; // implied: a file that cannot be played is silence
constexpr DWORD SND_LOOP = 0x00000008;
constexpr DWORD SND_FILENAME = 0x00020000;

// pszSound: a file path (with SND_FILENAME), or null to stop. hmod: unused, pass null.
// Returns TRUE when the file's header was accepted (even without a device) or when stopping;
// FALSE when the file cannot be opened or its header is refused, when SND_FILENAME is missing,
// or when SND_ASYNC is missing (synchronous playback is not offered). A failed start still
// stops what was playing, as a new start always replaces the old sound. A file whose samples
// turn out unreadable after the header (cut short on disk) plays what could be read.
BOOL PlaySoundW(const wchar_t* pszSound, void* hmod, DWORD fdwSound);

namespace snd {

// Closes the audio device and SDL's audio subsystem and forgets the kept file. The next start
// opens them again, reading SDL's environment (SDL_AUDIODRIVER, PULSE_SERVER ...) afresh. The
// program need not call it: the device is released at exit.
void ReleaseSoundDevice();

// The names of the output devices SDL's driver offers, in its order; empty without a driver.
std::vector<std::string> OutputDevices();

// The output device for the following starts, by one of OutputDevices' names; empty for the
// system's default. Takes effect at once (an open device is closed; a sound playing stops).
// A name that is unknown when the device is opened, or that fails to open, falls back to the
// default with a line on stderr; the choice itself is kept, so the device is tried again at
// the next opening.
void SetOutputDevice(const std::string& name);
std::string OutputDevice();

} // namespace snd
