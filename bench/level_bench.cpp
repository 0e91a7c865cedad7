// Band levels of a 10-minute recording at 48 kHz (white noise), in all 24 third-octave bands from
// 50 Hz to 10 kHz with LAeq, LCeq and LZeq. Prints the median wall and CPU time of the runs and how
// many times faster than real time that is (the recording is made once, before timing).
//
//   build/bench/level_bench [MINUTES] [RUNS]
#include "level/Level.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 10.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    reverb::Recording recording;
    recording.sampleRate = 48000;
    recording.name = "noise.wav";
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    recording.samples.resize(static_cast<std::size_t>(minutes * 60.0 * recording.sampleRate));
    for (float& s : recording.samples) s = noise(random);

    level::Options options;
    options.fraction = 3;
    options.first = reverb::kThirdFirst;
    options.last = reverb::kThirdLast;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto w0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        const level::Outcome got = level::Analyze({recording}, options);
        cpu.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
        if (!got.result) {
            std::fprintf(stderr, "level_bench: the analysis failed\n");
            return 1;
        }
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double w = wall[wall.size() / 2], c = cpu[cpu.size() / 2];
    std::printf("level_bench: %.1f min at 48 kHz, 24 third-octaves: wall %.3f s, cpu %.3f s (median of %d), "
                "%.0f x faster than real time\n",
                minutes, w, c, runs, minutes * 60.0 / w);
    return 0;
}
