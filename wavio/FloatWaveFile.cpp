#include "wavio/FloatWaveFile.h"

#include "platform/sys/AtomicFile.h"
#include "wavio/WaveHeader.h"

#include <bit>
#include <cerrno>

static_assert(std::endian::native == std::endian::little, "the samples are written as they lie in memory");

namespace wavio {

FloatWaveResult WriteMonoFloatWave(const std::string& path, std::uint32_t sampleRate, const float* samples,
                                   std::size_t count)
{
    WaveFormat format;
    format.formatTag = kFormatFloat;
    format.channels = 1;
    format.sampleRate = sampleRate;
    format.byteRate = sampleRate * 4u;   // modulo 2^32, as the field holds it
    format.blockAlign = 4;
    format.bitsPerSample = 32;
    const auto header = MakeOutputHeader(format, count);
    if (!header || (count != 0 && !samples)) {
        errno = EINVAL;
        return FloatWaveResult::TooLong;
    }
    sys::AtomicFile file;
    if (!file.Create(path))
        return FloatWaveResult::CannotCreate;
    if (!file.Write(header->data(), header->size()) || !file.Write(samples, count * sizeof(float))) {
        const int e = errno;
        file.Abandon();
        errno = e;
        return FloatWaveResult::CannotWrite;
    }
    return file.Commit() ? FloatWaveResult::Ok : FloatWaveResult::CannotWrite;
}

} // namespace wavio
