// The output side of a simulated pair of streams: the band noise it plays, the bursts started
// and silenced as the gated output does, rendered a device buffer at a time on the pair's clock.
//
// Threading: one thread at a time (the pair's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

struct SimulatedBurst {
    std::uint64_t onFrame = 0, offFrame = 0;   // output frames
    bool done = false;
};

class SimulatedGate {
public:
    // Forgets the burst and any asked for (a pair opened again starts silent at frame 0).
    void Reset()
    {
        m_burst.reset();
        m_pending = false;
        m_remaining = 0;
    }
    void SetSamples(std::shared_ptr<const std::vector<float>> samples)
    {
        m_samples = std::move(samples);
        m_pending = false;
        m_remaining = 0;
    }
    void StartBurst(std::size_t offset, std::uint64_t frames)
    {
        m_pending = true;
        m_position = offset;
        m_frames = frames;
    }
    // played: the output's frame now, where a burst cut short ends.
    void Silence(std::uint64_t played)
    {
        m_pending = false;
        if (m_remaining != 0 && m_burst) {
            m_burst->offFrame = played;
            m_burst->done = true;
            m_offFrames.back() = played;
        }
        m_remaining = 0;
    }
    // The next out.size() output frames from frame `played` on, into out (zeros where silent).
    void Render(std::vector<float>& out, std::uint64_t played)
    {
        const std::vector<float>* samples = m_samples.get();
        if (m_pending && samples != nullptr && !samples->empty()) {
            m_pending = false;
            m_remaining = m_frames;
            m_position %= samples->size();
            m_burst = SimulatedBurst{played, played + m_frames, m_frames == 0};
            m_offFrames.push_back(played + m_frames);
        }
        for (std::size_t i = 0; i < out.size() && m_remaining != 0 && samples != nullptr; ++i) {
            out[i] = (*samples)[m_position];
            m_position = (m_position + 1) % samples->size();
            if (--m_remaining == 0 && m_burst) m_burst->done = true;
        }
    }
    std::optional<SimulatedBurst> LastBurst() const { return m_burst; }
    // The switch-off frame of every burst as played, since construction.
    const std::vector<std::uint64_t>& OffFrames() const { return m_offFrames; }

private:
    std::shared_ptr<const std::vector<float>> m_samples;
    bool m_pending = false;
    std::size_t m_position = 0;
    std::uint64_t m_remaining = 0, m_frames = 0;
    std::optional<SimulatedBurst> m_burst;
    std::vector<std::uint64_t> m_offFrames;
};

} // namespace testsupport
