// A long capture through a private PulseAudio server, counted sample by sample: the gated output
// plays a file of noise (never zero, never repeating) as one ON phase, the server's pipe sink
// hands every played sample to the fixture, which writes it unchanged into a pipe source, and the
// recorder records that source for the whole time.
//
// Two counts: the recording against what the source was given (the recorder's own losses and
// repetitions: must be none), and the sound heard in the recording against the played file (the
// whole chain; an output dropout on a busy machine inserts zeros, which are not samples of the
// file and are counted apart).
//
//   capture_bench [SECONDS=600]
#include "sound/GatedOutput.h"
#include "sound/Recorder.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <optional>

int main(int argc, char** argv)
{
    constexpr int kRate = 48000;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    soundtest::PulseServer server(kRate);
    if (!server.Available()) {
        std::fprintf(stderr, "capture_bench: %s\n", server.Error().c_str());
        return 1;
    }
    server.AddPipeSource("loop", [](const float* in, std::size_t n, std::vector<float>& out) { out.assign(in, in + n); });

    snd::Recorder recorder;
    std::string error;
    if (!recorder.Open({"loop", kRate, 0, 20.0}, error)) {
        std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
        return 1;
    }
    snd::GatedOutput output;
    if (!output.Open("", kRate, error)) {
        std::fprintf(stderr, "capture_bench: %s\n", error.c_str());
        return 1;
    }
    const auto file = std::make_shared<const std::vector<float>>(soundtest::Noise(frames, 17));
    output.SetSamples(file);

    std::vector<float> recording;
    recording.reserve(frames + 10 * kRate);
    const auto start = std::chrono::steady_clock::now();
    output.StartBurst(0, frames);
    double longestGap = 0;
    auto last = start;
    bool lost = false;
    for (;;) {
        if (recorder.Read(recording) != 0) {
            const auto now = std::chrono::steady_clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
        }
        const auto burst = output.LastBurst();
        if (burst && burst->done && output.FramesRendered() > burst->offFrame + 2 * kRate &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds + 3)
            break;
        if (recorder.Lost()) {
            lost = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    output.Close();
    recorder.Read(recording);
    const std::uint64_t overrun = recorder.Overrun();
    recorder.Close();
    const std::vector<float> fed = server.Forwarded();

    // 1. The recording is a stretch of what the source was given: align on the first sound.
    auto firstSound = [](const std::vector<float>& s) {
        return static_cast<std::size_t>(std::find_if(s.begin(), s.end(), [](float v) { return v != 0.0f; }) - s.begin());
    };
    const std::size_t recSound = firstSound(recording), fedSound = firstSound(fed);
    std::size_t mismatches = 0, compared = 0;
    if (recSound < recording.size() && fedSound < fed.size() && fedSound >= recSound) {
        const std::size_t shift = fedSound - recSound;
        compared = std::min(recording.size(), fed.size() - shift);
        for (std::size_t i = 0; i < compared; ++i) mismatches += recording[i] != fed[shift + i];
    }

    // 2. The file's samples in the recording, in order, dropout zeros left out: walked beside
    // the file; where they part, the next 32 heard samples are looked for within a second either
    // side, a jump forward counting lost samples and a step back repeated ones.
    std::vector<float> heard;
    heard.reserve(recording.size());
    std::size_t zeros = 0;
    std::size_t lastSound = recording.size();
    while (lastSound > 0 && recording[lastSound - 1] == 0.0f) --lastSound;
    for (std::size_t i = recSound; i < lastSound; ++i) {
        if (recording[i] != 0.0f) heard.push_back(recording[i]);
        else ++zeros;
    }
    constexpr std::size_t kWindow = 32;
    std::size_t pos = 0, skipped = 0, repeated = 0, unknown = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (pos < file->size() && heard[i] == (*file)[pos]) {
            ++pos;
            continue;
        }
        std::optional<std::size_t> found;
        if (i + kWindow <= heard.size()) {
            const std::size_t from = pos > static_cast<std::size_t>(kRate) ? pos - kRate : 0;
            const std::size_t to = std::min(file->size() - kWindow, pos + kRate);
            for (std::size_t k = from; k <= to && !found; ++k)
                if (std::equal(heard.begin() + static_cast<std::ptrdiff_t>(i),
                               heard.begin() + static_cast<std::ptrdiff_t>(i + kWindow),
                               file->begin() + static_cast<std::ptrdiff_t>(k)))
                    found = k;
        }
        if (!found) {
            ++unknown;
            continue;
        }
        if (*found > pos) skipped += *found - pos;
        else repeated += pos - *found;
        pos = *found + 1;
    }
    const std::size_t missingAtEnd = file->size() - pos;

    std::printf("capture of %.0f s at %d Hz (wall %.1f s)%s\n", seconds, kRate, wall, lost ? ", INPUT LOST" : "");
    std::printf("  recorded %zu samples; ring overruns %llu; longest wait between reads with data %.3f s\n",
                recording.size(), static_cast<unsigned long long>(overrun), longestGap);
    std::printf("  against what the source was given: %zu compared, %zu differ\n", compared, mismatches);
    std::printf("  against the played file (%zu samples): %zu heard, %zu lost, %zu repeated, %zu not of the file, "
                "%zu not reached at the end; %zu dropout zeros inside\n",
                file->size(), heard.size(), skipped, repeated, unknown, missingAtEnd, zeros);
    return mismatches == 0 && skipped == 0 && repeated == 0 && unknown == 0 && overrun == 0 && !lost ? 0 : 1;
}
