// Test helpers for sound (header only; link `testsupport`): writes small WAV files and reads back
// what SDL's `disk` audio driver recorded. The driver writes the device's raw samples in real time to SDL_DISKAUDIOFILE; the
// player runs the device as float32 in the file's own rate and channels, so a mono file is
// captured as mono float32 frames.
#pragma once

#include "testsupport/Files.h"
#include "testsupport/WavBytes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace soundtest {

// A test signal that is never zero and never repeats within its length, so that a stretch of
// non-zero captured samples can be matched against it sample for sample.
inline std::vector<float> Ramp(std::size_t frames)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = 0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(frames);
    return s;
}

// Noise whose every sample lies between 0.01 and 0.5 in magnitude: never zero, so that silence
// and sound are told apart by exact zeros, and with steps of every size, as a noise file has.
inline std::vector<float> Noise(std::size_t frames, unsigned seed)
{
    std::vector<float> s(frames);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (float& v : s) {
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / 16777216.0f; // 0..1
        v = (state & 1u ? 1.0f : -1.0f) * (0.01f + 0.49f * u);
    }
    return s;
}

template <class Sample>
bool WriteWav(const std::string& path, const std::vector<Sample>& interleaved, int channels, int rate,
              std::uint16_t formatTag)
{
    testsupport::Bytes data(interleaved.size() * sizeof(Sample));
    if (!data.empty())
        std::memcpy(data.data(), interleaved.data(), data.size());
    return testsupport::WriteBytes(path, testsupport::WavBytes()
                                             .riff()
                                             .fmt(formatTag, static_cast<std::uint16_t>(channels),
                                                  static_cast<std::uint32_t>(rate), 8 * sizeof(Sample))
                                             .dataChunk(data)
                                             .finish());
}

inline bool WriteFloatWav(const std::string& path, const std::vector<float>& mono, int rate)
{
    return WriteWav(path, mono, 1, rate, 3);
}

// Points SDL's audio at the disk driver, writing to `rawPath`. Takes effect at the next device
// opening (after snd::ReleaseSoundDevice).
inline void UseDiskDriver(const std::string& rawPath)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", rawPath.c_str(), 1);
}

inline std::vector<float> ReadCapture(const std::string& rawPath)
{
    const testsupport::Bytes bytes = testsupport::ReadBytes(rawPath);
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Waits until pred holds for what the disk driver has written to `rawPath` so far, read anew
// every few milliseconds, or `limit` passes. The driver writes through a buffer of the C
// library: what the file holds lags what was played by a few kilobytes, never runs ahead of it,
// so a condition seen in the file has happened at the device.
inline bool WaitForCapture(const std::string& rawPath, const std::function<bool(const std::vector<float>&)>& pred,
                           std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pred(ReadCapture(rawPath))) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The index of the first sound (a non-zero sample) at or after `from`; `from` or the capture's
// size, whichever is larger, when there is none.
inline std::size_t FirstSound(const std::vector<float>& capture, std::size_t from)
{
    std::size_t j = from;
    while (j < capture.size() && capture[j] == 0.0f) ++j;
    return j;
}

// How many exact zeros the capture ends in.
inline std::size_t TrailingSilence(const std::vector<float>& capture)
{
    std::size_t n = 0;
    while (n < capture.size() && capture[capture.size() - 1 - n] == 0.0f) ++n;
    return n;
}

// A capture cut into alternating stretches of silence (all samples exactly 0) and sound.
struct Stretch {
    bool sound;
    std::size_t begin, length; // samples
};

inline std::vector<Stretch> SplitStretches(const std::vector<float>& capture)
{
    std::vector<Stretch> runs;
    for (std::size_t i = 0; i < capture.size(); ++i) {
        const bool sound = capture[i] != 0.0f;
        if (runs.empty() || runs.back().sound != sound)
            runs.push_back({sound, i, 0});
        ++runs.back().length;
    }
    return runs;
}

// A sound server that a busy machine keeps waiting for a buffer plays silence meanwhile and then
// the late samples, none lost: a dropout inserts a short run of zeros. Merges every silence
// shorter than maxGap samples between two sounds into one stretch of sound (a burst's OFF phase
// or a stop is far longer).
inline std::vector<Stretch> MergeDropouts(const std::vector<Stretch>& runs, std::size_t maxGap)
{
    std::vector<Stretch> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool gap = !runs[i].sound && runs[i].length < maxGap && !out.empty() && out.back().sound &&
                         i + 1 < runs.size();
        if (gap) {
            out.back().length += runs[i].length + runs[i + 1].length;
            ++i;
        } else if (runs[i].sound && !out.empty() && out.back().sound) {
            out.back().length += runs[i].length;
        } else {
            out.push_back(runs[i]);
        }
    }
    return out;
}

// The samples heard in a stretch, dropouts (exact zeros; our test files have none) left out.
inline std::vector<float> Heard(const std::vector<float>& capture, const Stretch& s)
{
    std::vector<float> out;
    for (std::size_t k = s.begin; k < s.begin + s.length; ++k)
        if (capture[k] != 0.0f) out.push_back(capture[k]);
    return out;
}

// SDL's audio thread writes silence while the device is still paused, between its opening and
// the first start: a short silent stretch may open a capture.
inline void DropOpeningSilence(std::vector<Stretch>& stretches, std::size_t maxSamples)
{
    if (!stretches.empty() && !stretches.front().sound && stretches.front().length <= maxSamples)
        stretches.erase(stretches.begin());
}

// The first `length` frames of a mono file looped by the player from a fresh start: the file
// from its first sample, and at every wrap its last `fade` frames cross-faded into its first
// `fade` with gains cos and sin of a quarter turn, after which the loop goes on at frame `fade`.
inline std::vector<float> ExpectedLoop(const std::vector<float>& file, std::size_t fade, std::size_t length)
{
    std::vector<float> out;
    out.reserve(length);
    const std::size_t n = file.size();
    std::size_t pos = 0;
    while (out.size() < length) {
        if (pos >= n)
            pos = fade;
        if (pos < n - fade) {
            out.push_back(file[pos]);
        } else {
            const std::size_t k = pos - (n - fade);
            const double angle = (static_cast<double>(k) + 0.5) / static_cast<double>(fade) * (M_PI / 2);
            out.push_back(file[pos] * static_cast<float>(std::cos(angle)) + file[k] * static_cast<float>(std::sin(angle)));
        }
        ++pos;
    }
    return out;
}

// The player's cross-fade at a loop wrap: 50 ms, at most half the file.
inline std::size_t FadeFrames(std::size_t fileFrames, int rate)
{
    return std::min<std::size_t>(static_cast<std::size_t>(std::lround(0.05 * rate)), fileFrames / 2);
}

// Index of the first sample of the run that differs from the file looped by the player from its
// start, or run.length when the whole run is the file looped from its beginning. (For a capture
// with dropouts, pass the Heard samples of a merged stretch.)
inline std::size_t FirstMismatchAgainstLoop(const std::vector<float>& capture, const Stretch& run,
                                            const std::vector<float>& file, int rate)
{
    const std::vector<float> expected = ExpectedLoop(file, FadeFrames(file.size(), rate), run.length);
    for (std::size_t k = 0; k < run.length; ++k)
        if (std::fabs(capture[run.begin + k] - expected[k]) > 1e-6f)
            return k;
    return run.length;
}

} // namespace soundtest
