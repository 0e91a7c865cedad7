#include "sound/GatedOutput.h"

#include "sound/Devices.h"

#include <iterator>

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace snd {

namespace {

// 4096 frames at 48 kHz: 85 ms from StartBurst to sound, and the granularity of a start (the
// switching itself is to the sample). A measurement needs no quick start (it finds its switch-offs
// in the recording), and a long buffer rides over a busy machine's scheduling delays: with 1024
// frames a ten-minute stream on a loaded machine had seconds of dropouts, and the server dropped
// samples written after it had played silence in their place.
constexpr Uint16 kOutputBufferFrames = 4096;

} // namespace

GatedOutput::GatedOutput() = default;

GatedOutput::~GatedOutput()
{
    Close();
}

bool GatedOutput::Open(const std::string& device, int sampleRate, std::string& error, ChannelChoice channels)
{
    Close();
    if (sampleRate < 8000 || sampleRate > 768000) {
        error = "invalid output rate";
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound driver: ") + SDL_GetError();
        return false;
    }
    m_sdlAudioUp = true;
    const char* name = nullptr;
    std::optional<std::string> listed; // the name SDL lists the device under now
    if (!device.empty()) {
        listed = ListedName(Direction::Output, device);
        if (!listed) {
            error = "no output device \"" + device + "\"";
            Close();
            return false;
        }
        name = listed->c_str();
    }
    m_rate = sampleRate;
    m_channels = channels;
    m_rendered = 0;
    m_pending = false;
    m_remaining = 0;
    m_burst.reset();
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = channels == ChannelChoice::Both ? 1 : 2;
    want.samples = kOutputBufferFrames;
    want.callback = &GatedOutput::Callback;
    m_link = std::make_shared<CallbackLink>();
    m_link->owner = this;
    want.userdata = m_link.get();
    SDL_AudioSpec have{};
    m_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (m_device == 0) {
        error = std::string("the output device cannot be opened: ") + SDL_GetError();
        Close();
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void GatedOutput::Close()
{
    CloseLinkedDevice(m_device, m_link, m_sdlAudioUp);
    m_samples.reset();
}

void GatedOutput::SetSamples(std::shared_ptr<const std::vector<float>> samples)
{
    std::shared_ptr<const std::vector<float>> old;
    if (m_device != 0) SDL_LockAudioDevice(m_device);
    old.swap(m_samples);
    m_samples = std::move(samples);
    m_pending = false;
    m_remaining = 0;
    if (m_device != 0) SDL_UnlockAudioDevice(m_device);
    // `old` is freed here, outside the device lock.
}

void GatedOutput::StartBurst(std::size_t offset, std::uint64_t frames)
{
    if (m_device != 0) SDL_LockAudioDevice(m_device);
    m_pending = true;
    m_position = offset;
    m_frames = frames;
    if (m_device != 0) SDL_UnlockAudioDevice(m_device);
}

void GatedOutput::Silence()
{
    if (m_device != 0) SDL_LockAudioDevice(m_device);
    m_pending = false;
    if (m_remaining != 0 && m_burst) {
        m_burst->offFrame = m_rendered.load(std::memory_order_relaxed);
        m_burst->done = true;
    }
    m_remaining = 0;
    if (m_device != 0) SDL_UnlockAudioDevice(m_device);
}

std::optional<GatedOutput::Burst> GatedOutput::LastBurst() const
{
    if (m_device == 0) return m_burst;
    SDL_LockAudioDevice(m_device);
    const std::optional<Burst> burst = m_burst;
    SDL_UnlockAudioDevice(m_device);
    return burst;
}

bool GatedOutput::Lost() const
{
    return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
}

void GatedOutput::Callback(void* userdata, std::uint8_t* stream, int len)
{
    auto& link = *static_cast<CallbackLink*>(userdata);
    std::lock_guard lock(link.mutex);
    if (link.owner == nullptr) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    auto& self = *link.owner;
    float* out = reinterpret_cast<float*>(stream);
    const std::size_t values = static_cast<std::size_t>(len) / sizeof(float);
    if (self.m_channels == ChannelChoice::Both) {
        self.Render(out, values);
        return;
    }
    // One side plays the noise, the other is silent; rendered a stretch at a time, since the
    // audio thread allocates nothing.
    const std::size_t side = self.m_channels == ChannelChoice::Right ? 1 : 0;
    float mono[512];
    for (std::size_t frame = 0, frames = values / 2; frame < frames;) {
        const std::size_t n = std::min(std::size(mono), frames - frame);
        self.Render(mono, n);
        for (std::size_t i = 0; i < n; ++i, ++frame) {
            out[2 * frame + side] = mono[i];
            out[2 * frame + 1 - side] = 0.0f;
        }
    }
}

void GatedOutput::Render(float* out, std::size_t count)
{
    const std::uint64_t start = m_rendered.load(std::memory_order_relaxed);
    const std::vector<float>* samples = m_samples.get();
    if (m_pending && samples != nullptr && !samples->empty()) {
        m_pending = false;
        m_remaining = m_frames;
        m_position %= samples->size();
        m_burst = Burst{start, start + m_frames, m_frames == 0};
    }
    std::size_t done = 0;
    while (m_remaining != 0 && done < count && samples != nullptr) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({m_remaining, count - done, samples->size() - m_position}));
        std::memcpy(out + done, samples->data() + m_position, n * sizeof(float));
        done += n;
        m_remaining -= n;
        m_position += n;
        if (m_position == samples->size()) m_position = 0;
        if (m_remaining == 0 && m_burst) m_burst->done = true;
    }
    std::memset(out + done, 0, (count - done) * sizeof(float));
    m_rendered.store(start + count, std::memory_order_release);
}

} // namespace snd
