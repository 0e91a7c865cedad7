#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "dsp/LargeArray.h"

namespace jobs {

// Reads a run of frames from a file one piece ahead of its consumer, on a thread of its own, so
// that the read of the next segment's samples (on a virtual machine a copy of a few hundred MB/s)
// runs while the current segment is transformed. Two buffers of one piece each: the consumer
// takes frames from one while the other is filled. At most one read is in flight; it is joined
// before its buffer is handed over and when the reader is destroyed or finished. Should no
// thread be available, a piece is read on the consumer's thread instead: slower, never a failure.
//
// Exactly the frames asked for are read, never more: the file is positioned at the first frame
// and holds totalFrames of frameBytes each there (the data chunk the header check measured).
class ReadAhead {
public:
    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // False when the buffers cannot be allocated. Starts the first read.
    bool Start(std::FILE* file, std::size_t frameBytes, std::uint64_t totalFrames, std::size_t pieceFrames);
    // The next frames in file order, contiguous: *data points at count <= maxFrames frames, valid
    // until the next call. 0 at the end of the run, or when a read came up short (the frames read
    // before the shortfall are all handed out first).
    std::size_t Take(std::size_t maxFrames, const std::uint8_t** data);
    // Waits for a read in flight; the file is not touched afterwards.
    void Finish();

private:
    void FillOther();
    void BeginFill();
    void JoinFill();
    std::uint8_t* Bytes(int buffer) const { return reinterpret_cast<std::uint8_t*>(m_buffers[buffer].get()); }

    std::FILE* m_file = nullptr;
    std::size_t m_frameBytes = 0;
    std::size_t m_pieceFrames = 0;
    std::uint64_t m_unrequested = 0; // frames not yet asked of the file
    DoubleArray m_buffers[2];        // bytes, in arrays from the core's large-array allocator
    int m_current = 0;               // the buffer the consumer takes from
    std::size_t m_currentFrames = 0; // frames in it
    std::size_t m_currentTaken = 0;
    std::size_t m_otherFrames = 0;   // frames the last read into the other buffer delivered
    bool m_otherPending = false;     // a read into the other buffer has begun and not been taken
    bool m_short = false;            // a read came up short: nothing follows what it delivered
    std::thread m_fill;
};

} // namespace jobs
