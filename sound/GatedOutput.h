// An output stream for interrupted noise: ON phases that copy a stretch of a sample buffer to the
// device, silence in between, switched to the sample.
//
// Unlike the looped player it owns its own device and never restarts a file at its beginning:
// each ON phase starts where the caller says, so that repeated bursts excite a room with
// different, independent stretches of the noise. The stream counts every frame it hands to the
// device from its opening, and reports an ON phase as the frame where it began and the frame
// after its last sample: the switch-off instant in the output's own sample clock.
//
// Mono float at the rate of the samples; the server converts to the device. A one-sided choice
// (left or right loudspeaker only, the other silent) opens a stereo stream instead.
//
// Threading: one owner thread calls Open, SetSamples, StartBurst and Close; the reports (Burst,
// FramesRendered, Lost) may be read from any thread. SDL's audio thread renders under SDL's
// device lock, which every change takes as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sound/OutputDevice.h"

namespace snd {

class GatedOutput {
public:
    struct Burst {
        std::uint64_t onFrame = 0;  // first ON sample, in frames since Open
        std::uint64_t offFrame = 0; // first silent sample after it
        bool done = false;          // offFrame has been rendered
    };

    GatedOutput();
    ~GatedOutput();
    GatedOutput(const GatedOutput&) = delete;
    GatedOutput& operator=(const GatedOutput&) = delete;

    // Opens the output `device` (one of OutputDevices(); empty: the default) at sampleRate Hz,
    // playing silence. False with a reason in `error` (English, for a log): no sound driver, an
    // unknown device, or the server refused the stream. An unknown device is an error here, not a
    // fall-back: a measurement must not excite another loudspeaker than the one chosen.
    bool Open(const std::string& device, int sampleRate, std::string& error,
              ChannelChoice channels = ChannelChoice::Both);
    // Never waits more than a few seconds (snd::CloseDeviceWithin): a device whose server stopped
    // answering is left behind.
    void Close();

    // The samples ON phases copy from (mono, at the rate opened). Replacing them ends an ON phase.
    void SetSamples(std::shared_ptr<const std::vector<float>> samples);
    // Begins an ON phase at the next device buffer: `frames` samples from `offset` on (wrapping
    // to the buffer's start at its end), then silence. Replaces an ON phase still running.
    void StartBurst(std::size_t offset, std::uint64_t frames);
    // Silences at once (an ON phase still running ends at the next buffer).
    void Silence();

    // The last ON phase as rendered so far; empty before the device started it.
    std::optional<Burst> LastBurst() const;
    std::uint64_t FramesRendered() const { return m_rendered.load(std::memory_order_acquire); }
    int SampleRate() const { return m_rate; }
    // The device went away (SDL stopped it).
    bool Lost() const;

private:
    // What the device's callback reaches the stream through: cut on Close, so that a device left
    // behind by a server that stopped answering renders silence and touches no stream.
    struct CallbackLink {
        std::mutex mutex;
        GatedOutput* owner = nullptr;
    };
    static void Callback(void* userdata, std::uint8_t* stream, int len);
    void Render(float* out, std::size_t count);

    std::uint32_t m_device = 0; // SDL_AudioDeviceID
    std::shared_ptr<CallbackLink> m_link;
    ChannelChoice m_channels = ChannelChoice::Both;
    bool m_sdlAudioUp = false;
    int m_rate = 0;
    std::atomic<std::uint64_t> m_rendered{0};
    // Under SDL's device lock.
    std::shared_ptr<const std::vector<float>> m_samples;
    bool m_pending = false;          // a StartBurst the device has not begun
    std::size_t m_position = 0;      // next sample to copy
    std::uint64_t m_remaining = 0;   // ON samples still to copy
    std::uint64_t m_frames = 0;      // ON length asked for
    std::optional<Burst> m_burst;
};

} // namespace snd
