// One steady position of a level measurement: a noise played without a break (or nothing, for
// a background or a source of the user's own such as a tapping machine) while one or two input
// channels are recorded for a number of seconds. What the sound insulation between rooms is
// measured from, one position at a time.
//
// The streams are opened for the position and closed after it. The first kSettleSeconds of the
// input are left out: the room's sound builds up (a reverberant field needs a few decay times)
// and the output's latency passes. A position ends early, with what it recorded, when a device
// goes (Lost), the input delivers nothing while the output plays on (Stalled, as a band of the
// reverberation measurement sees it), an input sample clips, or Stop; and after it is recorded,
// a channel whose level stays below kNoSignalDbfs hears nothing (Silent).
//
// Threading: one thread calls RecordSteady; `stop` may be set from any.
#pragma once

#include "program/measure/Streams.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace measure {

struct SteadyOptions {
    StreamOptions streams;          // a second input channel: both rooms at once
    double seconds = 10;            // recorded after the settling, s
    // The noise played in a loop, mono at streams.rate; null: the output plays silence.
    std::shared_ptr<const std::vector<float>> noise;
};

enum class SteadyEnd { Recorded, Silent, Clipped, Stopped, DeviceLost, InputStalled, NoDevice };

struct SteadyProgress {
    double secondsLeft = 0;         // of the recording; the settling counts as the whole
    bool settling = false;
    double firstDbfs = -300, secondDbfs = -300; // the channels' level over the last 0.1 s
};

struct SteadyRecording {
    SteadyEnd end = SteadyEnd::Recorded;
    std::vector<float> first, second; // the kept samples of each channel (second: empty with one)
    int silentChannel = 0;            // Silent: the input channel that heard nothing (as StreamOptions
                                      // names it; 0 the input's mono mix)
    std::string detail;               // NoDevice: the devices' reason (English, for a log)
};

// Less than this over a whole position is no signal at all: a live microphone's own noise is
// above it at any gain, a channel with nothing connected (digital zeros) far below.
inline constexpr double kNoSignalDbfs = -100.0;
// The start of each position left out, s.
inline constexpr double kSettleSeconds = 1.0;

SteadyRecording RecordSteady(Streams& streams, const SteadyOptions& options, const std::atomic<bool>& stop,
                             const std::function<void(const SteadyProgress&)>& progress = {});

// The text of a position's end (Japanese original, translated), naming the channel where one
// decides it; empty for Recorded.
std::wstring SteadyEndText(const SteadyRecording& recording);

} // namespace measure
