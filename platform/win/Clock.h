// The platform clock: GetTickCount64, SetTimer and every deadline of the message loops read it.
//
// The program runs on the steady clock (milliseconds since boot). Tests switch the process to a
// virtual clock that stands still until something moves it: when a loop is idle (nothing sent,
// posted or due, no scripted input left to run) it jumps straight to the next timer deadline, so
// a one-minute timed play runs in milliseconds with every 500 ms tick in place. The headless
// renderer also moves it on request (HeadlessRenderer::Wait).
//
// Threading: every function may be called from any thread; switching clocks while a loop waits
// on a deadline is not supported (switch before creating windows).
#pragma once

#include <cstdint>

namespace plat {

std::uint64_t ClockNowMs();          // the same value as GetTickCount64()

void UseVirtualClock(std::uint64_t startMs = 0);
void UseSteadyClock();
bool IsVirtualClock();

// Moves the virtual clock forward to timeMs; never backwards, no effect on the steady clock.
void AdvanceVirtualClockTo(std::uint64_t timeMs);
void AdvanceVirtualClock(std::uint64_t deltaMs);

} // namespace plat
