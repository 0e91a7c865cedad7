// Two rooms behind a wall heard through a private sound server: a two-channel pipe source whose
// channel 1 is the server's output through a synthetic room of 0.5 s (the source room) and whose
// channel 2 is the same through a wall whose loss is one gain (the receiving room), with the
// receiving room's own background, white noise at -90 dBFS: far below its level, a live input
// all the same. `receiveGain`, when given, scales the receiving channel further while a test
// runs (a corner's level above the room's).
#pragma once

#include "testsupport/PulseServer.h"
#include "testsupport/StreamingConvolver.h"
#include "testsupport/SyntheticRoom.h"

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// The room both rooms sound like: a decay of 0.5 s in every band. Its band responses' own T20
// (Schroeder) is not exactly 0.5 s (0.48 s in the 500 Hz octave, 0.44 s at 1 kHz): a test of a
// measured T takes the truth from its response.
inline SyntheticRoom TwoRoomRoom(int rate)
{
    SyntheticRoom room;
    room.sampleRate = rate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.8;
    return room;
}

inline bool AddTwoRoomSource(soundtest::PulseServer& server, const std::string& name, int rate, double wall,
                             std::shared_ptr<std::atomic<double>> receiveGain = nullptr)
{
    auto convolver = std::make_shared<StreamingConvolver>(RoomImpulseResponse(TwoRoomRoom(rate)), 4096, 1e-5);
    auto background = std::make_shared<std::mt19937>(5);
    return server.AddPipeSource(
        name,
        [convolver, background, wall, receiveGain](const float* in, std::size_t n, std::vector<float>& out) {
            std::normal_distribution<float> noise(0.0f, 3e-5f);
            std::vector<float> heard;
            convolver->Process(in, n, heard);
            const double gain = wall * (receiveGain ? receiveGain->load() : 1.0);
            for (float x : heard) {
                out.push_back(x);
                out.push_back(static_cast<float>(gain * x) + noise(*background));
            }
        },
        2);
}

} // namespace testsupport
