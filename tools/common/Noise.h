// Source noises for the program: white, pink and brown, reproducible from a seed.
//
// White is Gaussian white noise, sample by sample. Pink and brown are shaped in the frequency
// domain over the whole signal: the transform of a Gaussian white noise of the same length keeps
// its random phases, and every bin gets exactly the magnitude of the target slope (power
// proportional to 1/f for pink, 1/f^2 for brown). So the octave-band levels of a pink file are
// equal to within a few thousandths of a dB instead of scattering by the tenth of a dB that the
// chi-square spread of a merely filtered noise leaves in the lowest band of a 60 s file, and the
// file is one period of a periodic noise, so a looped playback has no seam. Below kShapeFloorHz
// pink and brown hold no energy: those bins lie under every band the program makes and would only
// cost headroom (brown noise at 1/60 Hz is 35 dB above its level at 1 kHz).
//
// Threading: every function is reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tools {

enum class NoiseKind { White, Pink, Brown };

// Lower limit of the pink and brown spectra, in Hz.
inline constexpr double kShapeFloorHz = 10.0;
// Peak magnitude of a made noise: -6 dB below full scale, so a user who mixes or edits the file
// has room before it clips.
inline constexpr float kNoisePeak = 0.5f;

std::string_view NoiseName(NoiseKind kind);                 // "white", "pink", "brown"
std::optional<NoiseKind> ParseNoiseKind(std::string_view name);

// A small, fast generator whose sequence is fixed by its seed on every platform and library
// (std::normal_distribution is not), so a seed names the same file everywhere.
class NoiseRandom {
public:
    explicit NoiseRandom(std::uint64_t seed);
    std::uint64_t Next();   // xoshiro256**
    double Uniform();       // in (0, 1], 53 bits
    double Gaussian();      // mean 0, variance 1 (Box-Muller, the second value kept)
private:
    std::uint64_t m_s[4];
    std::optional<double> m_spare;
};

// frames samples of the given noise at sampleRate Hz, scaled to a peak magnitude of peak.
// Each kind draws from its own stream of the seed, so the three files of one seed are
// independent. frames >= 1, sampleRate > 0. Throws std::bad_alloc when memory runs out.
std::vector<float> MakeNoise(NoiseKind kind, std::size_t frames, double sampleRate,
                             std::uint64_t seed, float peak = kNoisePeak);

} // namespace tools
