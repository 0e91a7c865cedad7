#include "jobs/WorkerJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "dsp/LargeArray.h"
#include "jobs/ReadAhead.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"
#include "wavio/SampleConversion.h"

namespace jobs {

// ---- the job object -------------------------------------------------------------------------

int WorkerJob::SethWnd(HWND hWnd)
{
    m_hWnd.store(hWnd);
    return 1;
}

int WorkerJob::ResetFilters(int nChNum)
{
    if (IsWorkerActive())
        return 0;
    m_pFilters.reset();
    if (nChNum <= 0 || nChNum > kMaxJobChannels) {
        m_bSetupError = 1;
        return 0;
    }
    m_pFilters.reset(new (std::nothrow) FirFilter[static_cast<std::size_t>(nChNum)]);
    if (!m_pFilters) {
        m_bSetupError = 1;
        return 0;
    }
    m_nChNum = nChNum;
    m_bSetupError = 0;
    return 1;
}

FirFilter* WorkerJob::FilterAt(int nCh)
{
    if (m_bSetupError || !m_pFilters || nCh < 0 || nCh >= m_nChNum)
        return nullptr;
    return &m_pFilters[static_cast<std::size_t>(nCh)];
}

const FirFilter* WorkerJob::FilterAt(int nCh) const
{
    return const_cast<WorkerJob*>(this)->FilterAt(nCh);
}

namespace {

// Only a regular file (or nothing) can become the output: a folder, device, FIFO or socket is
// never replaced (sys::AtomicFile refuses it too), so it is refused with the start, like a job
// that is not set up, instead of after all the work.
bool NamesOtherThanRegularFile(const char* szPath)
{
    std::string utf8;
    struct stat st {};
    return szPath && sys::Cp932ToUtf8(szPath, utf8) && ::stat(utf8.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

int WorkerJob::StartWorker(const char* szSrcPath, const char* szDstPath, void (*threadProc)(void*))
{
    if (IsWorkerActive())
        return 0;
    if (m_bSetupError || !m_hWnd.load() || NamesOtherThanRegularFile(szDstPath)) {
        m_sStatus.store(kStatusRefused);
        return 0;
    }
    // Copies first: a failed allocation must not leave the job marked active.
    std::string src = szSrcPath ? szSrcPath : "";
    std::string dst = szDstPath ? szDstPath : "";
    bool expected = false;
    if (!m_bWorkerActive.compare_exchange_strong(expected, true))
        return 0;
    m_strSrcPath = std::move(src);
    m_strDstPath = std::move(dst);
    m_sStop.store(0);
    m_sStatus.store(kStatusStarting);
    m_threadProc = threadProc;
    {
        std::lock_guard lock(m_threadMutex);
        ++m_nThreads;
    }
    if (!sys::StartDetachedThread(&WorkerJob::ThreadMain, this)) {
        ThreadEnded();
        m_bWorkerActive.store(false);
        return 0;
    }
    return 1;
}

void WorkerJob::ThreadMain(void* pJob)
{
    auto* job = static_cast<WorkerJob*>(pJob);
    job->m_threadProc(job);
    job->ThreadEnded();
}

void WorkerJob::ThreadEnded()
{
    // Notified under the lock: the waiter in StopAndWait cannot go on (and free the job) before
    // this thread has let go of the mutex, its last touch of the job.
    std::lock_guard lock(m_threadMutex);
    --m_nThreads;
    m_threadEnded.notify_all();
}

bool WorkerJob::StopAndWait(std::chrono::milliseconds timeout)
{
    // No more messages: the window (and the thread that serves it) may already be gone.
    m_hWnd.store(nullptr);
    m_sStop.store(1);
    std::unique_lock lock(m_threadMutex);
    return m_threadEnded.wait_for(lock, timeout, [this] { return m_nThreads == 0; });
}

int WorkerJob::SendEndMessage(std::int16_t nResult)
{
    std::int16_t reported = nResult;
    int ret = 1;
    if (m_sStop.load() == 1) {
        reported = kStatusStopped;
        ret = 0;
    }
    const HWND hWnd = m_hWnd.load();
    // Inactive before the status tells the end: whoever sees the final status may set up again.
    m_bWorkerActive.store(false);
    m_sStatus.store(reported);
    if (!hWnd)
        return 0;
    SendMessageA(hWnd, WM_FILTER_END, 0, static_cast<LPARAM>(reported));
    return ret;
}

int WorkerJob::SendProgressMessage(int nSegment, int nSegments)
{
    const HWND hWnd = m_hWnd.load();
    if (!hWnd)
        return 0;
    SendMessageA(hWnd, WM_FILTER_PROGRESS, static_cast<WPARAM>(nSegment), static_cast<LPARAM>(nSegments));
    return 1;
}

// ---- the segment loop -----------------------------------------------------------------------

bool KeepSourcePlan(const wavio::WaveFormat& format, std::uint64_t frames, JobPlan& plan)
{
    plan = JobPlan{};
    plan.sampleRate = format.sampleRate;
    plan.byteRate = format.byteRate;
    plan.outFrames = frames;
    return true;
}

std::int64_t TransformLength(int nMaxOrder)
{
    constexpr std::int64_t kMinTransform = 32768;
    constexpr std::int64_t kMaxTransform = std::int64_t{1} << 30;
    if (nMaxOrder < 0)
        return 0;
    std::int64_t n = kMinTransform;
    while (n < 2 * static_cast<std::int64_t>(nMaxOrder))
        n *= 2;
    return n <= kMaxTransform ? n : 0;
}

std::int64_t SegmentLength(int nMaxOrder)
{
    const std::int64_t n = TransformLength(nMaxOrder);
    return n > 0 ? 2 * (n - nMaxOrder) : 0;
}

bool FitsJobMemory(int nMaxOrder, int nChannels)
{
    const std::int64_t n = TransformLength(nMaxOrder);
    if (n <= 0 || nChannels < 1 || nMaxOrder < 0)
        return false;
    const double order = nMaxOrder;
    const double doublesPerChannel = 1.5 * order + 4.0 * static_cast<double>(n) + order + 65536.0 + order;
    return doublesPerChannel * sizeof(double) * nChannels <= static_cast<double>(kJobMemoryBytes);
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The output under a temporary name beside its final path (sys::AtomicFile): until Commit()
// succeeds, every way out of the job leaves no file.
class PendingOutput {
public:
    // szDstPath in code page 932, as the libraries receive paths.
    bool Create(const char* szDstPath)
    {
        std::string finalPath;
        if (!szDstPath || !*szDstPath || !sys::Cp932ToUtf8(szDstPath, finalPath) || finalPath.empty())
            return false;
        return m_file.Create(finalPath);
    }
    std::FILE* file() const { return m_file.file(); }
    // Flushing and syncing the last buffered bytes may fail like any other write.
    bool Commit() { return m_file.Commit(); }

private:
    sys::AtomicFile m_file;
};

// Per channel, the values that wait to be written: the first nDelay - order/2 values are zeros
// put in at the start, so every channel leaves with the delay of the longest filter. An append
// and the take after it are of the same count, a piece of the segment; after a take the values
// left (at most nDelay) move to the front, which keeps the next take contiguous for the sample
// encoder.
class DelayQueue {
public:
    bool Init(std::size_t capacity, std::size_t leadingZeros)
    {
        m_values.reset(AllocateDoubles(capacity));
        if (!m_values)
            return false;
        std::fill(m_values.get(), m_values.get() + leadingZeros, 0.0);
        m_count = leadingZeros;
        return true;
    }
    void Append(const double* values, std::size_t count)
    {
        std::copy(values, values + count, Extend(count));
    }
    // Room for count more values, to be written at once through the pointer returned.
    double* Extend(std::size_t count)
    {
        double* at = m_values.get() + m_count;
        m_count += count;
        return at;
    }
    const double* Oldest() const { return m_values.get(); }
    void Drop(std::size_t count)
    {
        std::copy(m_values.get() + count, m_values.get() + m_count, m_values.get());
        m_count -= count;
    }

private:
    DoubleArray m_values;
    std::size_t m_count = 0;
};

class SegmentRunner {
public:
    SegmentRunner(WorkerJob& job, const JobRules& rules) : m_job(job), m_rules(rules) {}

    // Steps up to the end message; kStatusFinished or kStatusFailed (a stop shows as failure
    // and is turned into -1 by SendEndMessage).
    std::int16_t Run(const char* szSrcPath, const char* szDstPath);

private:
    bool PrepareQueues();
    bool ReadHeaders(const char* szSrcPath);
    bool Allocate();
    bool RunSegment(std::int64_t m);
    void AddHalves(const double* block, const double* tail, double* out, std::size_t i0, std::size_t i1) const;
    bool TakeAndWrite(std::uint64_t n);

    WorkerJob& m_job;
    const JobRules& m_rules;
    int m_channels = 0;
    int m_nMaxOrder = 0;
    std::int64_t m_nDelay = 0;
    std::int64_t m_n = 0;          // segment length, frames at the raised rate: two halves of m_h
    std::int64_t m_t = 0;          // transform length
    std::int64_t m_h = 0;          // frames per half: m_t - nMaxOrder, at least nMaxOrder
    FilePtr m_source;
    ReadAhead m_reader;                 // reads m_source; declared after it, so it stops first
    PendingOutput m_output;
    wavio::DataChunkInfo m_info;
    wavio::SampleCoding m_coding = wavio::SampleCoding::Pcm16;
    JobPlan m_plan;
    std::uint64_t m_raisedFrames = 0;   // nUp x source frames
    std::int64_t m_phase = 0;           // block index of the next source frame
    std::uint64_t m_taken = 0;          // values taken from each queue so far
    std::uint64_t m_written = 0;        // output frames written so far
    // Frames per write: as many as fit kIoBytes (at least one, at most a segment's).
    static constexpr std::size_t kIoBytes = 256 * 1024;
    // Bytes per read-ahead piece at most: a segment's frames in one piece for the usual channel
    // counts (a mono float segment is 2 MiB), bounded for many channels.
    static constexpr std::size_t kReadPieceBytes = 8u << 20;
    std::size_t m_ioFrames = 1;
    std::vector<std::uint8_t> m_writeBuffer;
    std::vector<DoubleArray> m_blocks;  // 2 m_t per channel: the real and the imaginary parts
    std::vector<DoubleArray> m_tails;   // nMaxOrder per channel (at least 1)
    std::vector<DelayQueue> m_queues;   // the delay and one piece of m_queueChunk values
    std::size_t m_queueChunk = 1;
    std::vector<double*> m_blockPointers;
    std::vector<const double*> m_takePointers;
};

bool SegmentRunner::PrepareQueues()
{
    m_channels = m_job.m_nChNum;
    if (!m_job.m_pFilters || m_channels < 1)
        return false;
    for (int j = 0; j < m_channels; ++j)
        m_nMaxOrder = std::max(m_nMaxOrder, m_job.m_pFilters[static_cast<std::size_t>(j)].m_nOrder);
    m_nDelay = m_nMaxOrder / 2;
    m_t = TransformLength(m_nMaxOrder);
    m_n = SegmentLength(m_nMaxOrder);
    m_h = m_n / 2;
    return m_n > 0;
}

bool SegmentRunner::ReadHeaders(const char* szSrcPath)
{
    m_source.reset(szSrcPath ? sys::OpenFileCp932(szSrcPath, "rb") : nullptr);
    if (!m_source)
        return false;
    wavio::WorkerFormatRule rule;
    rule.maxChannels = m_rules.maxChannels;
    rule.requiredChannels = m_channels;
    rule.requiredRateHz = m_rules.requiredRateHz;
    const auto result = wavio::ReadWorkerHeader(
        m_source.get(), rule, [this] { return m_job.StopRequested(); }, m_info);
    if (result != wavio::HeaderResult::Ok)
        return false;
    const auto coding = wavio::CodingOf(m_info.format.formatTag, m_info.format.bitsPerSample);
    if (!coding || !wavio::HasConsistentBlockAlign(m_info.format) || m_info.format.channels != m_channels)
        return false;
    m_coding = *coding;
    return true;
}

bool SegmentRunner::Allocate()
{
    const std::uint64_t frames = m_info.frames;
    if (m_plan.nUp < 1 || m_plan.nDown < 1)
        return false;
    m_raisedFrames = frames * static_cast<std::uint64_t>(m_plan.nUp);
    if (frames != 0 && m_raisedFrames / frames != static_cast<std::uint64_t>(m_plan.nUp))
        return false;
    const std::uint64_t n = static_cast<std::uint64_t>(m_n);
    const std::uint64_t segments = m_raisedFrames / n + (m_raisedFrames % n ? 1 : 0);
    if (segments > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
    // Writing one frame more than the header announces, or one less, would leave a file that
    // contradicts itself; a plan asking for more than the signal holds is refused up front.
    const std::uint64_t writable = m_raisedFrames == 0 ? 0 : (m_raisedFrames - 1) / m_plan.nDown + 1;
    if (m_plan.outFrames > writable)
        return false;

    const std::size_t blockAlign = m_info.format.blockAlign;
    const std::size_t up = static_cast<std::size_t>(m_plan.nUp);
    const std::size_t sourcePerSegment = (n + up - 1) / up;
    const std::size_t channels = static_cast<std::size_t>(m_channels);
    m_ioFrames = std::max<std::size_t>(1, std::min<std::size_t>(sourcePerSegment, kIoBytes / blockAlign));
    m_writeBuffer.assign(m_ioFrames * blockAlign, 0);
    // Zeros as the segments expect them (a channel without a filter keeps a zero tail); the
    // queues only up to their leading zeros, the rest is written before it is read.
    const std::size_t t = static_cast<std::size_t>(m_t);
    const std::size_t tail = std::max<std::size_t>(1, static_cast<std::size_t>(m_nMaxOrder));
    // The first piece is read while the spectra are made.
    const std::size_t pieceFrames = std::max<std::size_t>(1, std::min(sourcePerSegment, kReadPieceBytes / blockAlign));
    if (!m_reader.Start(m_source.get(), blockAlign, frames, pieceFrames))
        return false;
    // The taps' spectra first, while the blocks are not yet touched: making one takes room for
    // a moment that the job's peak then does not include.
    for (std::size_t j = 0; j < channels; ++j) {
        FirFilter& filter = m_job.m_pFilters[j];
        if (filter.m_nOrder != 0 && !filter.PrepareTwoBlocks(static_cast<int>(m_t)))
            return false;
    }
    // A piece no shorter than the delay: each take moves what is left of the delay to the front.
    m_queueChunk = std::max<std::size_t>(std::size_t{1} << 16, static_cast<std::size_t>(m_nDelay));
    m_blocks.resize(channels);
    m_tails.resize(channels);
    m_queues.resize(channels);
    for (std::size_t j = 0; j < channels; ++j) {
        m_blocks[j].reset(AllocateDoubles(2 * t));
        m_tails[j].reset(AllocateDoubles(tail));
        if (!m_blocks[j] || !m_tails[j])
            return false;
        std::fill(m_blocks[j].get(), m_blocks[j].get() + 2 * t, 0.0);
        std::fill(m_tails[j].get(), m_tails[j].get() + tail, 0.0);
        const std::int64_t lead = m_nDelay - m_job.m_pFilters[j].m_nOrder / 2;
        if (!m_queues[j].Init(m_queueChunk + static_cast<std::size_t>(m_nDelay), static_cast<std::size_t>(lead)))
            return false;
    }
    m_blockPointers.resize(channels);
    m_takePointers.resize(channels);
    return true;
}

// One segment of m raised-rate frames (m >= 1): fill the blocks, filter, queue, write.
bool SegmentRunner::RunSegment(std::int64_t m)
{
    const std::int64_t up = m_plan.nUp;
    std::int64_t sourceFrames = 0;
    std::int64_t nextPhase = 0;
    if (m_phase >= m) {
        nextPhase = m_phase - m;
    } else {
        sourceFrames = (m - m_phase + up - 1) / up;
        nextPhase = m_phase + sourceFrames * up - m;
    }
    const std::size_t n = static_cast<std::size_t>(m_n);
    for (int j = 0; j < m_channels; ++j) {
        auto& block = m_blocks[static_cast<std::size_t>(j)];
        // Without zero insertion only the part after the samples needs clearing.
        const std::size_t clearFrom = up == 1 ? static_cast<std::size_t>(sourceFrames) : 0;
        std::fill(block.get() + clearFrom, block.get() + n, 0.0);
        m_blockPointers[static_cast<std::size_t>(j)] = block.get() + m_phase;
    }
    // Decoded as the reader hands the bytes over (read while the previous segment was filtered).
    for (std::size_t done = 0, total = static_cast<std::size_t>(sourceFrames); done < total;) {
        const std::uint8_t* bytes = nullptr;
        const std::size_t frames = m_reader.Take(total - done, &bytes);
        if (frames == 0)
            return false;
        wavio::DecodeFrames(m_coding, bytes, frames, m_channels, m_blockPointers.data(),
                            static_cast<std::size_t>(up));
        for (double*& p : m_blockPointers)
            p += frames * static_cast<std::size_t>(up);
        done += frames;
    }
    m_phase = nextPhase;

    const std::size_t t = static_cast<std::size_t>(m_t), h = static_cast<std::size_t>(m_h);
    for (int j = 0; j < m_channels; ++j) {
        const std::size_t c = static_cast<std::size_t>(j);
        FirFilter& filter = m_job.m_pFilters[c];
        if (filter.m_nOrder == 0)
            continue;
        // The second half moves to the imaginary part (the regions may overlap: copied from the
        // top down); both halves are padded with zeros to the transform length.
        double* re = m_blocks[c].get();
        double* im = re + t;
        std::copy_backward(re + h, re + 2 * h, im + h);
        std::fill(re + h, re + t, 0.0);
        std::fill(im + h, im + t, 0.0);
        if (!filter.ConvolveTwoBlocks(re, im, static_cast<int>(t)))
            return false;
    }
    // The output goes through the queues a piece at a time, so that they hold a piece and the
    // delay instead of a whole segment (12 MiB for the six-second filter at 48 kHz).
    for (std::size_t i0 = 0; i0 < n; i0 += m_queueChunk) {
        const std::size_t i1 = std::min(n, i0 + m_queueChunk);
        for (std::size_t c = 0; c < static_cast<std::size_t>(m_channels); ++c) {
            double* out = m_queues[c].Extend(i1 - i0);
            if (m_job.m_pFilters[c].m_nOrder == 0)
                std::copy(m_blocks[c].get() + i0, m_blocks[c].get() + i1, out);
            else
                AddHalves(m_blocks[c].get(), m_tails[c].get(), out, i0, i1);
        }
        if (!TakeAndWrite(i1 - i0))
            return false;
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(m_channels); ++c) {
        if (m_job.m_pFilters[c].m_nOrder != 0)
            std::copy(m_blocks[c].get() + t + h, m_blocks[c].get() + 2 * t, m_tails[c].get());
    }
    return true;
}

// The segment's two halves went through one transform: the first half's convolution is the
// real part, the second's the imaginary part, h frames later. Their sum with the tail of the
// segment before is the output, values i0 .. i1 - 1 of it written to out: 2h values in all; the
// last nMaxOrder (the second half's from h on, as h >= nMaxOrder) become the next tail once the
// whole segment has been taken.
void SegmentRunner::AddHalves(const double* block, const double* tail, double* out, std::size_t i0,
                              std::size_t i1) const
{
    const std::size_t t = static_cast<std::size_t>(m_t);
    const std::size_t h = static_cast<std::size_t>(m_h);
    const std::size_t order = static_cast<std::size_t>(m_nMaxOrder);
    const double* re = block;
    const double* im = block + t;
    out -= i0;
    // i < order: first half, tail; order <= i < h: first half; h <= i < t: both halves;
    // t <= i < 2h: second half only.
    for (std::size_t i = i0, e = std::min(i1, order); i < e; ++i)
        out[i] = re[i] + tail[i];
    for (std::size_t i = std::max(i0, order), e = std::min(i1, h); i < e; ++i)
        out[i] = re[i];
    for (std::size_t i = std::max(i0, h), e = std::min(i1, t); i < e; ++i)
        out[i] = re[i] + im[i - h];
    for (std::size_t i = std::max(i0, t), e = std::min(i1, 2 * h); i < e; ++i)
        out[i] = im[i - h];
}

// Takes n values from every queue and writes the frames among them whose overall index lies in
// nDelay .. nDelay + raised frames - 1: the first of those and then every nDown-th, never more
// than the header announces.
bool SegmentRunner::TakeAndWrite(std::uint64_t n)
{
    const std::uint64_t delay = static_cast<std::uint64_t>(m_nDelay);
    const std::uint64_t down = static_cast<std::uint64_t>(m_plan.nDown);
    const std::uint64_t batchEnd = std::min(m_taken + n, delay + m_raisedFrames);
    std::uint64_t first = std::max(m_taken, delay);
    const std::uint64_t offset = (first - delay) % down;
    if (offset)
        first += down - offset;
    std::uint64_t count = first < batchEnd ? (batchEnd - first + down - 1) / down : 0;
    count = std::min(count, m_plan.outFrames - m_written);
    if (count) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(m_channels); ++c)
            m_takePointers[c] = m_queues[c].Oldest() + (first - m_taken);
        // Encoded and written in pieces of kIoBytes: the bytes of a whole segment would only pass
        // through once.
        for (std::uint64_t done = 0; done < count;) {
            const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, m_ioFrames));
            wavio::EncodeFrames(m_coding, m_takePointers.data(), frames, m_channels, m_writeBuffer.data(),
                                static_cast<std::size_t>(down), m_plan.dGain);
            const std::size_t bytes = frames * m_info.format.blockAlign;
            if (std::fwrite(m_writeBuffer.data(), 1, bytes, m_output.file()) != bytes)
                return false;
            for (const double*& p : m_takePointers)
                p += frames * static_cast<std::size_t>(down);
            done += frames;
        }
        m_written += count;
    }
    for (auto& queue : m_queues)
        queue.Drop(static_cast<std::size_t>(n));
    m_taken += n;
    return true;
}

std::int16_t SegmentRunner::Run(const char* szSrcPath, const char* szDstPath)
{
    if (!PrepareQueues() || !ReadHeaders(szSrcPath))
        return kStatusFailed;
    if (!m_rules.planner || !m_rules.planner(m_info.format, m_info.frames, m_plan))
        return kStatusFailed;
    // An empty data chunk has no segment to run: it fails here, with no progress message (there
    // is no "segment 1 of 0") and before an output file exists.
    if (m_info.frames == 0)
        return kStatusFailed;
    wavio::WaveFormat outFormat = m_info.format;
    outFormat.sampleRate = m_plan.sampleRate;
    outFormat.byteRate = m_plan.byteRate;
    if (!wavio::MakeOutputHeader(outFormat, m_plan.outFrames))
        return kStatusFailed;
    if (!m_output.Create(szDstPath) || !wavio::WriteOutputHeader(m_output.file(), outFormat, m_plan.outFrames))
        return kStatusFailed;
    if (!Allocate())
        return kStatusFailed;
    if (m_job.StopRequested())
        return kStatusFailed;

    const std::uint64_t n = static_cast<std::uint64_t>(m_n);
    const int segments = static_cast<int>(m_raisedFrames / n + (m_raisedFrames % n ? 1 : 0));
    std::uint64_t remaining = m_raisedFrames;
    for (int segment = 1;; ++segment) {
        m_job.SendProgressMessage(segment, segments);
        // An empty data chunk reaches here with nothing to read: a failed read, as the first
        // segment of any job must read something.
        if (remaining == 0)
            return kStatusFailed;
        const std::uint64_t m = std::min(remaining, n);
        if (!RunSegment(static_cast<std::int64_t>(m)))
            return kStatusFailed;
        remaining -= m;
        if (remaining == 0)
            break;
        if (m_job.StopRequested())
            return kStatusFailed;
    }

    // Flush: the tails hold the last nMaxOrder values of every convolution.
    const std::size_t order = static_cast<std::size_t>(m_nMaxOrder);
    for (std::size_t i0 = 0; i0 < order; i0 += m_queueChunk) {
        const std::size_t i1 = std::min(order, i0 + m_queueChunk);
        for (std::size_t c = 0; c < static_cast<std::size_t>(m_channels); ++c)
            m_queues[c].Append(m_tails[c].get() + i0, i1 - i0);
        if (!TakeAndWrite(i1 - i0))
            return kStatusFailed;
    }
    if (m_written != m_plan.outFrames)
        return kStatusFailed;
    m_reader.Finish();
    m_source.reset();
    return m_output.Commit() ? kStatusFinished : kStatusFailed;
}

} // namespace

int RunSegmentJob(WorkerJob& job, const char* szSrcPath, const char* szDstPath, const JobRules& rules)
{
    std::int16_t result = kStatusFailed;
    try {
        // The job transforms block after block: its tables stay while it runs and go when the
        // library's last job or design ends, before the end message lets the caller look.
        FftTablesHold tablesHold;
        job.m_sStatus.store(kStatusIdle);
        // The stop flag was cleared by the start, on the caller's thread. Clearing it again here
        // would lose a Cancel pressed between the start and the moment this thread runs: the job
        // would then finish and its result be used.
        SegmentRunner runner(job, rules);
        result = runner.Run(szSrcPath, szDstPath);
    } catch (...) {
        // Out of memory in a buffer of the job: the runner has released everything on the way
        // out, and the job ends like any other failure.
        result = kStatusFailed;
    }
    job.SendEndMessage(result);
    return result == kStatusFinished ? 1 : 0;
}

} // namespace jobs
