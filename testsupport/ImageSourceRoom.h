// A second room for the reverberation analysis, built unlike the synthetic room: a rectangular
// room of hard walls simulated by its mirror images (every image of the source, up to the
// response's length, arrives at the microphone at its distance over the speed of sound with 1 / r
// spreading and the walls' reflection factor once per wall it went through), the walls' factor
// chosen per octave so that Eyring's formula gives the wanted reverberation time there. A
// coupled volume is modelled by a second, slower exponential noise tail added to the response.
//
// Its truth is read from its own impulse response, as a measurement of the room by an impulse
// would read it: the response filtered into the band (the band-pass's magnitude, zero phase),
// integrated backwards (Schroeder), and the least-squares line through that curve between the
// range's two levels, extended to 60 dB. Nothing of the analysis under test is used.
//
// The direct sound arrives at t = 0 of the response, so the excitation's switch-offs are the
// instants the recording's sound stops.
//
// Cost: one pass over the images (some 10^7 for a 3 s room) and one transform of the response per
// octave; a second or two for the longest room. Threading: reentrant.
#pragma once

#include <functional>
#include <vector>

namespace testsupport {

struct ImageSourceRoom {
    double sampleRate = 16000;
    double size[3] = {9.0, 6.5, 3.6};        // m
    double source[3] = {2.1, 1.7, 1.4};      // m
    double microphone[3] = {6.3, 4.4, 1.2};  // m
    std::function<double(double hz)> reverbTime;   // the Eyring T wanted at an octave's centre, s
    // How much of each image's loss follows its path's length (the reflections a diffuse field
    // would have met on it, one per mean free path 4 V / S) rather than the walls it met: 0 is a
    // purely specular room, whose grazing paths decay slowly and bend its decay.
    double scattering = 0.7;
    // A coupled volume: a noise tail of this level re the main response's energy (dB, none below
    // -200) decaying with coupledT.
    double coupledLevelDb = -300.0;
    double coupledT = 0.0;
    double lengthSeconds = 0.0;   // 0: 1.3 times the longest T (more than 70 dB)
    unsigned seed = 3;
};

// The room's impulse response, unit energy, direct sound at sample 0.
std::vector<float> ImageSourceResponse(const ImageSourceRoom& room);

// The true decay time over fromDb .. toDb (0,-10 / -5,-25 / -5,-35) of a band (centre, fraction 1
// or 3) of an impulse response h at sampleRate: the Schroeder curve of h filtered into the band.
double SchroederDecayTime(const std::vector<float>& h, double sampleRate, double centreHz, int fraction,
                          double fromDb, double toDb);

} // namespace testsupport
