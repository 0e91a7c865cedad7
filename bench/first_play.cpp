// A cold first Play of a typical selection (pink noise, the 1 kHz octave, 0 dB, nothing cached),
// step by step, with the calls the generation road makes, in the order it makes them:
//
//   design         SetChNum + SetCondition: the band-pass of 707.1 .. 1414.2 Hz, 80 dB, six
//                  seconds of taps (the engine's SetUpBandFilter)
//   filtering      WavFileThreadFIRStart to WM_FILTER_END: the source read, filtered and written
//                  as the job's work file
//   normalisation  the work file read back (CheckWaveFile2, GetWaveFileData), its peak found and
//                  every sample divided by it (the engine's LoadWave)
//   writing        the 0 dB file written complete-or-absent (WriteMonoFloatWave)
//   level file     none at 0 dB; for the record, a -6 dB file derived from the 0 dB one as
//                  stored (read back, scaled, written), timed after the sound starts
//   device         PlaySoundW on the new file to its first non-silent sample at a private sound
//                  server (the tests' fixture), the device closed before: opening included
//
//   first_play [SECONDS=60] [RATE=48000] [RUNS=3]
//
// Each run works in a fresh folder; its source was written just before (in the page cache, as a
// source the program has read before is). Prints each step per run and the medians.
#include "cobrine/Cobrine.h"
#include "siltharrow/Siltharrow.h"
#include "sound/PlaySound.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"
#include "wavio/FloatWaveFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The engine's LoadWave: the file's samples divided by their peak; empty on any failure.
std::vector<float> LoadNormalised(const fs::path& file, int& rate)
{
    int channels = 0, bits = 0, tag = 0, frames = 0;
    if (!CheckWaveFile2(file.c_str(), &channels, &rate, &bits, &tag, &frames) || channels != 1 || bits != 32 ||
        tag != 3 || frames <= 0)
        return {};
    std::unique_ptr<float[]> work(new float[static_cast<std::size_t>(frames)]);
    if (!GetWaveFileData(file.c_str(), work.get()))
        return {};
    std::vector<float> samples(work.get(), work.get() + frames);
    work.reset();
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const float peak = std::max(std::fabs(*lo), std::fabs(*hi));
    if (!(peak > 0.0f))
        return {};
    for (float& s : samples)
        s /= peak;
    return samples;
}

