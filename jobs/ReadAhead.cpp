/*
 * Alternates two buffers between a reading thread and the caller. Start begins the first read;
 * Take, once its buffer is used up, joins the read, swaps the buffers and begins the next. No lock
 * guards the counters the thread writes, so the caller touches them only after JoinFill.
 */
#include "jobs/ReadAhead.h"

#include <algorithm>

namespace jobs {

ReadAhead::~ReadAhead()
{
    Finish();
}

bool ReadAhead::Start(std::FILE* file, std::size_t frameBytes, std::uint64_t totalFrames, std::size_t pieceFrames)
{
    Finish();
    if (!file || frameBytes == 0 || pieceFrames == 0 || pieceFrames > SIZE_MAX / frameBytes)
        return false;
    // At least 1 even for an empty run; 100 total frames with pieces of 4096 give buffers of 100
    // frames.
    m_pieceFrames = static_cast<std::size_t>(std::min<std::uint64_t>(pieceFrames, std::max<std::uint64_t>(totalFrames, 1)));
    const std::size_t bytes = m_pieceFrames * frameBytes;
    for (auto& buffer : m_buffers) {
        buffer.reset(AllocateDoubles(bytes / sizeof(double) + 1));
        if (!buffer)
            return false;
    }
    m_file = file;
    m_frameBytes = frameBytes;
    m_unrequested = totalFrames;
    m_current = 0;
    m_currentFrames = m_currentTaken = m_otherFrames = 0;
    m_otherPending = false;
    m_short = false;
    BeginFill();
    return true;
}

// Reads the next piece into the buffer the consumer is not taking from.
void ReadAhead::FillOther()
{
    const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(m_unrequested, m_pieceFrames));
    m_otherFrames = frames ? std::fread(Bytes(1 - m_current), m_frameBytes, frames, m_file) : 0;
    m_unrequested -= frames;
    if (m_otherFrames < frames)
        m_short = true;
}

void ReadAhead::BeginFill()
{
    m_otherPending = true;
    // Still marked pending, with zero frames, so the next Take swaps to an empty buffer and
    // returns 0.
    if (m_unrequested == 0 || m_short) {
        m_otherFrames = 0;
        return;
    }
    try {
        m_fill = std::thread([this] { FillOther(); });
    } catch (...) {
        FillOther();
    }
}

void ReadAhead::JoinFill()
{
    if (m_fill.joinable())
        m_fill.join();
}

std::size_t ReadAhead::Take(std::size_t maxFrames, const std::uint8_t** data)
{
    if (maxFrames == 0 || !data)
        return 0;
    if (m_currentTaken == m_currentFrames) {
        if (!m_otherPending)
            return 0;
        JoinFill();
        m_current = 1 - m_current;
        m_currentFrames = m_otherFrames;
        m_currentTaken = 0;
        m_otherPending = false;
        if (m_currentFrames == 0)
            return 0;
        // Must follow the swap: the fill now overwrites the buffer just used up, which ends the
        // life of earlier pointers.
        BeginFill();
    }
    // Stops at the piece's end: with 70 of 100 frames taken, a request for 50 gets 30.
    const std::size_t count = std::min(maxFrames, m_currentFrames - m_currentTaken);
    *data = Bytes(m_current) + m_currentTaken * m_frameBytes;
    m_currentTaken += count;
    return count;
}

void ReadAhead::Finish()
{
    JoinFill();
}

} // namespace jobs
