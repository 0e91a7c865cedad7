// A measurement's two streams without a sound server: what the output plays passes through a
// synthetic room (a StreamingConvolver on its response, with a background) into the input, on a
// clock that advances by frames each time the caller waits. No server, no wall clock: a band of
// a minute runs in well under a second.
//
// The faults a real pair can have are options: a latency between output and input, a capture
// that stalls (delivers nothing) from an output frame on, devices that go away from a frame on,
// a gain before the input (enough of it clips), an input that hears nothing at all. A room whose
// decay outlasts the OFF phase is a matter of the response given.
//
// The pair has the members measure::Streams names (measure::PairStreams runs it), and keeps what
// a test compares against: every switch-off as played and every sample the input delivered.
//
// Threading: one thread at a time (the measurement's).
#pragma once

#include "testsupport/SimulatedGate.h"
#include "testsupport/StreamingConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct SimulatedRoom {
    int rate = 16000;
    std::vector<float> response;       // the room's impulse response at `rate`
    double backgroundRms = 1e-4;       // white noise the input hears besides the room
    std::size_t latencyFrames = 0;     // the input hears the output this much later
    std::size_t stepFrames = 1024;     // frames the clock advances per Wait (a device buffer)
    double inputGain = 1.0;
    bool silentInput = false;          // the input delivers zeros: no room, no background
    float clipLevel = 1.0f;            // |x| at or above counts as clipped (the recorder's level)
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t stallFrom = kNever;  // output frame from which the input delivers nothing
    std::uint64_t lostFrom = kNever;   // output frame from which the devices are gone
};

class SimulatedStreams {
public:
    using Burst = SimulatedBurst;

    explicit SimulatedStreams(SimulatedRoom room) : m_room(std::move(room)) {}

    bool Open(int rate, std::string& error)
    {
        Close();
        if (rate != m_room.rate) {
            error = "the simulated room runs at " + std::to_string(m_room.rate) + " Hz";
            return false;
        }
        m_convolver = std::make_unique<StreamingConvolver>(m_room.response, m_room.stepFrames, m_room.backgroundRms,
                                                           ++m_opens);
        m_played = 0;
        m_gate.Reset();
        m_queue.clear();
        std::mt19937 gen(m_opens);
        std::normal_distribution<float> background(0.0f, static_cast<float>(m_room.backgroundRms));
        for (std::size_t i = 0; i < m_room.latencyFrames; ++i) m_queue.push_back(background(gen));
        m_open = true;
        ++m_openCount;
        return true;
    }
    bool IsOpen(int rate) const { return m_open && rate == m_room.rate && !Lost(); }
    void Close()
    {
        if (m_open) m_closedAt = m_played;
        m_open = false;
        m_convolver.reset();
        m_available.clear();
    }

    void SetSamples(std::shared_ptr<const std::vector<float>> samples) { m_gate.SetSamples(std::move(samples)); }
    void StartBurst(std::size_t offset, std::uint64_t frames) { m_gate.StartBurst(offset, frames); }
    void Silence() { m_gate.Silence(m_played); }
    std::optional<Burst> LastBurst() const { return m_gate.LastBurst(); }
    std::uint64_t FramesPlayed() const { return m_played; }

    std::size_t Read(std::vector<float>& out)
    {
        out.insert(out.end(), m_available.begin(), m_available.end());
        const std::size_t n = m_available.size();
        m_available.clear();
        return n;
    }
    std::uint64_t Clipped() const { return m_clipped; }
    bool Lost() const { return m_open && m_played >= m_room.lostFrom; }

    // One device buffer: the output plays stepFrames, the input delivers as many.
    void Wait()
    {
        if (!m_open) return;
        const std::size_t step = m_room.stepFrames;
        std::vector<float> out(step, 0.0f);
        m_gate.Render(out, m_played);
        std::vector<float> heard;
        m_convolver->Process(out.data(), out.size(), heard);
        m_queue.insert(m_queue.end(), heard.begin(), heard.end());
        const bool stalled = m_played >= m_room.stallFrom;
        for (std::size_t i = 0; i < step && !m_queue.empty(); ++i) {
            float x = m_room.silentInput ? 0.0f : static_cast<float>(m_queue.front() * m_room.inputGain);
            m_queue.pop_front();
            if (stalled) continue;
            x = std::clamp(x, -1.0f, 1.0f);
            m_clipped += std::fabs(x) >= m_room.clipLevel;
            m_available.push_back(x);
            m_captured.push_back(x);
        }
        m_played += step;
    }

    // What the tests compare against: the switch-off frames of every burst as played, every
    // sample the input delivered since construction, where the output stood at the last Close,
    // and how often the pair was opened.
    const std::vector<std::uint64_t>& OffFrames() const { return m_gate.OffFrames(); }
    const std::vector<float>& Captured() const { return m_captured; }
    std::uint64_t ClosedAt() const { return m_closedAt; }
    int OpenCount() const { return m_openCount; }

private:
    SimulatedRoom m_room;
    std::unique_ptr<StreamingConvolver> m_convolver;
    bool m_open = false;
    unsigned m_opens = 0;
    int m_openCount = 0;
    std::uint64_t m_played = 0, m_clipped = 0, m_closedAt = 0;
    SimulatedGate m_gate;
    std::deque<float> m_queue;
    std::vector<float> m_available, m_captured;
};

} // namespace testsupport
