// The two streams a measurement runs on, as the band run sees them: an output that plays bursts
// of a noise to the sample and counts its frames, and an input whose captured frames are read in
// order. The band run reads time only as these counts; waiting is the streams' own business.
//
// SoundStreams are the real ones (snd::GatedOutput and snd::Recorder on the user's sound
// server). Any other pair with the same members (a simulated room for the tests, the benchmark)
// runs through PairStreams.
//
// Threading: one thread (the run's) calls everything.
#pragma once

#include "sound/GatedOutput.h"
#include "sound/OutputDevice.h"
#include "sound/Recorder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace measure {

struct StreamOptions {
    std::string outputDevice;   // empty: the default
    snd::ChannelChoice outputChannels = snd::ChannelChoice::Both;
    std::string inputDevice;    // empty: the default
    int inputChannel = 0;
    int secondInputChannel = 0; // 0: none; 1..n a second channel of the same input, read by ReadSecond
    int rate = 0;
};

// What the streams say of themselves besides their counts.
enum class StreamState {
    Running,
    Lost,      // a device went away
    Stalled,   // the streams stopped moving (the server answers no more)
};

class Streams {
public:
    struct Burst {
        std::uint64_t onFrame = 0, offFrame = 0; // in output frames since Open
        bool done = false;                       // offFrame has been played
    };
    virtual ~Streams() = default;

    // Opens both (closing what was open) at options.rate; false with the devices' reason.
    virtual bool Open(const StreamOptions& options, std::string& error) = 0;
    // Open, and at this rate.
    virtual bool IsOpen(int rate) const = 0;
    // Never waits without end: a device that does not close in a few seconds is left behind.
    virtual void Close() = 0;

    virtual void SetSamples(std::shared_ptr<const std::vector<float>> samples) = 0;
    virtual void StartBurst(std::size_t offset, std::uint64_t frames) = 0;
    virtual void Silence() = 0;
    virtual std::optional<Burst> LastBurst() const = 0;
    virtual std::uint64_t FramesPlayed() const = 0;

    // Appends the frames captured since the last call; returns how many.
    virtual std::size_t Read(std::vector<float>& out) = 0;
    // The second input channel's frames (StreamOptions::secondInputChannel), as Read reads the
    // first; none when no second channel is open.
    virtual std::size_t ReadSecond(std::vector<float>&) { return 0; }
    // Clipped input samples since Open, on either channel.
    virtual std::uint64_t Clipped() const = 0;
    virtual StreamState State() const = 0;

    // Lets the streams move on: returns after a short while, or once more frames have passed.
    virtual void Wait() = 0;
};

// The user's sound server: a gated output and a recorder.
class SoundStreams final : public Streams {
public:
    // An output that plays no frame, or an input that delivers none, for this long has stalled.
    static constexpr double kStallSeconds = snd::Recorder::kLostAfterSeconds;

    bool Open(const StreamOptions& options, std::string& error) override;
    bool IsOpen(int rate) const override;
    void Close() override;
    void SetSamples(std::shared_ptr<const std::vector<float>> samples) override { m_output.SetSamples(std::move(samples)); }
    void StartBurst(std::size_t offset, std::uint64_t frames) override { m_output.StartBurst(offset, frames); }
    void Silence() override { m_output.Silence(); }
    std::optional<Burst> LastBurst() const override;
    std::uint64_t FramesPlayed() const override { return m_output.FramesRendered(); }
    std::size_t Read(std::vector<float>& out) override { return m_recorder.Read(out); }
    std::size_t ReadSecond(std::vector<float>& out) override { return m_second.IsOpen() ? m_second.Read(out) : 0; }
    std::uint64_t Clipped() const override { return m_recorder.Clipped() + m_second.Clipped(); }
    StreamState State() const override;
    void Wait() override;

private:
    snd::GatedOutput m_output;
    snd::Recorder m_recorder;
    // The second channel: a second capture of the same device (its samples are not aligned to
    // the first's to the sample, which a steady level does not need).
    snd::Recorder m_second;
    int m_rate = 0;
    // The output's count when last seen to move, and when (steady clock, ns).
    mutable std::uint64_t m_lastPlayed = 0;
    mutable std::int64_t m_lastMovedNs = 0;
};

// Any pair with the members Streams names, without the interface's virtual base: a simulated
// pair (Lost(), no Stalled) for the tests and the benchmark. A pair with two input channels has
// Open(rate, inputChannel, secondInputChannel, error) and ReadSecond.
template <class Pair>
class PairStreams final : public Streams {
public:
    explicit PairStreams(Pair& pair) : m_pair(pair) {}
    bool Open(const StreamOptions& options, std::string& error) override
    {
        if constexpr (requires { m_pair.Open(0, 0, 0, error); })
            return m_pair.Open(options.rate, options.inputChannel, options.secondInputChannel, error);
        else
            return m_pair.Open(options.rate, error);
    }
    bool IsOpen(int rate) const override { return m_pair.IsOpen(rate); }
    void Close() override { m_pair.Close(); }
    void SetSamples(std::shared_ptr<const std::vector<float>> samples) override { m_pair.SetSamples(std::move(samples)); }
    void StartBurst(std::size_t offset, std::uint64_t frames) override { m_pair.StartBurst(offset, frames); }
    void Silence() override { m_pair.Silence(); }
    std::optional<Burst> LastBurst() const override
    {
        const auto b = m_pair.LastBurst();
        if (!b) return std::nullopt;
        return Burst{b->onFrame, b->offFrame, b->done};
    }
    std::uint64_t FramesPlayed() const override { return m_pair.FramesPlayed(); }
    std::size_t Read(std::vector<float>& out) override { return m_pair.Read(out); }
    std::size_t ReadSecond(std::vector<float>& out) override
    {
        if constexpr (requires { m_pair.ReadSecond(out); }) return m_pair.ReadSecond(out);
        else return 0;
    }
    std::uint64_t Clipped() const override { return m_pair.Clipped(); }
    StreamState State() const override { return m_pair.Lost() ? StreamState::Lost : StreamState::Running; }
    void Wait() override { m_pair.Wait(); }

private:
    Pair& m_pair;
};

} // namespace measure
