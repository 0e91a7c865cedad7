// CheckFile's header walk on a file of fuzzed bytes, through the code page 932 path opener the
// libraries' export uses.
#include "fuzz/FuzzSupport.h"

#include "wavio/WaveHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::WriteScratchFile("check.wav", data, size);
    int channels = -7, rate = -7;
    const int ok = wavio::CheckFileAtPath(path.c_str(), &channels, &rate);
    FUZZ_CHECK(ok == 0 || ok == 1);
    if (ok) {
        FUZZ_CHECK(channels >= 1);
        FUZZ_CHECK(size >= 12 + 8 + 16);
    } else {
        // A refusal stores nothing.
        FUZZ_CHECK(channels == -7 && rate == -7);
    }
    // Null outputs are allowed and must not be written through.
    FUZZ_CHECK(wavio::CheckFileAtPath(path.c_str(), nullptr, nullptr) == ok);
    return 0;
}
