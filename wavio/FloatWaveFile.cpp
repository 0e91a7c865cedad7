#include "wavio/FloatWaveFile.h"

#include "platform/sys/AtomicFile.h"
#include "wavio/WaveHeader.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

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

FloatWaveReadResult ReadMonoFloatWave(const std::string& path, MonoFloatWave& wave)
{
    wave = {};
    // Not blocking: a FIFO under the name must not stop the reader until someone writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FloatWaveReadResult::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return FloatWaveReadResult::CannotOpen;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return FloatWaveReadResult::CannotOpen;
    }
    WorkerFormatRule rule;
    rule.requiredChannels = 1;
    DataChunkInfo info;
    if (ReadWorkerHeader(file.get(), rule, {}, info) != HeaderResult::Ok)
        return FloatWaveReadResult::NotWave;
    if (!IsMonoFloat(info.format.formatTag, info.format.channels, info.format.bitsPerSample))
        return FloatWaveReadResult::NotMonoFloat;
    if (info.frames == 0)
        return FloatWaveReadResult::NoSamples;
    try {
        wave.samples.resize(static_cast<std::size_t>(info.frames));
    } catch (const std::bad_alloc&) {
        return FloatWaveReadResult::CannotRead;
    }
    if (std::fread(wave.samples.data(), sizeof(float), wave.samples.size(), file.get()) != wave.samples.size()) {
        wave = {};
        return FloatWaveReadResult::CannotRead;
    }
    wave.sampleRate = info.format.sampleRate;
    return FloatWaveReadResult::Ok;
}

} // namespace wavio
