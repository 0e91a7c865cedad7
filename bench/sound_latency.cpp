// Time from a Play command (PlaySoundW) to the first non-silent sample reaching the sound server,
// through SDL's pulseaudio driver to a private PulseAudio server whose pipe sink records what it
// plays (the sound tests' fixture). Cases: a cached file (the file kept from the previous start,
// as at every burst ON) of 60 s, 600 s and 20 min, and a first Play of a 60 s file not yet read
// (its pages dropped from the system's cache), once with the device already open and once in a
// fresh player (device opening included).
//
//   sound_latency [RUNS=7]
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"
#include "sound/PlaySound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr DWORD kLoopAsync = SND_FILENAME | SND_LOOP | SND_ASYNC;

void DropFromPageCache(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Starts the file and waits for its first sound at the server; ms, or -1 on a timeout.
double PlayToSound(soundtest::PulseServer& server, const fs::path& file, double& callMs)
{
    const std::size_t from = server.Size();
    const Clock::time_point t0 = Clock::now();
    PlaySoundW(file.wstring().c_str(), nullptr, kLoopAsync);
    callMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::optional<Clock::time_point> heard;
    const Clock::time_point deadline = t0 + std::chrono::seconds(20);
    while (!(heard = server.FirstSoundTime(from)) && Clock::now() < deadline)
        server.WaitForMore(256, std::chrono::milliseconds(200));
    if (!heard) return -1;
    return std::chrono::duration<double, std::milli>(*heard - t0).count();
}

void Silence(soundtest::PulseServer& server)
{
    PlaySoundW(nullptr, nullptr, 0);
    server.WaitForMore(kRate / 2); // what the server had buffered, then silence
}

struct Figures {
    std::vector<double> heard, call;
    void Print(const char* what) const
    {
        auto h = heard, c = call;
        std::sort(h.begin(), h.end());
        std::sort(c.begin(), c.end());
        std::printf("%-44s median %7.1f ms  max %7.1f ms   (PlaySoundW returned in median %.2f ms, max %.2f ms)\n",
                    what, h[h.size() / 2], h.back(), c[c.size() / 2], c.back());
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    soundtest::PulseServer server(kRate);
    if (!server.Available()) {
        std::fprintf(stderr, "sound_latency: %s\n", server.Error().c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("tess_sound_latency_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Length {
        const char* name;
        int seconds;
    } lengths[] = {{"cached 60 s", 60}, {"cached 600 s", 600}, {"cached 20 min", 1200}};

    for (const Length& l : lengths) {
        const fs::path file = dir / (std::to_string(l.seconds) + ".wav");
        soundtest::WriteFloatWav(file.string(), soundtest::Noise(static_cast<std::size_t>(l.seconds) * kRate, 1), kRate);
        double call = 0;
        PlayToSound(server, file, call); // reads it: from here on it is kept
        Silence(server);
        Figures f;
        for (int r = 0; r < runs; ++r) {
            f.heard.push_back(PlayToSound(server, file, call));
            f.call.push_back(call);
            Silence(server);
        }
        f.Print(l.name);
        fs::remove(file);
    }

    Figures open, fresh;
    const fs::path other = dir / "other.wav";
    soundtest::WriteFloatWav(other.string(), soundtest::Noise(kRate, 2), kRate);
    for (int r = 0; r < runs; ++r) {
        const fs::path file = dir / ("first" + std::to_string(r) + ".wav");
        soundtest::WriteFloatWav(file.string(), soundtest::Noise(static_cast<std::size_t>(60) * kRate, 3 + r), kRate);
        DropFromPageCache(file);
        double call = 0;
        PlayToSound(server, other, call); // the device is open, another file kept
        Silence(server);
        open.heard.push_back(PlayToSound(server, file, call));
        open.call.push_back(call);
        Silence(server);
        snd::ReleaseSoundDevice();
        DropFromPageCache(file);
        // A file not kept is read anew whatever its name: the player forgot it with the device.
        fresh.heard.push_back(PlayToSound(server, file, call));
        fresh.call.push_back(call);
        Silence(server);
        fs::remove(file);
    }
    open.Print("first Play of a 60 s file, device open");
    fresh.Print("first Play of a 60 s file, device closed");
    snd::ReleaseSoundDevice();
    fs::remove_all(dir);
    return 0;
}
