// A room for the tests whose reverberation time is known: an impulse response made of one white
// noise cut into twelfth-octave slices, each slice decaying exponentially with the room's T at
// its centre. The expected energy of any band's decay is then a sum of exponentials with known
// weights (each slice's bandwidth inside the band), so the true EDT, T20 and T30 of a band follow
// from that sum, not from the code a test checks.
//
// Threading: plain functions on their arguments.
#pragma once

#include <functional>
#include <vector>

namespace testsupport {

struct SyntheticRoom {
    double sampleRate = 48000;
    std::function<double(double hz)> reverbTime; // T60 in seconds at a frequency
    unsigned seed = 1;
    double lengthSeconds = 0;                     // 0: long enough for 90 dB at the longest T
};

// The impulse response, scaled to unit energy (white noise keeps its power through the room).
std::vector<float> RoomImpulseResponse(const SyntheticRoom& room);

// The decay time (s, extrapolated to 60 dB) of the least-squares line through the band's
// backward-integrated expected decay between fromDb and toDb (0 .. -10 EDT, -5 .. -25 T20,
// -5 .. -35 T30). The band: centreHz times 2^(+-1/(2 fraction)).
double TrueDecayTime(const SyntheticRoom& room, double centreHz, int fraction, double fromDb, double toDb);

// The full linear convolution of x with h (x.size() + h.size() - 1 samples), through the FFT.
std::vector<float> ConvolveWithRoom(const std::vector<float>& x, const std::vector<float>& h);

} // namespace testsupport
