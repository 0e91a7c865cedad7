// The tools' reader of any WAV file on fuzzed bytes: the file held open (AnyWaveReader) and read a
// stretch at a time, as the analyses read a long recording, against the same file read whole
// (ReadAnyWave). The frames it announces lie within the file; stretches within them read, and
// give the whole read's samples; a stretch past them is refused.
#include "fuzz/FuzzSupport.h"

#include "wavio/AnyWave.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::WriteScratchFile("any.wav", data, size);
    for (const int channel : {0, 1}) {
        wavio::AnyWaveReader reader;
        const wavio::AnyWaveStatus status = reader.Open(path, channel);
        wavio::AnyWave whole;
        FUZZ_CHECK(wavio::ReadAnyWave(path, channel, true, whole) == status);
        if (status != wavio::AnyWaveStatus::Ok) continue;
        const wavio::AnyWave& format = reader.format();
        FUZZ_CHECK(format.channels >= 1 && channel < format.channels);
        FUZZ_CHECK(format.frames * format.channels * (format.bitsPerSample / 8) <= size);
        FUZZ_CHECK(whole.samples.size() == format.frames);
        const std::size_t n = format.frames;
        std::vector<float> part(n);
        std::vector<double> wide(n);
        // The second half first, then the first: a reader that seeks.
        FUZZ_CHECK(reader.Read(n / 2, n - n / 2, part.data() + n / 2));
        FUZZ_CHECK(reader.Read(0, n / 2, part.data()));
        FUZZ_CHECK(reader.Read(0, n, wide.data()));
        for (std::size_t i = 0; i < n; ++i) {
            const auto expected = static_cast<float>(whole.samples[i]);
            FUZZ_CHECK(std::memcmp(&wide[i], &whole.samples[i], sizeof(double)) == 0 || std::isnan(wide[i]));
            FUZZ_CHECK(part[i] == expected || (std::isnan(part[i]) && std::isnan(expected)));
        }
        float one = 0.0f;
        FUZZ_CHECK(!reader.Read(n, 1, &one));
        FUZZ_CHECK(reader.Read(n, 0, &one));
    }
    return 0;
}
