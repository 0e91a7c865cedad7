// How a noise file is played, and the one schedule every player follows.
//
//   continuous  the sound loops until the listener stops it
//   burst       ON for onSec seconds, OFF for offSec, and again; every ON phase starts the file
//               from its beginning
//   timed       the sound loops and the play is over once `minutes` have passed
//
// A player keeps one clock, restarted at every switch of a burst and otherwise running from the
// start, and asks Schedule what to do at each of its ticks. A phase ends at the first tick at or
// after its length and the next phase is timed from that tick, so a coarse tick (the window's
// 500 ms) lengthens phases by up to one tick rather than shortening any.
//
// The lengths are the plan's fields widened to 64 bits and taken without sign: a negative value
// (only a hand-edited settings file holds one) never ends its phase.
#pragma once

#include <cstdint>

namespace engine {

// The values are the settings record's.
enum class PlayMode { Continuous = 0, Burst = 1, Timed = 2 };

// The settings' and the window's play mode value: 0 continuous, 1 burst, anything else timed.
PlayMode PlayModeFromSetting(int value);

struct PlayPlan {
    PlayMode mode = PlayMode::Continuous;
    int onSec = 3;    // burst ON phase, seconds (Limits.h: 1 .. 9 offered)
    int offSec = 5;   // burst OFF phase, seconds
    int minutes = 10; // timed play (Limits.h: 1 .. 360 offered)
};

// What the plan says at one tick.
struct PlayStep {
    bool on = true;        // the sound is to be on from now
    bool switched = false; // on differs from the state asked about: restart the clock
    bool over = false;     // the play has ended: stop the sound
    // Milliseconds from this tick to the next switch or the end; kNever when none comes.
    std::uint64_t msToNext = 0;
};
inline constexpr std::uint64_t kNever = UINT64_MAX;

// The step at a tick msOnClock after the clock's start (the play's start, or the last switch of
// a burst), while the sound is on (or off, in a burst's OFF phase).
PlayStep Schedule(const PlayPlan& plan, bool on, std::uint64_t msOnClock);

} // namespace engine
