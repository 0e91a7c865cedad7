#include "platform/sound/Player.h"

#include "platform/sys/Sys.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <SDL.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Frames per device buffer. 1024 frames at 44.1 kHz is 23 ms: the delay between a start or stop
// and what is heard, and the granularity at which a restart begins the file anew.
constexpr Uint16 kDeviceBufferFrames = 1024;
// Frames the reading thread decodes between two looks at its stop flag and two publications of
// its progress: about 1.5 s at 44.1 kHz, a few milliseconds of work.
constexpr std::size_t kReadBlockFrames = 65536;
// Frames read on the caller's thread at a new file's start: four device buffers (93 ms at
// 44.1 kHz) for the reading thread to start in.
constexpr std::size_t kFirstReadFrames = 4 * kDeviceBufferFrames;
constexpr double kCrossFadeSeconds = 0.05;

// What makes a kept file the file asked for: the same path, unchanged on disk.
struct FileKey {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileKey&) const = default;
};

bool KeyOf(const std::string& path, FileKey& key)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    key.path = path;
    key.size = static_cast<std::uint64_t>(st.st_size);
    key.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// One file's samples as float, interleaved. The reading thread fills them front to back and
// raises `ready` (release) after each block; the audio thread plays only frames below it.
struct Clip {
    FileKey key;
    int channels = 0;
    int rate = 0;
    std::size_t frames = 0;
    std::unique_ptr<float[]> samples; // frames x channels, allocated whole before reading
    std::atomic<std::size_t> ready{0};
    std::atomic<bool> cut{false};     // the file ended early: `ready` is the clip's length
    std::atomic<bool> stop{false};
    std::size_t fadeFrames = 0;       // cross-fade length at a loop wrap
};

// Scale of the file's integer samples to -1..1 (wavio keeps the integer scale).
float ScaleOf(wavio::SampleCoding coding)
{
    switch (coding) {
    case wavio::SampleCoding::Pcm8: return 1.0f / 128.0f;
    case wavio::SampleCoding::Pcm16: return 1.0f / 32768.0f;
    case wavio::SampleCoding::Pcm24: return 1.0f / 8388608.0f;
    case wavio::SampleCoding::Pcm32: return 1.0f / 2147483648.0f;
    case wavio::SampleCoding::Pcm64: return static_cast<float>(1.0 / 9223372036854775808.0);
    case wavio::SampleCoding::Float32:
    case wavio::SampleCoding::Float64: return 1.0f;
    }
    return 1.0f;
}

// Reads up to `want` frames from the file's position to the clip's end of what is read, and
// publishes them; a short file cuts the clip there. False when nothing more is to come.
bool ReadBlock(std::FILE* file, wavio::SampleCoding coding, Clip& clip, std::vector<std::uint8_t>& raw,
               std::size_t want)
{
    const std::size_t sampleBytes = static_cast<std::size_t>(wavio::BytesPerSample(coding));
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(clip.channels);
    const float scale = ScaleOf(coding);
    const std::size_t done = clip.ready.load(std::memory_order_relaxed); // only readers store it
    want = std::min(want, clip.frames - done);
    if (raw.size() < want * frameBytes)
        raw.resize(want * frameBytes);
    const std::size_t got = want ? std::fread(raw.data(), frameBytes, want, file) : 0;
    float* out = clip.samples.get() + done * static_cast<std::size_t>(clip.channels);
    const std::size_t count = got * static_cast<std::size_t>(clip.channels);
    if (coding == wavio::SampleCoding::Float32) {
        std::memcpy(out, raw.data(), count * sizeof(float));
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(wavio::DecodeSample(coding, raw.data() + i * sampleBytes)) * scale;
    }
    clip.ready.store(done + got, std::memory_order_release);
    if (got < want) {
        clip.cut.store(true, std::memory_order_release); // cut short on disk: the clip ends there
        return false;
    }
    return done + got < clip.frames;
}

