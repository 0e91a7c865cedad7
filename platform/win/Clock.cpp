/*
 * Each read picks its time source through one atomic flag: the steady clock, or a stored counter
 * that only the calls below change.
 */
#include "platform/win/Clock.h"

#include <atomic>
#include <chrono>

namespace plat {

namespace {
std::atomic<bool> g_virtual{false};
std::atomic<std::uint64_t> g_virtualNow{0};
} // namespace

std::uint64_t ClockNowMs()
{
    if (g_virtual.load(std::memory_order_acquire))
        return g_virtualNow.load(std::memory_order_acquire);
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

void UseVirtualClock(std::uint64_t startMs)
{
    // Stored before the flag, so a reader that sees virtual mode never gets a time older than
    // startMs.
    g_virtualNow.store(startMs, std::memory_order_release);
    g_virtual.store(true, std::memory_order_release);
}

void UseSteadyClock()
{
    g_virtual.store(false, std::memory_order_release);
}

bool IsVirtualClock()
{
    return g_virtual.load(std::memory_order_acquire);
}

void AdvanceVirtualClockTo(std::uint64_t timeMs)
{
    std::uint64_t now = g_virtualNow.load(std::memory_order_acquire);
    // A failed exchange reloads now: going from 100 to 150 while another thread sets 200 leaves
    // 200.
    while (now < timeMs && !g_virtualNow.compare_exchange_weak(now, timeMs, std::memory_order_acq_rel)) {
    }
}

void AdvanceVirtualClock(std::uint64_t deltaMs)
{
    // Concurrent advances add up.
    g_virtualNow.fetch_add(deltaMs, std::memory_order_acq_rel);
}

} // namespace plat