struct Steps {
    double design = 0, filtering = 0, normalisation = 0, writing = 0, device = 0, level = 0;
    double Total() const { return design + filtering + normalisation + writing + device; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 48000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int order = 2 * ((rate * 6 + 1) / 2); // six seconds of taps, even
    soundtest::PulseServer server(rate);
    if (!server.Available()) {
        std::fprintf(stderr, "first_play: %s\n", server.Error().c_str());
        return 1;
    }
    long result = 0;
    bool ended = false;
    const HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
        if (msg == WM_FILTER_END) {
            result = static_cast<long>(lParam);
            ended = true;
        }
        return 0;
    });
    if (!window || !Cobrine_DLL_SethWnd(window)) {
        std::fprintf(stderr, "first_play: no message window\n");
        return 1;
    }

    std::printf("first Play: pink %d s at %d Hz, 1 kHz octave, 0 dB, order %d; machine: %ld cores\n", seconds, rate,
                order, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%4s %9s %10s %14s %8s %8s %8s | %12s\n", "run", "design", "filtering", "normalisation", "writing",
                "device", "total", "(-6 dB file)");
    std::vector<Steps> all;
    const fs::path root = fs::temp_directory_path() / ("tess_first_play_" + std::to_string(::getpid()));
    for (int r = 0; r < runs; ++r) {
        const fs::path dir = root / std::to_string(r);
        fs::create_directories(dir / "Data");
        fs::create_directories(dir / "Temp");
        const fs::path source = dir / "Pink.wav", work = dir / "Temp" / "Temp.wav",
                       base = dir / "Data" / "Pink_Band5.wav", level = dir / "Data" / "Pink_Band5_-6dB.wav";
        soundtest::WriteFloatWav(source.string(), soundtest::Noise(static_cast<std::size_t>(seconds) * rate, 1 + r),
                                 rate);
        snd::ReleaseSoundDevice();
        Steps s;

        const Clock::time_point t0 = Clock::now();
        if (!Cobrine_DLL_SetChNum(1, rate) ||
            !Cobrine_DLL_SetCondition(0, 3, 1000.0 / std::sqrt(2.0), 1000.0 * std::sqrt(2.0), 80.0, order)) {
            std::fprintf(stderr, "first_play: design refused\n");
            return 1;
        }
        const Clock::time_point t1 = Clock::now();
        ended = false;
        if (!Cobrine_DLL_WavFileThreadFIRStart(source.c_str(), work.c_str())) {
            std::fprintf(stderr, "first_play: start refused\n");
            return 1;
        }
        while (!ended)
            PumpMessagesUntil([&] { return ended; }, 1000);
        if (result != 2) {
            std::fprintf(stderr, "first_play: the job ended with %ld\n", result);
            return 1;
        }
        const Clock::time_point t2 = Clock::now();
        int fileRate = 0;
        const std::vector<float> samples = LoadNormalised(work, fileRate);
        fs::remove(work);
        if (samples.empty()) {
            std::fprintf(stderr, "first_play: the work file does not load\n");
            return 1;
        }
        const Clock::time_point t3 = Clock::now();
        if (wavio::WriteMonoFloatWave(base.string(), static_cast<std::uint32_t>(fileRate), samples.data(),
                                      samples.size()) != wavio::FloatWaveResult::Ok) {
            std::fprintf(stderr, "first_play: the 0 dB file cannot be written\n");
            return 1;
        }
        const Clock::time_point t4 = Clock::now();
        const std::size_t from = server.Size();
        PlaySoundW(base.wstring().c_str(), nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC);
        std::optional<Clock::time_point> heard;
        const Clock::time_point deadline = t4 + std::chrono::seconds(20);
        while (!(heard = server.FirstSoundTime(from)) && Clock::now() < deadline)
            server.WaitForMore(256, std::chrono::milliseconds(200));
        if (!heard) {
            std::fprintf(stderr, "first_play: no sound within 20 s\n");
            return 1;
        }
        s.design = Ms(t0, t1);
        s.filtering = Ms(t1, t2);
        s.normalisation = Ms(t2, t3);
        s.writing = Ms(t3, t4);
        s.device = Ms(t4, *heard);
        PlaySoundW(nullptr, nullptr, 0);

        // The level file of a -6 dB selection, from the 0 dB file as stored.
        const Clock::time_point l0 = Clock::now();
        int baseRate = 0;
        std::vector<float> leveled = LoadNormalised(base, baseRate);
        const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        for (float& v : leveled)
            v *= gain;
        wavio::WriteMonoFloatWave(level.string(), static_cast<std::uint32_t>(baseRate), leveled.data(), leveled.size());
        s.level = Ms(l0, Clock::now());

        std::printf("%4d %7.0f ms %7.0f ms %11.0f ms %5.0f ms %5.0f ms %5.0f ms | %9.0f ms\n", r + 1, s.design,
                    s.filtering, s.normalisation, s.writing, s.device, s.Total(), s.level);
        all.push_back(s);
        fs::remove_all(dir);
    }
    auto med = [&](double Steps::*field) {
        std::vector<double> v;
        for (const Steps& s : all)
            v.push_back(s.*field);
        return Median(v);
    };
    std::vector<double> totals;
    for (const Steps& s : all)
        totals.push_back(s.Total());
    std::printf("%4s %7.0f ms %7.0f ms %11.0f ms %5.0f ms %5.0f ms %5.0f ms | %9.0f ms\n", "med", med(&Steps::design),
                med(&Steps::filtering), med(&Steps::normalisation), med(&Steps::writing), med(&Steps::device),
                Median(totals), med(&Steps::level));
    snd::ReleaseSoundDevice();
    DestroyWindow(window);
    fs::remove_all(root);
    return 0;
}
