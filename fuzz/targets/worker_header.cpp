// The workers' header reading (header test, chunk walk to "data", format rules) on fuzzed bytes,
// under the band filter's rule, the rate conversion's rule, and a rule taken from the file's own
// format so that the accepting path is reached as often as the refusing ones.
#include "fuzz/FuzzSupport.h"

#include "wavio/WaveHeader.h"

#include <memory>
#include <sys/stat.h>

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

void ReadWith(const std::string& path, std::size_t size, const wavio::WorkerFormatRule& rule, int stopAfter)
{
    FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
    FUZZ_CHECK(file != nullptr);
    int asked = 0;
    std::function<bool()> stop;
    if (stopAfter >= 0)
        stop = [&] { return asked++ >= stopAfter; };
    wavio::DataChunkInfo info;
    const wavio::HeaderResult r = wavio::ReadWorkerHeader(file.get(), rule, stop, info);
    if (r != wavio::HeaderResult::Ok)
        return;
    // Accepted: the file is at the first sample byte and everything announced is really there.
    const long pos = std::ftell(file.get());
    FUZZ_CHECK(pos >= 44);
    FUZZ_CHECK(static_cast<std::uint64_t>(pos) + info.dataSize <= size);
    FUZZ_CHECK(wavio::IsAcceptedFormat(info.format.formatTag, info.format.bitsPerSample));
    FUZZ_CHECK(wavio::HasConsistentBlockAlign(info.format));
    FUZZ_CHECK(info.format.channels >= 1 && info.format.channels <= rule.maxChannels);
    FUZZ_CHECK(info.format.channels == rule.requiredChannels);
    FUZZ_CHECK(info.frames == info.dataSize / info.format.blockAlign);
    if (rule.requiredRateHz)
        FUZZ_CHECK(info.format.sampleRate == static_cast<std::uint32_t>(*rule.requiredRateHz));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::WriteScratchFile("worker.wav", data, size);

    wavio::WorkerFormatRule bandFilter;
    bandFilter.maxChannels = 1000;
    bandFilter.requiredChannels = 1;
    bandFilter.requiredRateHz = 44100.0;
    ReadWith(path, size, bandFilter, -1);

    wavio::WorkerFormatRule rateConversion;
    rateConversion.maxChannels = 100;
    rateConversion.requiredChannels = 2;
    ReadWith(path, size, rateConversion, -1);

    int channels = 0, rate = 0;
    if (wavio::CheckFileAtPath(path.c_str(), &channels, &rate)) {
        wavio::WorkerFormatRule own;
        own.requiredChannels = channels;
        own.requiredRateHz = static_cast<double>(rate);
        ReadWith(path, size, own, -1);
        // A stop request part-way through the walk.
        ReadWith(path, size, own, size % 4);
    }
    return 0;
}
