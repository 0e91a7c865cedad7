// The measurement of one band on simulated streams (testsupport/SimulatedStreams.h): the
// octave of 1 kHz at 48 kHz in the live tests' room (a 1.2 s response, T about 0.7 s), its first
// decay and three counted decays, every rule of a real run (the switch-off search, the analysis,
// the files written). Prints the sound's duration, the median wall time of the runs and how many
// times faster than real time that is.
//
//   build/bench/measure_bench [RUNS] [FRAMES PER DEVICE BUFFER, 4096]
#include "program/measure/Measurement.h"
#include "program/measure/Streams.h"
#include "sound/Recorder.h"
#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/RoomSource.h"
#include "testsupport/SimulatedStreams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int kRate = 48000;
    testsupport::TempFolder folder("tess-measure-bench");
    const std::string noise = testsupport::WriteBandNoise(folder.Path(), 1000, 1, kRate, 8.0);
    testsupport::SimulatedRoom room;
    room.rate = kRate;
    room.response = testsupport::RoomImpulseResponse(testsupport::LiveTestRoom(kRate));
    room.backgroundRms = testsupport::kRoomBackgroundRms;
    room.latencyFrames = kRate / 10;
    room.stepFrames = argc > 2 ? static_cast<std::size_t>(std::max(256, std::atoi(argv[2]))) : 4096;
    room.clipLevel = snd::Recorder::kClipLevel;

    std::vector<double> wall;
    double sound = 0;
    for (int i = 0; i < runs; ++i) {
        measure::Settings settings;
        settings.bands = {{1000, 1, "1k"}};
        settings.outFolder = folder / ("out-" + std::to_string(i + 1)); // a run never measures into another's folder
        settings.seed = 1 + static_cast<unsigned>(i);
        testsupport::SimulatedStreams sim(room);
        measure::PairStreams<testsupport::SimulatedStreams> streams(sim);
        measure::Measurement run(settings);
        const auto start = std::chrono::steady_clock::now();
        const measure::Report report = run.Run(streams, [&](const measure::BandId&) { return noise; }, {});
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (report.end != measure::RunEnd::Done || report.bands.empty() ||
            report.bands[0].end != measure::BandEnd::Measured) {
            std::fprintf(stderr, "measure_bench: the band was not measured\n");
            return 1;
        }
        sound = static_cast<double>(sim.ClosedAt()) / kRate;
    }
    std::sort(wall.begin(), wall.end());
    const double median = wall[wall.size() / 2];
    std::printf("one band, simulated: %.1f s of sound in %.3f s (median of %d): %.0f times real time\n", sound,
                median, runs, sound / median);
    return 0;
}
