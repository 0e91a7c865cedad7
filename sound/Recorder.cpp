#include "sound/Recorder.h"

#include "sound/Devices.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace snd {

namespace {

// Frames per capture buffer: 1024 at 48 kHz is 21 ms, the granularity of Read's arrivals.
constexpr Uint16 kCaptureBufferFrames = 1024;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Audio is initialised per user (SDL counts its initialisations), so the player and any number
// of recorders take and release it independently.
bool InitSdlAudio()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

} // namespace

// Single producer (SDL's audio thread), single consumer (the owner's thread). Each side owns one
// index and publishes it with release; the other reads it with acquire, so a sample is read only
// after it was written, and overwritten only after it was read.
struct Recorder::Ring {
    explicit Ring(std::size_t capacity) : data(capacity) {}
    std::vector<float> data;
    std::atomic<std::uint64_t> written{0}; // samples ever written
    std::atomic<std::uint64_t> read{0};    // samples ever read
};

Recorder::Recorder() = default;

Recorder::~Recorder()
{
    Close();
}

bool Recorder::Open(const RecorderOptions& options, std::string& error)
{
    Close();
    if (options.sampleRate < 8000 || options.sampleRate > 768000 || options.channel < 0 ||
        options.channel > 255 || !(options.ringSeconds > 0.0)) {
        error = "invalid recording options";
        return false;
    }
    if (!InitSdlAudio()) {
        error = std::string("no sound driver: ") + SDL_GetError();
        return false;
    }
    m_sdlAudioUp = true;

    const char* name = nullptr;
    std::string listed; // the name SDL lists the device under now
    int deviceChannels = 0; // unknown
    SDL_AudioSpec native{};
    if (!options.device.empty()) {
        const std::optional<int> index = FindDevice(Direction::Input, options.device);
        const char* listedName = index ? SDL_GetAudioDeviceName(*index, 1) : nullptr;
        if (!index || listedName == nullptr) {
            error = "no input device \"" + options.device + "\"";
            Close();
            return false;
        }
        listed = listedName;
        name = listed.c_str();
        if (SDL_GetAudioDeviceSpec(*index, 1, &native) == 0)
            deviceChannels = native.channels;
    } else {
        char* defaultName = nullptr;
        if (SDL_GetDefaultAudioInfo(&defaultName, &native, 1) == 0)
            deviceChannels = native.channels;
        SDL_free(defaultName);
    }
    if (options.channel > 0 && deviceChannels > 0 && options.channel > deviceChannels) {
        error = "the input device has " + std::to_string(deviceChannels) + " channels, not " +
                std::to_string(options.channel);
        Close();
        return false;
    }

    // A chosen channel is taken from the device's own frame; the mono mix is the server's.
    m_channels = options.channel == 0 ? 1 : std::max(deviceChannels, options.channel);
    m_take = options.channel == 0 ? 0 : options.channel - 1;
    m_rate = options.sampleRate;
    const double ringSamples = std::ceil(options.ringSeconds * options.sampleRate);
    m_ring = std::make_unique<Ring>(static_cast<std::size_t>(std::max(ringSamples, 4.0 * kCaptureBufferFrames)));
    m_recorded = 0;
    m_overrun = 0;
    m_clipped = 0;
    m_lastDataNs = 0;

    SDL_AudioSpec want{};
    want.freq = options.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(m_channels);
    want.samples = kCaptureBufferFrames;
    want.callback = &Recorder::Callback;
    m_link = std::make_shared<CallbackLink>();
    m_link->owner = this;
    want.userdata = m_link.get();
    SDL_AudioSpec have{};
    // allowed_changes 0: SDL converts, so the callback always sees float frames at our rate.
    m_device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (m_device == 0) {
        error = std::string("the input device cannot be opened: ") + SDL_GetError();
        Close();
        return false;
    }
    m_opened = std::chrono::steady_clock::now();
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void Recorder::Close()
{
    CloseLinkedDevice(m_device, m_link, m_sdlAudioUp);
    m_ring.reset();
}

void Recorder::Callback(void* userdata, std::uint8_t* stream, int len)
{
    auto& link = *static_cast<CallbackLink*>(userdata);
    std::lock_guard lock(link.mutex);
    if (link.owner == nullptr)
        return;
    auto& self = *link.owner;
    const std::size_t frames = static_cast<std::size_t>(len) / (sizeof(float) * self.m_channels);
    self.Deliver(reinterpret_cast<const float*>(stream), frames);
}

void Recorder::Deliver(const float* frames, std::size_t count)
{
    Ring& ring = *m_ring;
    const std::size_t capacity = ring.data.size();
    const std::uint64_t written = ring.written.load(std::memory_order_relaxed);
    const std::uint64_t free = capacity - (written - ring.read.load(std::memory_order_acquire));
    const std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(free, count));
    std::uint64_t clipped = 0;
    const std::size_t stride = static_cast<std::size_t>(m_channels);
    for (std::size_t i = 0; i < count; ++i) {
        const float x = frames[i * stride + static_cast<std::size_t>(m_take)];
        clipped += std::fabs(x) >= kClipLevel;
        if (i < fits)
            ring.data[(written + i) % capacity] = x;
    }
    ring.written.store(written + fits, std::memory_order_release);
    if (fits < count)
        m_overrun.fetch_add(count - fits, std::memory_order_acq_rel);
    if (clipped != 0)
        m_clipped.fetch_add(clipped, std::memory_order_acq_rel);
    m_recorded.fetch_add(count, std::memory_order_acq_rel);
    if (count != 0)
        m_lastDataNs.store(NowNs(), std::memory_order_release);
}

std::size_t Recorder::Read(std::vector<float>& out)
{
    if (!m_ring)
        return 0;
    Ring& ring = *m_ring;
    const std::size_t capacity = ring.data.size();
    const std::uint64_t read = ring.read.load(std::memory_order_relaxed);
    const std::uint64_t available = ring.written.load(std::memory_order_acquire) - read;
    const std::size_t n = static_cast<std::size_t>(available);
    if (n == 0)
        return 0; // nothing new: an empty `out` has no storage to copy into
    const std::size_t at = out.size();
    out.resize(at + n);
    const std::size_t start = static_cast<std::size_t>(read % capacity);
    const std::size_t first = std::min(n, capacity - start);
    std::memcpy(out.data() + at, ring.data.data() + start, first * sizeof(float));
    std::memcpy(out.data() + at + first, ring.data.data(), (n - first) * sizeof(float));
    ring.read.store(read + n, std::memory_order_release);
    return n;
}

bool Recorder::Gone() const
{
    return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
}

bool Recorder::Stalled() const
{
    if (m_device == 0)
        return false;
    const std::int64_t last = m_lastDataNs.load(std::memory_order_acquire);
    const std::int64_t since = last != 0 ? last
                                         : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               m_opened.time_since_epoch())
                                               .count();
    return static_cast<double>(NowNs() - since) * 1e-9 > kLostAfterSeconds;
}

bool Recorder::Lost() const
{
    return Gone() || Stalled();
}

} // namespace snd
