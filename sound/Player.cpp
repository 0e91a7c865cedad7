#include "sound/Player.h"

#include "sound/Devices.h"

#include "platform/sys/Sys.h"
#include "platform/sys/TerminalText.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <SDL.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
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

// What makes a kept file the file asked for: the same path naming the same file, unchanged on
// disk. Size and modification time alone are not enough: another file of the same size can take
// the name with the old modification time (copied with its times kept); its inode or at least
// its change time differs, which no user can set back.
struct FileKey {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileKey&) const = default;
};

bool KeyOf(const std::string& path, FileKey& key)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    key.path = path;
    key.device = static_cast<std::uint64_t>(st.st_dev);
    key.inode = static_cast<std::uint64_t>(st.st_ino);
    key.size = static_cast<std::uint64_t>(st.st_size);
    key.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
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

// Reads up to `want` frames from the file's position to the clip's end of what is read, and
// publishes them; a short file cuts the clip there. False when nothing more is to come.
bool ReadBlock(std::FILE* file, wavio::SampleCoding coding, Clip& clip, std::vector<std::uint8_t>& raw,
               std::size_t want)
{
    const std::size_t sampleBytes = static_cast<std::size_t>(wavio::BytesPerSample(coding));
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(clip.channels);
    const std::size_t done = clip.ready.load(std::memory_order_relaxed); // only readers store it
    want = std::min(want, clip.frames - done);
    if (raw.size() < want * frameBytes)
        raw.resize(want * frameBytes);
    const std::size_t got = want ? std::fread(raw.data(), frameBytes, want, file) : 0;
    float* out = clip.samples.get() + done * static_cast<std::size_t>(clip.channels);
    const std::size_t count = got * static_cast<std::size_t>(clip.channels);
    wavio::DecodeToUnitFloat(coding, raw.data(), count, out);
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
        m_fault = {};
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
            Forget(); // nothing to keep a file for without a device
            m_fault = {snd::Fault::NoDevice, m_choice.device};
            return FALSE;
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

    void CloseOutputLocked()
    {
        std::lock_guard lock(m_mutex);
        CloseDevice();
    }

    snd::Fault CurrentFault()
    {
        std::lock_guard lock(m_mutex);
        if (m_fault.kind == snd::Fault::None && DeviceLost())
            m_fault = {snd::Fault::Lost, m_choice.device};
        return m_fault;
    }

    std::vector<std::string> Devices(snd::Direction direction)
    {
        std::lock_guard lock(m_mutex);
        return ListLocked(direction);
    }

    void SetChoice(const snd::DeviceChoice& choice)
    {
        std::lock_guard lock(m_mutex);
        if (choice == m_choice)
            return;
        // Closed first: the audio thread reads what the device was opened for, never m_choice.
        CloseDevice();
        m_choice = choice;
    }

    std::string DeviceInUse()
    {
        std::lock_guard lock(m_mutex);
        return ResolveLocked();
    }

private:
    std::vector<std::string> ListLocked(snd::Direction direction)
    {
        std::vector<std::string> names;
        if (!EnsureSdlAudio())
            return names;
        const int capture = direction == snd::Direction::Input ? 1 : 0;
        const int count = SDL_GetNumAudioDevices(capture);
        for (int i = 0; i < count; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, capture))
                names.emplace_back(name);
        return names;
    }

    // The one place that decides which device a start opens: the choice when the sound system
    // lists it now, else the default (empty).
    std::string ResolveLocked()
    {
        if (m_choice.device.empty())
            return {};
        if (!EnsureSdlAudio())
            return {};
        return snd::ListedName(snd::Direction::Output, m_choice.device).value_or(std::string());
    }

    // An open device that SDL has given up (its server ended, the device unplugged) reports
    // itself stopped although it was started.
    bool DeviceLost() const
    {
        return m_device != 0 && m_started && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
    }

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

    // Closes the device and keeps the clip (its reading goes on). Caller holds m_mutex.
    void CloseDevice()
    {
        if (m_device == 0)
            return;
        Stop();
        const SDL_AudioDeviceID device = m_device;
        m_device = 0;
        m_started = false;
        if (!snd::CloseDeviceWithin(device, nullptr)) {
            std::fprintf(stderr, "the sound system did not close the output device within %u ms; "
                                 "it is left to the end of the process\n", snd::kCloseDeadlineMs);
            m_hung = true;
        }
    }

    void Release()
    {
        Forget();
        CloseDevice();
        // A hung close still runs inside SDL's audio subsystem: it must not be shut under it.
        if (m_sdlAudioUp && !m_hung) {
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
        if (m_pendingFile != nullptr)
            std::fclose(m_pendingFile); // a clip refused for want of a device never started reading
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

    // The device's channel count for a clip: the clip's own, or stereo for one side only.
    int DeviceChannelsFor(const Clip& clip) const
    {
        return m_choice.channels == snd::ChannelChoice::Both ? std::min(clip.channels, 255) : 2;
    }

    // Opens the device in the clip's rate and channel count, or reopens it when it runs in
    // another or was lost. Starts the clip's reading when the clip is new. Caller holds m_mutex.
    bool EnsureDevice(const std::shared_ptr<Clip>& clip)
    {
        const bool newClip = m_pendingFile != nullptr;
        if (m_device != 0 && (m_deviceSpec.freq != clip->rate || m_deviceSpec.channels != DeviceChannelsFor(*clip) ||
                              m_routeFrom != clip->channels || DeviceLost()))
            CloseDevice();
        if (m_device == 0)
            OpenDevice(*clip);
        if (m_device == 0)
            return false;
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
        // After a close that never returned, the sound server is not answering: a new device
        // would hang in its opening the same way.
        if (m_hung || !EnsureSdlAudio())
            return;
        SDL_AudioSpec want{};
        want.freq = clip.rate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(DeviceChannelsFor(clip));
        want.samples = kDeviceBufferFrames;
        want.callback = &Player::Fill;
        want.userdata = this;
        const std::string resolved = ResolveLocked();
        if (resolved.empty() && !m_choice.device.empty())
            std::fprintf(stderr, "output device \"%s\" is not available; playing on the default device\n",
                         sys::EscapeForTerminal(m_choice.device).c_str());
        const char* name = resolved.empty() ? nullptr : resolved.c_str();
        // allowed_changes 0: SDL converts to whatever the output takes, so the callback always
        // delivers the format asked for.
        m_device = SDL_OpenAudioDevice(name, 0, &want, &m_deviceSpec, 0);
        if (m_device == 0 && name != nullptr) {
            std::fprintf(stderr, "output device \"%s\" cannot be opened (%s); playing on the default device\n",
                         sys::EscapeForTerminal(resolved).c_str(), SDL_GetError());
            m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &m_deviceSpec, 0);
        }
        if (m_device == 0)
            return;
        m_started = true; // from here on a stopped status means the device was lost
        m_routeFrom = clip.channels;
        // Under the device lock: SDL's audio thread runs from the opening on (silent while paused).
        SDL_LockAudioDevice(m_device);
        m_rightSide = m_choice.channels == snd::ChannelChoice::Right;
        // One side only: the callback renders the clip's frames here first, then spreads them.
        if (m_choice.channels != snd::ChannelChoice::Both)
            m_scratch.assign(static_cast<std::size_t>(m_deviceSpec.samples) * static_cast<std::size_t>(clip.channels),
                             0.0f);
        else
            m_scratch.clear();
        SDL_UnlockAudioDevice(m_device);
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

    // One side only: renders into the scratch frames and puts the chosen channel of each frame
    // on its side of the stereo device, the other side silent. Returns the frames written.
    std::size_t RenderOneSide(float* out, std::size_t count)
    {
        const std::size_t ch = static_cast<std::size_t>(m_clip->channels);
        const std::size_t capacity = m_scratch.size() / ch;
        const bool right = m_rightSide;
        // A stereo (or wider) file gives its own channel of that side; a mono file its one.
        const std::size_t from = right && ch >= 2 ? 1 : 0;
        const std::size_t side = right ? 1 : 0;
        std::size_t done = 0;
        while (done < count) {
            const std::size_t n = Render(m_scratch.data(), std::min(capacity, count - done));
            for (std::size_t f = 0; f < n; ++f) {
                out[(done + f) * 2 + side] = m_scratch[f * ch + from];
                out[(done + f) * 2 + (1 - side)] = 0.0f;
            }
            done += n;
            if (n == 0 || !m_playing)
                break;
        }
        return done;
    }

    // SDL's audio thread, with the device lock held.
    static void SDLCALL Fill(void* userdata, Uint8* stream, int len)
    {
        auto& self = *static_cast<Player*>(userdata);
        const std::size_t frameBytes = sizeof(float) * self.m_deviceSpec.channels;
        const std::size_t frames = static_cast<std::size_t>(len) / frameBytes;
        std::size_t done = 0;
        if (self.m_playing && self.m_clip) {
            if (self.m_scratch.empty())
                done = self.Render(reinterpret_cast<float*>(stream), frames);
            else
                done = self.RenderOneSide(reinterpret_cast<float*>(stream), frames);
        }
        std::memset(stream + done * frameBytes, 0, static_cast<std::size_t>(len) - done * frameBytes);
    }

    std::mutex m_mutex;          // serialises callers
    bool m_sdlAudioUp = false;
    bool m_hung = false;         // a close did not return: the sound system is left alone
    SDL_AudioDeviceID m_device = 0;
    bool m_started = false;      // m_device was opened by us (its stopped status means lost)
    SDL_AudioSpec m_deviceSpec{};
    int m_routeFrom = 0;         // channel count of the clips the device was opened for
    snd::DeviceChoice m_choice;
    snd::Fault m_fault;
    std::thread m_reader;        // reads m_clip's samples; joined before another clip is kept
    std::FILE* m_pendingFile = nullptr; // header read by Open, handed to the reading thread
    wavio::SampleCoding m_pendingCoding = wavio::SampleCoding::Float32;
    // Shared with the audio thread, changed only under SDL's device lock (or with no device).
    std::shared_ptr<Clip> m_clip; // the kept file; also what plays while m_playing
    std::vector<float> m_scratch; // one side only: a device buffer of the clip's frames
    bool m_rightSide = false;     // one side only: the right one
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

std::vector<std::string> Devices(Direction direction)
{
    return ThePlayer().Devices(direction);
}

void SetChoice(const DeviceChoice& choice)
{
    ThePlayer().SetChoice(choice);
}

std::string DeviceInUse()
{
    return ThePlayer().DeviceInUse();
}

} // namespace detail

void ReleaseSoundDevice()
{
    ThePlayer().ReleaseLocked();
}

void CloseOutputDevice()
{
    ThePlayer().CloseOutputLocked();
}

Fault CurrentFault()
{
    return ThePlayer().CurrentFault();
}

} // namespace snd
