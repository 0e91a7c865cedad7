#include "program/measure/Streams.h"

#include <chrono>
#include <thread>

namespace measure {

namespace {

// How often the real streams are looked at: a fraction of the output's buffer.
constexpr auto kPoll = std::chrono::milliseconds(20);

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool SoundStreams::Open(const StreamOptions& options, std::string& error)
{
    Close();
    snd::RecorderOptions recorder;
    recorder.device = options.inputDevice;
    recorder.sampleRate = options.rate;
    recorder.channel = options.inputChannel;
    snd::RecorderOptions second = recorder;
    second.channel = options.secondInputChannel;
    if (!m_recorder.Open(recorder, error) || (options.secondInputChannel != 0 && !m_second.Open(second, error)) ||
        !m_output.Open(options.outputDevice, options.rate, error, options.outputChannels)) {
        Close();
        return false;
    }
    m_rate = options.rate;
    m_lastPlayed = 0;
    m_lastMovedNs = NowNs();
    return true;
}

bool SoundStreams::IsOpen(int rate) const
{
    return m_rate == rate && m_recorder.IsOpen() && !m_output.Lost();
}

void SoundStreams::Close()
{
    m_output.Close();
    m_recorder.Close();
    m_second.Close();
    m_rate = 0;
}

std::optional<Streams::Burst> SoundStreams::LastBurst() const
{
    const auto b = m_output.LastBurst();
    if (!b) return std::nullopt;
    return Burst{b->onFrame, b->offFrame, b->done};
}

StreamState SoundStreams::State() const
{
    if (m_output.Lost() || m_recorder.Gone() || (m_second.IsOpen() && m_second.Gone())) return StreamState::Lost;
    const std::uint64_t played = m_output.FramesRendered();
    const std::int64_t now = NowNs();
    if (played != m_lastPlayed) {
        m_lastPlayed = played;
        m_lastMovedNs = now;
    }
    if (m_recorder.Stalled() || (m_second.IsOpen() && m_second.Stalled()) || static_cast<double>(now - m_lastMovedNs) * 1e-9 > kStallSeconds)
        return StreamState::Stalled;
    return StreamState::Running;
}

void SoundStreams::Wait()
{
    std::this_thread::sleep_for(kPoll);
}

} // namespace measure