// Reads the rest of the data chunk into the clip, a block at a time, on the clip's own thread.
// Closes the file.
void ReadSamples(std::FILE* file, wavio::SampleCoding coding, Clip& clip)
{
    std::vector<std::uint8_t> raw;
    while (!clip.stop.load(std::memory_order_relaxed) && ReadBlock(file, coding, clip, raw, kReadBlockFrames)) {
    }
    std::fclose(file);
}

class Player {
public:
    ~Player() { Release(); }

    BOOL Start(const wchar_t* path, DWORD flags)
    {
        std::lock_guard lock(m_mutex);
        Stop();
        if (!(flags & SND_FILENAME) || !(flags & SND_ASYNC) || path == nullptr)
            return FALSE;

        const std::string utf8 = sys::WideToUtf8(path);
        FileKey key;
        if (!KeyOf(utf8, key))
            return FALSE;
        std::shared_ptr<Clip> clip = m_clip;
        if (clip == nullptr || !(clip->key == key)) {
            // A refused file leaves the kept one alone; an accepted one replaces it.
            clip = Open(key);
            if (clip == nullptr)
                return FALSE;
            Forget();
        }

        if (!EnsureDevice(clip)) {
            Forget(); // no device: silence, by design not an error; nothing to keep a file for
            return TRUE;
        }

        SDL_LockAudioDevice(m_device);
        m_clip = clip;
        m_position = 0;
        m_loop = (flags & SND_LOOP) != 0;
        m_playing = true;
        SDL_UnlockAudioDevice(m_device);
        SDL_PauseAudioDevice(m_device, 0);
        return TRUE;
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

    std::vector<std::string> Devices()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> names;
        if (!EnsureSdlAudio())
            return names;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, 0))
                names.emplace_back(name);
        return names;
    }

    void SetDevice(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        if (name == m_deviceChoice)
            return;
        m_deviceChoice = name;
        CloseDevice();
    }

    std::string Device()
    {
        std::lock_guard lock(m_mutex);
        return m_deviceChoice;
    }

