// The program's read road on fuzzed bytes: CheckWaveFile2, then GetWaveFileData into a heap
// buffer of exactly the size a caller derives from what CheckWaveFile2 reported (frames x block
// align, which is frames x 4 for the engine's mono float files), so any write past it is caught.
// Then the engine's own source check and LoadWave, which size their buffers themselves.
#include "fuzz/FuzzSupport.h"

#include "program/engine/Main.h"
#include "siltharrow/Siltharrow.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cmath>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::WriteScratchFile("read.wav", data, size);

    int channels = 0, rate = 0, bits = 0, tag = 0, frames = 0;
    const int ok = CheckWaveFile2(path.c_str(), &channels, &rate, &bits, &tag, &frames);
    FUZZ_CHECK(ok == 0 || ok == 1);
    if (ok && frames > 0) {
        FUZZ_CHECK(channels >= 1 && channels <= 100);
        FUZZ_CHECK(bits % 8 == 0 && bits >= 8);
        const std::size_t bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) *
                                  static_cast<std::size_t>(bits / 8);
        // The data size is checked against the file, so the buffer is never larger than the input.
        FUZZ_CHECK(bytes <= size);
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes]);
        const int read = GetWaveFileData(path.c_str(), buffer.get());
        FUZZ_CHECK(read == 0 || read == 1);
    }
    // The engine's road (its messages go to stderr: there is no renderer).
    double dRate = 0.0;
    CMain::CheckSourceWave(CString(sys::Utf8ToWide(path)), &dRate);
    CMain engine;
    if (engine.LoadWave(CString(sys::Utf8ToWide(path)))) {
        FUZZ_CHECK(!engine.m_vSamples.empty());
        float peak = 0.0f;
        for (float v : engine.m_vSamples) {
            FUZZ_CHECK(v == v);
            peak = std::max(peak, std::abs(v));
        }
        FUZZ_CHECK(peak > 0.99f && peak < 1.01f);
    }
    return 0;
}
