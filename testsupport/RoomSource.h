// A room between a private sound server's output and its input, for the live measurement tests:
// what the server plays is convolved with a synthetic room's response, a quiet background added,
// and fed into a pipe source that the measurement records.
//
// Threading: AddRoomSource is called on the test's thread; the server's thread runs the room.
#pragma once

#include "testsupport/PulseServer.h"
#include "testsupport/StreamingConvolver.h"
#include "testsupport/SyntheticRoom.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The room the live tests measure: T from 0.7 s at 250 Hz and below to 0.57 s at 4 kHz, a
// response long enough for 90 dB and more in every band they measure.
inline SyntheticRoom LiveTestRoom(double sampleRate)
{
    SyntheticRoom room;
    room.sampleRate = sampleRate;
    room.reverbTime = [](double hz) { return 0.45 + 0.25 * std::sqrt(1000.0 / std::max(hz, 250.0)); };
    room.seed = 11;
    room.lengthSeconds = 1.2;
    return room;
}

// The live tests' background: white noise of this RMS (-80 dBFS), some 60 dB below their band
// noise as played.
inline constexpr double kRoomBackgroundRms = 1e-4;

// Adds the pipe source `name` to the server, hearing its output through `room` with a background
// of white noise of backgroundRms.
inline bool AddRoomSource(soundtest::PulseServer& server, const std::string& name, const SyntheticRoom& room,
                          double backgroundRms = kRoomBackgroundRms)
{
    auto convolver = std::make_shared<StreamingConvolver>(RoomImpulseResponse(room), 4096, backgroundRms);
    return server.AddPipeSource(name, [convolver](const float* in, std::size_t n, std::vector<float>& out) {
        convolver->Process(in, n, out);
    });
}

} // namespace testsupport