private:
    // Caller holds m_mutex. The clip stays kept for a restart.
    void Stop()
    {
        if (m_device == 0)
            return;
        SDL_LockAudioDevice(m_device);
        m_playing = false;
        SDL_UnlockAudioDevice(m_device);
    }

    // Drops the kept file: its reading thread is told to stop and joined (it stops within one
    // block), then the samples are freed outside the device lock.
    void Forget()
    {
        std::shared_ptr<Clip> old;
        if (m_device != 0) {
            SDL_LockAudioDevice(m_device);
            m_playing = false;
            old.swap(m_clip);
            SDL_UnlockAudioDevice(m_device);
        } else {
            old.swap(m_clip);
        }
        if (old)
            old->stop.store(true);
        if (m_reader.joinable())
            m_reader.join();
    }

    void CloseDevice()
    {
        Forget();
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device); // joins SDL's audio thread
            m_device = 0;
        }
    }

    void Release()
    {
        CloseDevice();
        if (m_sdlAudioUp) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_sdlAudioUp = false;
        }
    }

    // Checks the header and allocates the clip; EnsureDevice starts the reading once a device is
    // open. Caller holds m_mutex.
    std::shared_ptr<Clip> Open(const FileKey& key)
    {
        std::FILE* file = std::fopen(key.path.c_str(), "rb");
        if (file == nullptr)
            return nullptr;
        int channels = 0, rate = 0;
        wavio::DataChunkInfo info;
        bool accepted = wavio::CheckFileWalk(file, &channels, &rate) && std::fseek(file, 0, SEEK_SET) == 0;
        if (accepted) {
            wavio::WorkerFormatRule rule;
            rule.maxChannels = 65535;
            rule.requiredChannels = channels;
            accepted = wavio::ReadWorkerHeader(file, rule, {}, info) == wavio::HeaderResult::Ok &&
                       wavio::HasConsistentBlockAlign(info.format) && info.format.sampleRate > 0;
        }
        const auto coding = accepted ? wavio::CodingOf(info.format.formatTag, info.format.bitsPerSample)
                                     : std::nullopt;
        if (!coding) {
            std::fclose(file);
            return nullptr;
        }
        auto clip = std::make_shared<Clip>();
        clip->key = key;
        clip->channels = info.format.channels;
        clip->rate = static_cast<int>(info.format.sampleRate);
        clip->frames = static_cast<std::size_t>(info.frames);
        // Not value-initialised: the pages of a long file are touched only as they are read.
        clip->samples.reset(new (std::nothrow) float[std::max<std::size_t>(1, clip->frames * clip->channels)]);
        if (clip->samples == nullptr) {
            std::fclose(file);
            return nullptr;
        }
        clip->fadeFrames = std::min(static_cast<std::size_t>(std::lround(kCrossFadeSeconds * clip->rate)),
                                    clip->frames / 2);
        // The first frames are read here, a few kilobytes that the header's read has usually
        // brought in already: the device then has sound from its first buffer on, however long
        // the reading thread takes to start.
        std::vector<std::uint8_t> raw;
        ReadBlock(file, *coding, *clip, raw, kFirstReadFrames);
        m_pendingFile = file;
        m_pendingCoding = *coding;
        return clip;
    }

    bool EnsureSdlAudio()
    {
        if (m_sdlAudioUp)
            return true;
        // The program handles SIGINT and SIGTERM itself (closing its window, stopping a job);
        // SDL's own handlers would swallow them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        m_sdlAudioUp = true;
        return true;
    }

    // Opens the device in the clip's rate and channel count, or reopens it when it runs in
    // another. Starts the clip's reading when the clip is new. Caller holds m_mutex.
    bool EnsureDevice(const std::shared_ptr<Clip>& clip)
    {
        const bool newClip = m_pendingFile != nullptr;
        if (m_device != 0 && (m_deviceSpec.freq != clip->rate || m_deviceSpec.channels != clip->channels))
            CloseDevice();
        if (m_device == 0)
            OpenDevice(*clip);
        if (m_device == 0) {
            if (newClip) {
                std::fclose(m_pendingFile);
                m_pendingFile = nullptr;
            }
            return false;
        }
        if (newClip) {
            // Forget has joined the reading of the clip this one replaces.
            std::FILE* file = m_pendingFile;
            m_pendingFile = nullptr;
            const wavio::SampleCoding coding = m_pendingCoding;
            m_reader = std::thread([file, coding, clip] { ReadSamples(file, coding, *clip); });
        }
        return true;
    }

    void OpenDevice(const Clip& clip)
    {
        if (!EnsureSdlAudio())
            return;
        SDL_AudioSpec want{};
        want.freq = clip.rate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(std::min(clip.channels, 255));
        want.samples = kDeviceBufferFrames;
        want.callback = &Player::Fill;
        want.userdata = this;
        const char* name = nullptr;
        if (!m_deviceChoice.empty()) {
            bool known = false;
            const int count = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < count && !known; ++i) {
                const char* candidate = SDL_GetAudioDeviceName(i, 0);
                known = candidate != nullptr && m_deviceChoice == candidate;
            }
            if (known)
                name = m_deviceChoice.c_str();
            else
                std::fprintf(stderr, "output device \"%s\" is not available; playing on the default device\n",
                             m_deviceChoice.c_str());
        }
        // allowed_changes 0: SDL converts to whatever the output takes, so the callback always
        // delivers the file's own format.
        m_device = SDL_OpenAudioDevice(name, 0, &want, &m_deviceSpec, 0);
        if (m_device == 0 && name != nullptr) {
            std::fprintf(stderr, "output device \"%s\" cannot be opened (%s); playing on the default device\n",
                         name, SDL_GetError());
            m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &m_deviceSpec, 0);
        }
        // The device starts paused: Start unpauses once the clip is in place.
    }

    // Writes up to `count` frames of the clip from m_position on, cross-fading the wrap region
    // of a looped clip; returns the frames written (fewer when the reading has not got there).
    std::size_t Render(float* out, std::size_t count)
    {
        const Clip& clip = *m_clip;
        if (clip.frames == 0)
            return 0;
        const std::size_t ch = static_cast<std::size_t>(clip.channels);
        // `cut` before `ready`: a cut clip's length is the count published before the flag.
        const bool cut = clip.cut.load(std::memory_order_acquire);
        const std::size_t ready = clip.ready.load(std::memory_order_acquire);
        const std::size_t frames = cut ? ready : clip.frames;
        if (frames == 0)
            return 0;
        const std::size_t fade = m_loop ? std::min(clip.fadeFrames, frames / 2) : 0;
        const std::size_t fadeStart = frames - fade;
        std::size_t written = 0;
        while (written < count) {
            if (m_position >= frames) {
                if (!m_loop || ready < frames) {
                    if (!m_loop && ready >= frames)
                        m_playing = false;
                    break;
                }
                // The first `fade` frames were heard already, blended into the tail.
                m_position = fade;
                if (m_position >= frames)
                    m_position = 0;
            }
            if (m_position >= ready)
                break; // the reading has not got here yet: the rest of the buffer is silence
            const std::size_t limit = m_position < fadeStart ? std::min(fadeStart, ready) : std::min(frames, ready);
            const std::size_t n = std::min(count - written, limit - m_position);
            const float* src = clip.samples.get() + m_position * ch;
            float* dst = out + written * ch;
            if (m_position < fadeStart) {
                std::memcpy(dst, src, n * ch * sizeof(float));
            } else {
                for (std::size_t f = 0; f < n; ++f) {
                    const std::size_t k = m_position + f - fadeStart;
                    const double angle = (static_cast<double>(k) + 0.5) / static_cast<double>(fade) * (M_PI / 2);
                    const float tailGain = static_cast<float>(std::cos(angle));
                    const float headGain = static_cast<float>(std::sin(angle));
                    const float* head = clip.samples.get() + k * ch;
                    for (std::size_t c = 0; c < ch; ++c)
                        dst[f * ch + c] = src[f * ch + c] * tailGain + head[c] * headGain;
                }
            }
            m_position += n;
            written += n;
        }
        return written;
    }

    // SDL's audio thread, with the device lock held.
    static void SDLCALL Fill(void* userdata, Uint8* stream, int len)
    {
        auto& self = *static_cast<Player*>(userdata);
        const std::size_t frameBytes = sizeof(float) * self.m_deviceSpec.channels;
        const std::size_t frames = static_cast<std::size_t>(len) / frameBytes;
        std::size_t done = 0;
        if (self.m_playing && self.m_clip)
            done = self.Render(reinterpret_cast<float*>(stream), frames);
        std::memset(stream + done * frameBytes, 0, static_cast<std::size_t>(len) - done * frameBytes);
    }

    std::mutex m_mutex;          // serialises callers
    bool m_sdlAudioUp = false;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_deviceSpec{};
    std::string m_deviceChoice;  // empty: the default device
    std::thread m_reader;        // reads m_clip's samples; joined before another clip is kept
    std::FILE* m_pendingFile = nullptr; // header read by Open, handed to the reading thread
    wavio::SampleCoding m_pendingCoding = wavio::SampleCoding::Float32;
    // Shared with the audio thread, changed only under SDL's device lock.
    std::shared_ptr<Clip> m_clip; // the kept file; also what plays while m_playing
    std::size_t m_position = 0;   // frames
    bool m_loop = false;
    bool m_playing = false;
};

Player& ThePlayer()
{
    static Player player;
    return player;
}

} // namespace

namespace snd {

namespace detail {

BOOL Start(const wchar_t* path, DWORD flags)
{
    return ThePlayer().Start(path, flags);
}

void Stop()
{
    ThePlayer().StopLocked();
}

} // namespace detail

void ReleaseSoundDevice()
{
    ThePlayer().ReleaseLocked();
}

std::vector<std::string> OutputDevices()
{
    return ThePlayer().Devices();
}

void SetOutputDevice(const std::string& name)
{
    ThePlayer().SetDevice(name);
}

std::string OutputDevice()
{
    return ThePlayer().Device();
}

} // namespace snd
