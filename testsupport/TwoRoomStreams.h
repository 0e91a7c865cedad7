// The streams of a measurement between two rooms without a sound server: what the output plays
// passes through a source room (an impulse response) into input channel 1 and, through a wall
// and a receiving room (one impulse response: the wall's filter convolved with the room's), with
// the receiving room's background, into input channel 2, on a clock that advances by frames each
// time the caller waits, as SimulatedStreams does for one room.
//
// Channel 0 (the input's mono mix) hears the receiving room. Faults are options: a channel that
// hears nothing, a gain before the inputs (enough of it clips), a capture that stalls and
// devices that go away from an output frame on.
//
// The pair has the members measure::PairStreams runs, with the second input channel.
//
// Threading: one thread at a time.
#pragma once

#include "testsupport/SimulatedGate.h"
#include "testsupport/StreamingConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct TwoRooms {
    int rate = 16000;
    std::vector<float> sourceResponse;   // output -> the source room's microphone
    std::vector<float> receiveResponse;  // output -> wall -> the receiving room's microphone
    double sourceBackgroundRms = 1e-4, receiveBackgroundRms = 1e-4; // white noise each room hears
    std::size_t stepFrames = 1024;       // frames per Wait (a device buffer)
    double inputGain = 1.0;
    int silentChannel = 0;               // 1 or 2: that channel delivers zeros
    float clipLevel = 1.0f;
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t stallFrom = kNever, lostFrom = kNever; // output frames (counted over every Open)
};

class TwoRoomStreams {
public:
    using Burst = SimulatedBurst;

    explicit TwoRoomStreams(TwoRooms rooms) : m_rooms(std::move(rooms)) {}

    bool Open(int rate, int channel, int second, std::string& error)
    {
        Close();
        if (rate != m_rooms.rate) {
            error = "the simulated rooms run at " + std::to_string(m_rooms.rate) + " Hz";
            return false;
        }
        if (channel < 0 || channel > 2 || second < 0 || second > 2) {
            error = "the simulated input has channels 1 and 2";
            return false;
        }
        if (m_total >= m_rooms.lostFrom) {
            error = "the simulated devices are gone";
            return false;
        }
        ++m_opens;
        m_source = std::make_unique<StreamingConvolver>(m_rooms.sourceResponse, m_rooms.stepFrames,
                                                        m_rooms.sourceBackgroundRms, 2 * m_opens);
        m_receive = std::make_unique<StreamingConvolver>(m_rooms.receiveResponse, m_rooms.stepFrames,
                                                         m_rooms.receiveBackgroundRms, 2 * m_opens + 1);
        m_channel = channel;
        m_second = second;
        m_played = 0;
        m_gate.Reset();
        m_open = true;
        return true;
    }
    bool IsOpen(int rate) const { return m_open && rate == m_rooms.rate && !Lost(); }
    void Close()
    {
        m_open = false;
        m_source.reset();
        m_receive.reset();
        m_first.clear();
        m_secondSamples.clear();
    }

    void SetSamples(std::shared_ptr<const std::vector<float>> samples) { m_gate.SetSamples(std::move(samples)); }
    void StartBurst(std::size_t offset, std::uint64_t frames) { m_gate.StartBurst(offset, frames); }
    void Silence() { m_gate.Silence(m_played); }
    std::optional<Burst> LastBurst() const { return m_gate.LastBurst(); }
    std::uint64_t FramesPlayed() const { return m_played; }

    std::size_t Read(std::vector<float>& out) { return Take(m_first, out); }
    std::size_t ReadSecond(std::vector<float>& out) { return Take(m_secondSamples, out); }
    std::uint64_t Clipped() const { return m_clipped; }
    bool Lost() const { return m_open && m_total >= m_rooms.lostFrom; }

    void Wait()
    {
        if (!m_open) return;
        const std::size_t step = m_rooms.stepFrames;
        std::vector<float> out(step, 0.0f);
        m_gate.Render(out, m_played);
        // Only the rooms a channel hears are run: the convolutions are the pair's cost.
        std::vector<float> heard[2];
        if (m_channel == 1 || m_second == 1) m_source->Process(out.data(), step, heard[0]);
        if (m_channel != 1 || (m_second != 0 && m_second != 1)) m_receive->Process(out.data(), step, heard[1]);
        m_played += step;
        m_total += step;
        if (m_total >= m_rooms.stallFrom) return;
        const auto deliver = [&](int channel, std::vector<float>& into) {
            const std::vector<float>& from = heard[channel == 1 ? 0 : 1];
            for (float x : from) {
                x = m_rooms.silentChannel == channel ? 0.0f : static_cast<float>(x * m_rooms.inputGain);
                x = std::clamp(x, -1.0f, 1.0f);
                m_clipped += std::fabs(x) >= m_rooms.clipLevel;
                into.push_back(x);
            }
        };
        deliver(m_channel, m_first);
        if (m_second != 0) deliver(m_second, m_secondSamples);
    }

private:
    static std::size_t Take(std::vector<float>& from, std::vector<float>& out)
    {
        out.insert(out.end(), from.begin(), from.end());
        const std::size_t n = from.size();
        from.clear();
        return n;
    }
    TwoRooms m_rooms;
    std::unique_ptr<StreamingConvolver> m_source, m_receive;
    bool m_open = false;
    unsigned m_opens = 0;
    int m_channel = 1, m_second = 0;
    std::uint64_t m_played = 0, m_total = 0, m_clipped = 0;
    SimulatedGate m_gate;
    std::vector<float> m_first, m_secondSamples;
};

} // namespace testsupport
