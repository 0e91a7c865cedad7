// Recording from an input device of the user's sound server through SDL's capture.
//
// A Recorder opens one capture device (by a name of snd::ListDevices(Direction::Input), or the server's default)
// at a chosen rate, takes either the server's mono mix of the device or one of its channels,
// and hands every sample, as float in -1..1, to the caller's thread through a ring it reads with
// Read(). No sample is dropped or repeated on the way: SDL's audio thread only appends to the
// ring, the caller only takes from it, and a ring the caller let fill up counts what did not fit
// (Overrun) instead of overwriting what was not read.
//
// It watches for what makes a recording worthless: a device that went away (SDL stops it, or it
// delivers nothing for kLostAfterSeconds) and clipping (samples within 0.01 dB of full scale,
// which an input driven too hard delivers flat).
//
// SDL is told not to take the process's signals, as the player does.
//
// Threading: one caller thread owns the object (Open, Read, Close); the counters and Lost() may
// be read from any thread. SDL's audio thread writes the ring and the counters (atomics only).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace snd {

struct RecorderOptions {
    std::string device;          // one of ListDevices(Input); empty for the server's default source
    int sampleRate = 48000;      // Hz; the server converts the device's own rate
    int channel = 0;             // 0: the server's mono mix; 1..n: the device's channel n alone
    double ringSeconds = 20.0;   // what the caller may leave unread before samples are lost
};

class Recorder {
public:
    // No data for this long from a running device means it is gone (a server that lost a USB
    // microphone may keep the stream open and silent, without any sample).
    static constexpr double kLostAfterSeconds = 2.0;
    // |x| at or above this counts as clipped: 0.01 dB below full scale, above any 16-bit value
    // below the largest.
    static constexpr float kClipLevel = 0.9989f;

    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the device and starts recording. False with a reason in `error` (English, for a log;
    // front ends show their own text): no sound driver, unknown device, a channel the device
    // does not have, or the server refused the stream.
    bool Open(const RecorderOptions& options, std::string& error);
    // Stops and closes the device; what was recorded and not read is dropped. Never waits more
    // than a few seconds (snd::CloseDeviceWithin): a device whose server stopped answering is left
    // behind.
    void Close();
    bool IsOpen() const { return m_device != 0; }

    // Appends every sample recorded since the last call to `out`; returns how many.
    std::size_t Read(std::vector<float>& out);

    // The device went away, or delivered nothing for kLostAfterSeconds while open.
    bool Lost() const;
    // The two halves of Lost: SDL stopped the device; the device delivered nothing for
    // kLostAfterSeconds (a server that stopped answering, a source that no longer runs).
    bool Gone() const;
    bool Stalled() const;
    // Samples the server delivered since Open (read or not), and those lost to a full ring.
    std::uint64_t Recorded() const { return m_recorded.load(std::memory_order_acquire); }
    std::uint64_t Overrun() const { return m_overrun.load(std::memory_order_acquire); }
    // Clipped samples since Open.
    std::uint64_t Clipped() const { return m_clipped.load(std::memory_order_acquire); }
    int SampleRate() const { return m_rate; }
    // The device's channel count as opened (1 for the mono mix).
    int DeviceChannels() const { return m_channels; }

private:
    struct Ring;
    // What the device's callback reaches the recorder through: cut on Close, so that a device
    // left behind delivers nowhere.
    struct CallbackLink {
        std::mutex mutex;
        Recorder* owner = nullptr;
    };
    static void Callback(void* userdata, std::uint8_t* stream, int len);
    void Deliver(const float* frames, std::size_t count);

    std::uint32_t m_device = 0; // SDL_AudioDeviceID
    std::shared_ptr<CallbackLink> m_link;
    bool m_sdlAudioUp = false;
    int m_rate = 0;
    int m_channels = 1;
    int m_take = 0;             // the channel taken from each frame, 0-based
    std::unique_ptr<Ring> m_ring;
    std::chrono::steady_clock::time_point m_opened;
    std::atomic<std::int64_t> m_lastDataNs{0}; // steady clock of the last delivery; 0 none yet
    std::atomic<std::uint64_t> m_recorded{0};
    std::atomic<std::uint64_t> m_overrun{0};
    std::atomic<std::uint64_t> m_clipped{0};
};

} // namespace snd
