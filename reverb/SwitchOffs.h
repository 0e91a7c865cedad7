// The switch-offs of band-limited noise (internal to reverb/): whether a recording's sound is
// band noise, and the instants its decays start, found by their energies' likelihood. The
// analysis (Analysis.cpp) finds the ON and OFF phases and hands these the stretches they read.
//
// Threading: plain functions on their arguments.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace reverb {

// Band noise holds nearly all its energy in one octave; white noise half in its top octave, pink
// noise a tenth in each.
inline constexpr double kNarrowShare = 0.8;

// Samples [from, from + count) of a recording into out, full scale 1.0.
using ReadSamples = std::function<void(std::size_t from, std::size_t count, double* out)>;

// The share of the ON phases' energy in the octave (any octave [f, 2f], not only the band
// table's) that holds most of it: from the power spectrum of up to eight plateaus ([from, to] s),
// a stretch of up to 2^13 samples (0.17 s at 48 kHz, bins of 6 Hz) from the middle of each,
// Hann-windowed. `size` samples at sampleRate Hz. 0 when the plateaus are too short.
double OctaveShare(const ReadSamples& read, std::size_t size, double sampleRate,
                   const std::vector<std::pair<double, double>>& plateaus);

// The broadband energy of blocks [from, to) of the envelope, clamped to the recording: the first
// block's index and the energies (mean squares).
using ReadEnergies = std::function<std::pair<std::size_t, std::vector<double>>(std::size_t from, std::size_t to)>;

// The switch-offs of band-limited noise, by the likelihood of the broadband energy about each:
// a decay of band noise is an exponential whose every energy (a block of the envelope) is a gamma
// variable about it, so that the 1.5 ms levels of the hinge scatter by several dB and a least-
// squares line through a few dB of them placed the switch-off tens of milliseconds late. Here
// each cycle's energies, from 0.3 s of plateau before to D dB down the decay (20 dB, or 10 dB
// above the background), are fitted by the plateau's level P (one for all cycles: a steady noise
// in one room), then P exp(-(t - t0) / tau) above the background, with t0 for each cycle and tau
// shared by every decay, from the hinge's instants. All that fixes t0 is the decay's level against
// the plateau, so it scatters by about tau / sqrt(B L) for a noise of bandwidth B fitted over a
// decay of length L (and the plateau's own scatter): some 15 to 30 ms in a low octave, as against
// 20 to 140 ms late from the hinge there.
//   read, blocks, rate   the envelope: `blocks` blocks, `rate` of them a second
//   onStarts, nextOns    each cycle's ON phase start and the next ON phase start, s
//   coarse               each cycle's coarse crossing (the 0.1 s level 10 dB down), s
//   offs                 in: the hinge's switch-offs; out: those found here, s
//   sigmas               out: the scatter of each instant found, s (0: left as it was)
// Cost: a few hundred sums over each cycle's window, which alone is kept (from 0.5 s before the
// switch-off to the next ON phase).
void RefineBandOffs(const ReadEnergies& read, std::size_t blocks, double rate, const std::vector<double>& onStarts,
                    const std::vector<double>& nextOns, const std::vector<double>& coarse, std::vector<double>& offs,
                    std::vector<double>& sigmas);

} // namespace reverb
