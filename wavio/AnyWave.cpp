#include "wavio/AnyWave.h"

#include "platform/sys/Sys.h"
#include "wavio/LittleEndian.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace wavio {

AnyWaveReader::AnyWaveReader() = default;
AnyWaveReader::~AnyWaveReader() = default;

AnyWaveStatus AnyWaveReader::Open(const std::string& path, int channel)
{
    m_file.reset();
    m_format = AnyWave{};
    AnyWave& wave = m_format;
    std::unique_ptr<std::FILE, Closer> f(sys::OpenFileForReading(path));
    if (!f) return AnyWaveStatus::CannotOpen;
    BoundedFile in(f.get());
    if (!in.valid()) return AnyWaveStatus::CannotSize;
    std::uint8_t riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return AnyWaveStatus::NotWave;

    bool haveFormat = false;
    std::uint16_t blockAlign = 0;
    std::uint32_t dataSize = 0;
    ChunkWalker walk(in, kUnboundedWalk, OddSizePad::Skip);
    for (;;) {
        if (!walk.Next()) return AnyWaveStatus::NoData;
        const std::uint32_t size = walk.Size();
        if (walk.Is("fmt ")) {
            if (size < 16 || size > 1024 || size > in.remaining()) return AnyWaveStatus::BadFormatChunk;
            std::vector<std::uint8_t> fmt(size);
            if (!walk.Read(fmt.data(), size)) return AnyWaveStatus::BadFormatChunk;
            wave.formatTag = GetU16(&fmt[0]);
            wave.channels = GetU16(&fmt[2]);
            wave.sampleRate = GetU32(&fmt[4]);
            blockAlign = GetU16(&fmt[12]);
            wave.bitsPerSample = GetU16(&fmt[14]);
            if (wave.formatTag == 0xFFFE && size >= 26) wave.formatTag = GetU16(&fmt[24]);
            haveFormat = true;
            // A missing pad byte after an odd-sized format chunk ends the walk at the next read.
            walk.SkipRest();
        } else if (walk.Is("data")) {
            dataSize = size;
            break;
        } else if (!walk.SkipRest()) {
            return AnyWaveStatus::ChunkPastEnd;
        }
    }
    if (!haveFormat) return AnyWaveStatus::NoFormat;
    const unsigned bytes = wave.bitsPerSample / 8;
    const bool pcm = wave.formatTag == kFormatPcm && bytes >= 1 && bytes <= 4 && wave.bitsPerSample % 8 == 0;
    const bool flt = wave.formatTag == kFormatFloat && (wave.bitsPerSample == 32 || wave.bitsPerSample == 64);
    if ((!pcm && !flt) || wave.channels == 0 || wave.sampleRate == 0 || blockAlign != bytes * wave.channels)
        return AnyWaveStatus::Unsupported;
    if (channel < 0 || channel >= wave.channels) return AnyWaveStatus::NoSuchChannel;

    const std::uint64_t usable = std::min<std::uint64_t>(dataSize, in.remaining());
    wave.frames = static_cast<std::size_t>(usable / blockAlign);
    m_channel = channel;
    m_dataStart = m_position = in.position();
    m_file = std::move(f);
    return AnyWaveStatus::Ok;
}

template <class T>
bool AnyWaveReader::ReadAs(std::size_t from, std::size_t count, T* out)
{
    if (!m_file || from > m_format.frames || count > m_format.frames - from) return false;
    const SampleCoding coding = *CodingOf(m_format.formatTag, m_format.bitsPerSample);
    const double scale = 1.0 / FullScale(coding);
    const std::size_t channels = m_format.channels, align = channels * static_cast<std::size_t>(BytesPerSample(coding));
    // A block of at most 256 KiB as stored, so that a file of many channels costs little more
    // than one of a few.
    const std::size_t blockFrames = std::max<std::size_t>(1, (std::size_t{1} << 18) / align);
    const std::uint64_t at = m_dataStart + static_cast<std::uint64_t>(from) * align;
    if (at != m_position) {
        if (fseeko(m_file.get(), static_cast<off_t>(at), SEEK_SET) != 0) {
            m_position = UINT64_MAX;
            return false;
        }
        m_position = at;
    }
    const auto fail = [&] {
        m_position = UINT64_MAX;   // not known: the next read seeks
        return false;
    };
    if constexpr (std::is_same_v<T, float>) {
        // One channel to floats, the common recording: DecodeToUnitFloat's values are those of
        // the general way below, and a float file needs no decoding at all.
        if (channels == 1 && coding == SampleCoding::Float32) {
            const std::size_t got = std::fread(out, sizeof(float), count, m_file.get());
            m_position += got * sizeof(float);
            return got == count || fail();
        }
        if (channels == 1) {
            for (std::size_t done = 0; done < count;) {
                const std::size_t n = std::min(blockFrames, count - done);
                m_raw.resize(n * align);
                const std::size_t got = std::fread(m_raw.data(), 1, m_raw.size(), m_file.get());
                m_position += got;
                if (got != m_raw.size()) return fail();
                DecodeToUnitFloat(coding, m_raw.data(), n, out + done);
                done += n;
            }
            return true;
        }
    }
    std::vector<double*> lanes(channels);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(blockFrames, count - done);
        m_raw.resize(n * align);
        m_decoded.resize(n * channels);
        const std::size_t got = std::fread(m_raw.data(), 1, m_raw.size(), m_file.get());
        m_position += got;
        if (got != m_raw.size()) return fail();
        for (std::size_t c = 0; c < channels; ++c) lanes[c] = m_decoded.data() + c * n;
        DecodeFrames(coding, m_raw.data(), n, static_cast<int>(channels), lanes.data());
        const double* lane = lanes[static_cast<std::size_t>(m_channel)];
        for (std::size_t i = 0; i < n; ++i) out[done + i] = static_cast<T>(lane[i] * scale);
        done += n;
    }
    return true;
}

bool AnyWaveReader::Read(std::size_t from, std::size_t count, double* out)
{
    return ReadAs(from, count, out);
}

bool AnyWaveReader::Read(std::size_t from, std::size_t count, float* out)
{
    return ReadAs(from, count, out);
}

AnyWaveStatus ReadAnyWave(const std::string& path, int channel, bool readSamples, AnyWave& wave)
{
    AnyWaveReader reader;
    const AnyWaveStatus status = reader.Open(path, channel);
    wave = reader.format();
    if (status != AnyWaveStatus::Ok || !readSamples) return status;
    wave.samples.resize(wave.frames);
    if (!reader.Read(0, wave.frames, wave.samples.data())) {
        wave.samples.clear();
        return AnyWaveStatus::CannotRead;
    }
    return AnyWaveStatus::Ok;
}

} // namespace wavio
