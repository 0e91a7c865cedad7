// A thread that only sends (a library's worker) allocates nothing that outlives the answer to its
// message. A detached worker is still on its way out when the thread it sent to has its answer and
// goes on; whatever the worker still held then (its message, a queue of its own) was reported as
// lost by a leak check made at that moment, as a fuzzer makes after every input. So the sends of
// such a thread are checked here to allocate nothing at all: every allocation this test program
// makes is counted per thread.
#include "platform/win/WinApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

thread_local long t_allocations = 0;

} // namespace

void* operator new(std::size_t bytes)
{
    ++t_allocations;
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr UINT WM_PROGRESS = WM_USER + 2;
constexpr UINT WM_END = WM_USER + 1;

TEST(SenderMemory, AThreadWithoutWindowsAllocatesNothingToSend)
{
    for (int round = 0; round < 50; ++round) {
        // A fresh owner each round, ending with its window still there as a job's thread may.
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> ended{false};
        std::thread owner([&] {
            window = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
                if (msg == WM_END)
                    ended = true;
                return static_cast<LRESULT>(w) + 1;
            });
            PumpMessagesUntil([&] { return ended.load(); }, 10000);
        });
        while (window.load() == nullptr)
            std::this_thread::yield();
        long allocated = -1;
        LRESULT last = 0;
        std::thread worker([&] {
            const long before = t_allocations;
            for (WPARAM i = 1; i <= 10; ++i)
                SendMessageA(window.load(), WM_PROGRESS, i, 10);
            last = SendMessageA(window.load(), WM_END, 41, 0);
            allocated = t_allocations - before;
        });
        worker.join();
        owner.join();
        EXPECT_EQ(last, 42);
        ASSERT_EQ(allocated, 0) << "allocations made by the sends of round " << round;
        // Sent to a window whose thread has gone: 0, and still nothing allocated.
        std::thread late([&] {
            const long before = t_allocations;
            last = SendMessageA(window.load(), WM_END, 41, 0);
            allocated = t_allocations - before;
        });
        late.join();
        EXPECT_EQ(last, 0);
        EXPECT_EQ(allocated, 0);
    }
}

} // namespace
