// A whole band-filter job on a fuzzed source file, through Cobrine's exports and a window with a
// running message loop, with an order small enough for thousands of runs a minute. Whatever the
// file holds, the job ends with exactly one WM_FILTER_END; a finished job leaves a complete file
// of the source's format and length, a failed one leaves nothing in the output folder.
#include "fuzz/FuzzSupport.h"

#include "cobrine/Cobrine.h"
#include "siltharrow/Siltharrow.h"
#include "wavio/WaveHeader.h"

#include <filesystem>
#include <memory>

namespace {

constexpr int kOrder = 16;

struct Window {
    int ends = 0;
    LPARAM result = 0;
    int progress = 0;
    bool stopAtFirstProgress = false;
    HWND hWnd = nullptr;

    Window()
    {
        hWnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
            if (msg == WM_FILTER_END) {
                ++ends;
                result = l;
            } else if (msg == WM_FILTER_PROGRESS) {
                FUZZ_CHECK(ends == 0);
                if (++progress == 1 && stopAtFirstProgress)
                    Cobrine_DLL_DoStop();
            }
            return 0;
        });
        FUZZ_CHECK(hWnd != nullptr);
    }
    ~Window() { DestroyWindow(hWnd); }
};

// Frames of the source as the worker sees them, or -1 when it refuses the header.
long long SourceFrames(const std::string& path, int channels, int rate)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    wavio::WorkerFormatRule rule;
    rule.requiredChannels = channels;
    rule.requiredRateHz = static_cast<double>(rate);
    wavio::DataChunkInfo info;
    if (wavio::ReadWorkerHeader(file.get(), rule, {}, info) != wavio::HeaderResult::Ok)
        return -1;
    return static_cast<long long>(info.frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    const std::string out = fuzz::ScratchFolder() + "out/";
    fs::remove_all(out);
    fs::create_directory(out);
    const std::string src = fuzz::WriteScratchFile("source.wav", data, size);
    const std::string dst = out + "Temp.wav";

    // The job is set up as the program does, from what the file says, but with any channel count
    // up to 4 and any rate the filter design takes.
    int channels = 1, rate = 44100;
    if (Cobrine_DLL_CheckFile(src.c_str(), &channels, &rate) != 1 || channels > 4 || rate < 8 || rate > 768000) {
        channels = 1;
        rate = 44100;
    }

    Window window;
    window.stopAtFirstProgress = size % 5 == 0;
    FUZZ_CHECK(Cobrine_DLL_SethWnd(window.hWnd) == 1);
    FUZZ_CHECK(Cobrine_DLL_SetChNum(channels, rate) == 1);
    for (int ch = 0; ch < channels; ++ch)
        FUZZ_CHECK(Cobrine_DLL_SetCondition(ch, 3, rate * 0.05, rate * 0.2, 80.0, kOrder) == 1);

    if (Cobrine_DLL_WavFileThreadFIRStart(src.c_str(), dst.c_str()) != 1)
        fuzz::Fail("the job did not start", __FILE__, __LINE__);
    FUZZ_CHECK(PumpMessagesUntil([&] { return window.ends > 0; }, 120000));
    // Nothing may follow the end message.
    PumpMessagesUntil([] { return false; }, 0);
    FUZZ_CHECK(window.ends == 1);
    FUZZ_CHECK(window.result == 2 || window.result == -1 || window.result == -2);
    FUZZ_CHECK(Cobrine_DLL_GethStatus() == window.result);

    // A stop that comes after the last segment still reports -1 over a finished, complete file
    // (the caller deletes it); a failure leaves nothing; nothing is ever left half-written.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        FUZZ_CHECK(e.path().filename() == "Temp.wav");
        ++files;
    }
    if (window.result == -2)
        FUZZ_CHECK(files == 0);
    if (window.result == 2)
        FUZZ_CHECK(files == 1);
    if (files == 1) {
        const long long frames = SourceFrames(src, channels, rate);
        FUZZ_CHECK(frames >= 0);
        int c = 0, r = 0, bits = 0, tag = 0, n = -1;
        FUZZ_CHECK(CheckFile(dst.c_str(), &c, &r) == 1);
        FUZZ_CHECK(c == channels && r == rate);
        if (c <= 100 && CheckWaveFile2(dst.c_str(), &c, &r, &bits, &tag, &n) == 1)
            FUZZ_CHECK(n == frames || (frames == 0 && n <= 0));
    }
    return 0;
}
