#include "PlaySound.h"

#include "sys/Sys.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Frames per device buffer. 1024 frames at 44.1 kHz is 23 ms: the delay between a start or stop
// and what is heard, and the granularity at which a restart begins the file anew.
constexpr Uint16 kDeviceBufferFrames = 1024;

class Player {
public:
    ~Player() { Release(); }

    BOOL Start(const wchar_t* path, DWORD flags)
    {
        std::lock_guard lock(m_mutex);
        Stop();
        if (!(flags & SND_FILENAME) || !(flags & SND_ASYNC) || path == nullptr)
            return FALSE;

        SDL_AudioSpec fileSpec{};
        std::vector<Uint8> samples;
        if (!Load(path, fileSpec, samples))
            return FALSE;

        if (!EnsureDevice(fileSpec))
            return TRUE; // no device: silence, by design not an error
        if (!ConvertToDevice(fileSpec, samples))
            return FALSE;
        if (samples.empty())
            return TRUE;

        SDL_LockAudioDevice(m_device);
        m_samples.swap(samples);
        m_position = 0;
        m_loop = (flags & SND_LOOP) != 0;
        m_playing = true;
        SDL_UnlockAudioDevice(m_device);
        SDL_PauseAudioDevice(m_device, 0);
        return TRUE; // the old samples die here, outside the device lock
    }

    void StopLocked()
    {
        std::lock_guard lock(m_mutex);
        Stop();
    }

    void ReleaseLocked()
    {
        std::lock_guard lock(m_mutex);
        Release();
    }

private:
    // Caller holds m_mutex.
    void Stop()
    {
        if (m_device == 0)
            return;
        std::vector<Uint8> old;
        SDL_LockAudioDevice(m_device);
        m_playing = false;
        old.swap(m_samples);
        SDL_UnlockAudioDevice(m_device);
    }

    void Release()
    {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device); // joins SDL's audio thread
            m_device = 0;
        }
        if (m_sdlAudioUp) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_sdlAudioUp = false;
        }
        m_samples.clear();
        m_playing = false;
    }

    static bool Load(const wchar_t* path, SDL_AudioSpec& format, std::vector<Uint8>& out)
    {
        const std::string utf8 = sys::WideToUtf8(path);
        SDL_RWops* rw = SDL_RWFromFile(utf8.c_str(), "rb");
        if (rw == nullptr)
            return false;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (SDL_LoadWAV_RW(rw, 1, &format, &buffer, &length) == nullptr)
            return false;
        out.assign(buffer, buffer + length);
        SDL_FreeWAV(buffer);
        return true;
    }

    // Opens the device at the first start, in the format of that first file, and lets SDL convert
    // to whatever the hardware wants: later files in the same format (all of ours) then need no
    // conversion of their own.
    bool EnsureDevice(const SDL_AudioSpec& fileSpec)
    {
        if (m_device != 0)
            return true;
        if (!m_sdlAudioUp) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return false;
            m_sdlAudioUp = true;
        }
        SDL_AudioSpec want{};
        want.freq = fileSpec.freq;
        want.format = fileSpec.format;
        want.channels = fileSpec.channels;
        want.samples = kDeviceBufferFrames;
        want.callback = &Player::Fill;
        want.userdata = this;
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &m_deviceSpec, 0);
        return m_device != 0; // starts paused: Start unpauses once the samples are in place

    }

    bool ConvertToDevice(const SDL_AudioSpec& from, std::vector<Uint8>& samples) const
    {
        SDL_AudioCVT cvt;
        const int built = SDL_BuildAudioCVT(&cvt, from.format, from.channels, from.freq,
                                            m_deviceSpec.format, m_deviceSpec.channels, m_deviceSpec.freq);
        if (built < 0)
            return false;
        if (built == 0)
            return true;
        const std::size_t inBytes = samples.size();
        if (inBytes > static_cast<std::size_t>(INT32_MAX) / static_cast<std::size_t>(cvt.len_mult))
            return false;
        samples.resize(inBytes * static_cast<std::size_t>(cvt.len_mult));
        cvt.buf = samples.data();
        cvt.len = static_cast<int>(inBytes);
        if (SDL_ConvertAudio(&cvt) != 0)
            return false;
        samples.resize(static_cast<std::size_t>(cvt.len_cvt));
        const std::size_t frameBytes = (SDL_AUDIO_BITSIZE(m_deviceSpec.format) / 8u) * m_deviceSpec.channels;
        samples.resize(samples.size() - samples.size() % frameBytes);
        return true;
    }

    // SDL's audio thread, with the device lock held.
    static void SDLCALL Fill(void* userdata, Uint8* stream, int len)
    {
        auto& self = *static_cast<Player*>(userdata);
        std::size_t done = 0;
        const std::size_t want = static_cast<std::size_t>(len);
        while (self.m_playing && done < want) {
            if (self.m_position >= self.m_samples.size()) {
                if (!self.m_loop) {
                    self.m_playing = false;
                    break;
                }
                self.m_position = 0;
            }
            const std::size_t n = std::min(want - done, self.m_samples.size() - self.m_position);
            std::memcpy(stream + done, self.m_samples.data() + self.m_position, n);
            self.m_position += n;
            done += n;
        }
        std::memset(stream + done, self.m_deviceSpec.silence, want - done);
    }

    std::mutex m_mutex;          // serialises callers
    bool m_sdlAudioUp = false;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_deviceSpec{};
    // Shared with the audio thread, changed only under SDL's device lock.
    std::vector<Uint8> m_samples; // whole file in the device's format, whole frames
    std::size_t m_position = 0;   // bytes
    bool m_loop = false;
    bool m_playing = false;
};

Player& ThePlayer()
{
    static Player player;
    return player;
}

} // namespace

BOOL PlaySoundW(const wchar_t* pszSound, void* /*hmod*/, DWORD fdwSound)
{
    if (pszSound == nullptr) {
        ThePlayer().StopLocked();
        return TRUE;
    }
    return ThePlayer().Start(pszSound, fdwSound);
}

namespace snd {

void ReleaseSoundDevice()
{
    ThePlayer().ReleaseLocked();
}

} // namespace snd
