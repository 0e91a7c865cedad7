/*
 * Decides from a plan, the current state and the clock what a player does at one tick. Nothing is
 * kept between calls: the caller holds the state and the clock.
 */
#include "program/engine/PlayPlan.h"

namespace engine {
namespace {

// Widens before multiplying, so a large count cannot overflow int.
std::uint64_t Ms(int count, long long msPerUnit)
{
    return static_cast<std::uint64_t>(static_cast<long long>(count) * msPerUnit);
}

} // namespace

PlayMode PlayModeFromSetting(int value)
{
    return value == 0 ? PlayMode::Continuous : value == 1 ? PlayMode::Burst : PlayMode::Timed;
}

PlayStep Schedule(const PlayPlan& plan, bool on, std::uint64_t msOnClock)
{
    PlayStep step;
    switch (plan.mode) {
    case PlayMode::Continuous:
        step.msToNext = kNever;
        return step;
    case PlayMode::Timed: {
        const std::uint64_t length = Ms(plan.minutes, 60000);
        step.over = msOnClock >= length;
        step.msToNext = step.over ? 0 : length - msOnClock;
        return step;
    }
    case PlayMode::Burst:
        break;
    }
    const std::uint64_t length = Ms(on ? plan.onSec : plan.offSec, 1000);
    if (msOnClock < length) {
        step.on = on;
        step.msToNext = length - msOnClock;
        return step;
    }
    // With 3 s ON and 5 s OFF, a tick at 3200 ms while on gives off, switched and 5000 ms to go.
    step.on = !on;
    step.switched = true;
    step.msToNext = Ms(step.on ? plan.onSec : plan.offSec, 1000);
    return step;
}

} // namespace engine
