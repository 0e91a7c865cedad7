// Looped, asynchronous playback of a WAV file: the one sound facility the program uses.
//
// PlaySoundW(path, nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC) checks the file's header on the
// calling thread and returns at once; the samples are read on a thread of the player's own and
// the sound begins with the first block read. A new start replaces whatever plays, and the new
// file starts from its first frame at the device's next buffer. PlaySoundW(nullptr, nullptr, 0)
// silences the output at once.
//
// The file being played is kept decoded (keyed by path, file identity, size, modification and
// change time) until another file is started: restarting the same file, as every burst ON phase
// does, only rewinds. A file regenerated or replaced under the same name is read anew. Only one
// file is ever held.
//
// The device runs in the file's own rate and channel count (float samples): a file of another
// rate or channel count reopens it, so no file is played in an earlier file's format. When the
// output cannot take that format, SDL converts. With one loudspeaker chosen (OutputDevice.h) the
// device runs in stereo and the other side is silent.
//
// A looped file wraps without a click: its last 50 ms are cross-faded into its first 50 ms with
// equal-power gains (cos/sin), so one loop after the first lasts the file's length less 50 ms.
// A start always begins at the file's first sample exactly; the file is never changed.
//
// Files: RIFF WAVE, PCM 8/16/24/32/64 bit or IEEE float 32/64 bit, any channel count and rate
// (our noise files are mono float32). Samples are decoded by wavio (DecodeToUnitFloat).
//
// A start that cannot reach an output device (no sound card, no sound server, the chosen and
// the default device both refusing) fails: PlaySoundW returns FALSE and CurrentFault() names
// the device. Sound goes nowhere only where that was asked for: SDL_AUDIODRIVER=dummy or disk.
// A device lost while open (its server ended, the device unplugged) is noticed the same way:
// CurrentFault() says so from then on, and the next start opens a device anew.
//
// The device is opened at the first start and kept open, playing silence while stopped, so that
// a restart costs no device negotiation; CloseOutputDevice releases it (the server's stream)
// when a play ends. Closing waits at most kCloseDeadlineMs for the sound system: a server that
// does not answer (stopped) is left to the process's end, and no later start of this process
// opens a device (NoDevice), so that neither a stop nor the process's exit can hang on it.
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
// Returns TRUE when the file plays on an output device, or when stopping; FALSE when the file
// cannot be opened or its header is refused, when SND_FILENAME is missing, when SND_ASYNC is
// missing (synchronous playback is not offered), or when no output device can be opened
// (CurrentFault() then says NoDevice). A failed start still
// stops what was playing, as a new start always replaces the old sound. A file whose samples
// turn out unreadable after the header (cut short on disk) plays what could be read.
BOOL PlaySoundW(const wchar_t* pszSound, void* hmod, DWORD fdwSound);

namespace snd {

// Closes the audio device and SDL's audio subsystem and forgets the kept file. The next start
// opens them again, reading SDL's environment (SDL_AUDIODRIVER, PULSE_SERVER ...) afresh. The
// program need not call it: the device is released at exit.
void ReleaseSoundDevice();

// Closes the output device (releasing the sound server's stream) and keeps the file, for the
// end of a play: a burst's OFF phase stops with PlaySoundW(nullptr, ...) and keeps the device.
void CloseOutputDevice();

// How long a close of the device waits for the sound system [ms].
inline constexpr unsigned kCloseDeadlineMs = 2000;

// What keeps the sound from the listener, as the player knows it now.
struct Fault {
    enum Kind {
        None,     // playing, or stopped by the caller, or the last start refused its file
        NoDevice, // the last start found no output device to open
        Lost,     // the open device went away (server ended, device unplugged)
    } kind = None;
    std::string device; // the chosen device's name; empty for the system's default
};
Fault CurrentFault();

} // namespace snd
