#include "siltharrow/WaveReader.h"

#include "wavio/WaveHeader.h"

#include <climits>

namespace siltharrow {

namespace {

constexpr int kMaxChannels = 100;

void Store(int* p, int v)
{
    if (p) *p = v;
}

} // namespace

int WalkWave(std::FILE* file, const WaveReadOutputs& out, void* pBuffer, std::uint64_t nExpectedBytes)
{
    const bool reading = pBuffer != nullptr;
    const auto riffSize = wavio::ReadRiffHeader(file);
    if (!riffSize) return 0;
    wavio::BoundedFile in(file);
    if (!in.valid()) return 0;

    wavio::ChunkWalker walk(in, wavio::ReaderWalkBudget(*riffSize), wavio::OddSizePad::None);
    bool haveFormat = false;
    std::uint16_t blockAlign = 0;

    while (walk.More()) {
        if (!walk.Next()) return 0;

        if (walk.Is("fmt ")) {
            std::uint8_t body[16];
            if (walk.Size() < 16 || !walk.Read(body, sizeof body)) return 0;
            const wavio::WaveFormat f = wavio::ParseFormat(body);
            // A block align other than channels x bits / 8 would size the caller's buffer from
            // one frame length and fill it with another: refused like an unknown format. A 0 Hz
            // file has no playing time at all.
            if (!wavio::IsAcceptedFormat(f.formatTag, f.bitsPerSample) || !wavio::HasConsistentBlockAlign(f) ||
                f.channels < 1 || f.channels > kMaxChannels || f.sampleRate == 0)
                return 0;
            blockAlign = f.blockAlign;
            haveFormat = true;
            if (!reading) {
                Store(out.pnChannels, f.channels);
                Store(out.pnSampleRate, static_cast<int>(f.sampleRate));
                Store(out.pnBits, f.bitsPerSample);
                Store(out.pnFormatTag, f.formatTag);
            }
            if (!walk.SkipRest()) return 0;
        } else if (walk.Is("data")) {
            if (!haveFormat) return 0;
            const std::uint64_t frames = walk.Size() / blockAlign;
            const std::uint64_t bytes = frames * blockAlign;
            // The caller allocates from the frame count: a count the file cannot back is refused
            // here rather than after a large allocation.
            if (bytes > in.remaining()) return 0;
            if (!reading) {
                // An 8-bit mono file over 2 GB has more frames than an int reports.
                if (frames > static_cast<std::uint64_t>(INT_MAX)) return 0;
                Store(out.pnFrames, static_cast<int>(frames));
                if (out.pnDataBytes) *out.pnDataBytes = bytes;
                return 1;
            }
            if (bytes == 0 || (nExpectedBytes != kWholeDataChunk && bytes != nExpectedBytes)) return 0;
            return in.read(pBuffer, static_cast<std::size_t>(bytes)) ? 1 : 0;
        } else {
            if (!walk.SkipRest()) return 0;
        }
    }
    // The chunks ended without a data chunk. The check succeeds with no frame count stored
    // (callers zero it first and treat 0 frames as too short); reading had nothing to read,
    // which is a failure, not an untouched buffer passed off as samples.
    return reading ? 0 : 1;
}

} // namespace siltharrow
