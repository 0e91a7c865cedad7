// A room whose reverberation time is known exactly, for the tests of the reverberation analysis
// and of a measurement through it.
//
// The impulse response is one white noise cut into twelfth-octave slices (base-ten: edges
// 1000 * 10^(0.025 m) Hz, so every octave and third-octave band of the analysis is exactly 12 or
// 4 whole slices), each slice multiplied by exp(-6.91 t / T) with
// T the room's reverberation time at the slice's (geometric) centre. The expected energy of a band's
// response to noise switched off at t = 0 is then a sum of exponentials over the band's slices,
// sum_k w_k exp(-13.82 t / T_k), with w_k proportional to T_k x the slice's width: the closed form
// the true decay times are read from. Bins below the lowest slice (23.7 Hz) are left out; the response has unit energy.
//
// Cost: one transform of the response's length per slice (some 120 slices at 48 kHz); about a
// second for a 2 s reverberation time. Threading: reentrant.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace testsupport {

struct SyntheticRoom {
    double sampleRate = 48000;
    std::function<double(double hz)> reverbTime; // T60 in seconds at a frequency
    unsigned seed = 1;
    double lengthSeconds = 0;                     // 0: long enough for 90 dB at the longest T
};

// Impulse response: twelfth-octave slices of one white noise, each decaying with T at its centre.
std::vector<float> RoomImpulseResponse(const SyntheticRoom& room);

// The true EDT/T20/T30 of a band (centre, fraction 1 or 3) over fromDb .. toDb (0,-10 / -5,-25 /
// -5,-35), from the closed form of the room's band energy decay (a sum of exponentials): the
// least-squares line through that curve between the two levels, extended to 60 dB.
double TrueDecayTime(const SyntheticRoom& room, double centreHz, int fraction, double fromDb, double toDb);

// Linear convolution x * h (FFT, dsp's).
std::vector<float> ConvolveWithRoom(const std::vector<float>& x, const std::vector<float>& h);

// Noise switched on and off: `cycles` times onSeconds of noise then offSeconds of silence, after
// leadSeconds of silence. Each ON phase starts at a random point of one long noise (as a player
// starting its file at another point each time), white, or limited to lowHz .. highHz when
// highHz > 0 (brick-wall in frequency). Amplitude: RMS `rms`.
struct InterruptedNoise {
    double sampleRate = 48000;
    double leadSeconds = 0.5;
    double onSeconds = 1.5;
    double offSeconds = 3.0;
    int cycles = 4;
    double rms = 0.1;
    double lowHz = 0, highHz = 0;
    unsigned seed = 2;
};

struct Excitation {
    std::vector<float> samples;
    std::vector<double> offs;   // switch-off instants, s
};

Excitation MakeInterruptedNoise(const InterruptedNoise& noise);

// The mean square of x over [from, to) samples.
double MeanSquare(const std::vector<float>& x, std::size_t from, std::size_t to);

// Adds white Gaussian noise of RMS `rms` (a background).
void AddWhiteNoise(std::vector<float>& x, double rms, unsigned seed);

} // namespace testsupport
