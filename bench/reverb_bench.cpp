// The reverberation analysis of a 60 s recording at 48 kHz: ten decays of white noise (2 s ON,
// 4 s OFF) in a synthetic room of about 1 s, analysed in all 24 third-octave bands from 50 Hz to
// 10 kHz. Prints the median wall and CPU time of five runs of Analyze (the recording is made
// once, before timing).
//
//   build/bench/reverb_bench [RUNS]
#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testsupport::SyntheticRoom room;
    room.reverbTime = [](double hz) { return std::pow(hz / 1000.0, -0.1); };
    testsupport::InterruptedNoise noise;
    noise.leadSeconds = 0.0;
    noise.onSeconds = 2.0;
    noise.offSeconds = 4.0;
    noise.cycles = 10;
    const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
    reverb::Recording recording;
    recording.samples = testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(room));
    recording.samples.resize(x.samples.size());
    recording.sampleRate = 48000;

    reverb::Options options;
    options.fraction = 3;
    options.first = reverb::kThirdFirst;
    options.last = reverb::kThirdLast;
    std::vector<double> wall, cpu;
    std::size_t bands = 0;
    for (int i = 0; i < runs; ++i) {
        const auto w0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        const std::optional<reverb::Result> result = reverb::Analyze({recording}, options);
        cpu.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
        if (!result) {
            std::fprintf(stderr, "reverb_bench: the analysis failed\n");
            return 1;
        }
        bands = result->bands.size();
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("reverb analysis: %.1f s at 48 kHz, %zu third-octave bands: wall %.3f s, cpu %.3f s (median of %d)\n",
                static_cast<double>(recording.samples.size()) / 48000.0, bands, wall[wall.size() / 2], cpu[cpu.size() / 2], runs);
    return 0;
}
