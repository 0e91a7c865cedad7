// Sent and posted messages across threads, handle validation and timers on the virtual clock.
#include "platform/win/Clock.h"
#include "platform/win/WinApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Drives the window message layer from real threads and checks what handlers receive and what
// senders get back. A typical test creates a window whose lambda records messages into the test's
// locals, starts workers that send or post, and pumps until a predicate on those locals holds. A
// sent message blocks its sender until the window's thread answers, so the order of pumping or
// destroying, then joining, matters throughout. Values written by a worker are read after its join
// or are atomic.
constexpr UINT WM_PROGRESS = WM_USER + 2;
constexpr UINT WM_END = WM_USER + 1;

// Waits until the thread `tid` of this process sleeps (the state letter after its name in
// /proc/self/task/<tid>/stat is S): blocked in a wait, for a test that needs a thread to be in
// one. The limit only keeps a thread that never gets there from hanging the test.
bool WaitUntilAsleep(pid_t tid)
{
    const auto asleep = [tid] {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto name = stat.rfind(')');
        return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!asleep()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Messaging : public ::testing::Test {
protected:
    // The clock choice outlives a test, so it is reset on both sides; the virtual clock of the
    // timer test then cannot reach the next one, even after a failed ASSERT.
    void SetUp() override { plat::UseSteadyClock(); }
    void TearDown() override { plat::UseSteadyClock(); }
};

TEST_F(Messaging, WorkerSendIsHandledOnTheUiThreadInOrderWithItsResult)
{
    const auto uiThread = std::this_thread::get_id();
    std::vector<std::pair<UINT, WPARAM>> handled;
    bool ended = false;
    HWND hwnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        if (msg == WM_PROGRESS || msg == WM_END)
            handled.emplace_back(msg, w);
        if (msg == WM_END)
            ended = true;
        // The result mixes both parameters, so a lost or swapped one shows: w = 3 with l = 5 gives
        // 35, and the final 0 with -1 gives -1.
        return static_cast<LRESULT>(w) * 10 + l;
    });
    ASSERT_NE(hwnd, nullptr);

    std::vector<LRESULT> results;
    std::thread worker([&] {
        for (WPARAM i = 1; i <= 5; ++i)
            results.push_back(SendMessageA(hwnd, WM_PROGRESS, i, 5));
        results.push_back(SendMessageA(hwnd, WM_END, 0, -1));
    });
    // The worker can finish only while this thread pumps, so the join has to come after.
    EXPECT_TRUE(PumpMessagesUntil([&] { return ended; }, 10000));
    worker.join();

    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_PROGRESS, 1}, {WM_PROGRESS, 2}, {WM_PROGRESS, 3}, {WM_PROGRESS, 4}, {WM_PROGRESS, 5}, {WM_END, 0}};
    EXPECT_EQ(handled, expected);
    EXPECT_EQ(results, (std::vector<LRESULT>{15, 25, 35, 45, 55, -1}));
    // No pump runs here, so a send that queued and waited would hang; 7 * 10 + 1 gives 71.
    EXPECT_EQ(SendMessageW(hwnd, WM_PROGRESS, 7, 1), 71); // the owner's own send is direct
    DestroyWindow(hwnd);
}

TEST_F(Messaging, ManySendersAtOnceLoseNothing)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 300;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    HWND hwnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg != WM_PROGRESS)
            return 0;
        // The sender's number travels in w and picks its list. The lists are sized beforehand and
        // filled by the window's thread, so they need no lock.
        seen[w].push_back(static_cast<int>(l));
        ++total;
        // Adding 1 keeps a valid answer apart from the 0 of a refused send, even for the first
        // message, where l is 0.
        return l + 1;
    });
    std::atomic<int> wrongResults{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads already run.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (SendMessageA(hwnd, WM_PROGRESS, static_cast<WPARAM>(t), i) != i + 1)
                    ++wrongResults;
                // Posts are mixed in between the sends, 100 from each thread (i = 0, 3, ... 297);
                // the handler ignores them, so the total stays 8 * 300 = 2400.
                if (i % 3 == 0)
                    PostMessageW(hwnd, WM_NULL, 0, 0);
            }
        });
    }
    EXPECT_TRUE(PumpMessagesUntil([&] { return total == kThreads * kEach; }, 20000));
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(wrongResults.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        // The size is asserted first because the loop below indexes up to kEach - 1.
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t; // each sender's messages in its order
    }
    DestroyWindow(hwnd);
}

TEST_F(Messaging, UnknownOrDestroyedHandlesAreRefusedFromAnyThread)
{
    int calls = 0;
    HWND hwnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        return msg == WM_PROGRESS ? ++calls : 0;
    });
    ASSERT_TRUE(DestroyWindow(hwnd));
    const HWND bogus = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    // Three cases: a handle that was valid once, a value never handed out here, and null.
    for (HWND h : {hwnd, bogus, static_cast<HWND>(nullptr)}) {
        EXPECT_EQ(SendMessageA(h, WM_PROGRESS, 1, 1), 0);
        EXPECT_FALSE(PostMessageW(h, WM_PROGRESS, 1, 1));
        EXPECT_FALSE(IsWindow(h));
        // Starts at -1 so that the 0 must come from the send. The join without a pump also
        // requires the refusal not to wait for this thread.
        LRESULT fromWorker = -1;
        std::thread([&] { fromWorker = SendMessageA(h, WM_PROGRESS, 1, 1); }).join();
        EXPECT_EQ(fromWorker, 0);
    }
    EXPECT_EQ(calls, 0);
    HWND fresh = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    EXPECT_NE(fresh, hwnd); // handles are not handed out again
    DestroyWindow(fresh);
}

TEST_F(Messaging, WindowDestroyedWhileASenderWaitsReleasesItWithZero)
{
    int calls = 0;
    HWND hwnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        return msg == WM_END ? ++calls + 100 : 0;
    });
    std::atomic<pid_t> sender{0};
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] {
        sender = ::gettid();
        result = SendMessageA(hwnd, WM_END, 0, 2);
    });
    while (sender == 0)
        std::this_thread::yield();
    // The UI thread does not pump: the message waits in its queue until the window goes. The
    // sender sleeps once it has queued it and waits for the answer (nothing else puts it to
    // sleep), so the window goes while it waits.
    EXPECT_TRUE(WaitUntilAsleep(sender));
    DestroyWindow(hwnd);
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(Messaging, PostedMessagesArriveInOrderAndAPostFromAWorkerWakesTheLoop)
{
    std::vector<UINT> order;
    HWND hwnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        order.push_back(msg);
        return 0;
    });
    EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 10, 0, 0));
    EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 11, 0, 0));
    const pid_t ui = ::gettid();
    std::thread worker([&] {
        // Posted while the loop waits for it (the UI thread sleeps nowhere else).
        WaitUntilAsleep(ui);
        PostMessageW(hwnd, WM_USER + 12, 0, 0);
    });
    EXPECT_TRUE(PumpMessagesUntil([&] { return order.size() == 3; }, 10000));
    worker.join();
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 10, WM_USER + 11, WM_USER + 12}));
    DestroyWindow(hwnd);
}

TEST_F(Messaging, TimersFireAtTheirPeriodsOnTheVirtualClock)
{
    plat::UseVirtualClock(1000);
    std::vector<std::pair<UINT_PTR, ULONGLONG>> ticks;
    HWND hwnd = CreateMessageWindow([&](HWND h, UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg != WM_TIMER)
            return 0;
        ticks.emplace_back(id, GetTickCount64());
        // The size counts ticks of both timers, this one included: at 1600 it is 3 and the timer
        // stays, at 1900 it is 4 and the timer is killed.
        if (id == 2 && ticks.size() > 3)
            KillTimer(h, 2);
        return 0;
    });
    EXPECT_EQ(SetTimer(hwnd, 1, 500, nullptr), 1u);
    EXPECT_EQ(SetTimer(hwnd, 2, 300, nullptr), 2u);
    EXPECT_EQ(SetTimer(nullptr, 3, 300, nullptr), 0u);

    const auto realStart = std::chrono::steady_clock::now();
    // The predicate never holds, so the pump runs its full limit: 1000 + 60000 = 61000 on the
    // virtual clock, in under five real seconds.
    EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    EXPECT_EQ(GetTickCount64(), 61000u);

    // Timer 2 kills itself at its third tick; the pump ends at 61000 before timer 1's tick there.
    const std::vector<std::pair<UINT_PTR, ULONGLONG>> head = {
        {2, 1300}, {1, 1500}, {2, 1600}, {2, 1900}, {1, 2000}, {1, 2500}, {1, 3000}};
    ASSERT_GE(ticks.size(), head.size());
    EXPECT_EQ(std::vector(ticks.begin(), ticks.begin() + static_cast<long>(head.size())), head);
    // (60500 - 1500) / 500 + 1 = 119 ticks.
    EXPECT_EQ(ticks.size(), 3u + 119u); // timer 1: every 500 ms from 1500 to 60500
    EXPECT_EQ(ticks.back(), (std::pair<UINT_PTR, ULONGLONG>{1, 60500}));
    EXPECT_FALSE(KillTimer(hwnd, 2));
    EXPECT_TRUE(KillTimer(hwnd, 1));
    DestroyWindow(hwnd);
}

TEST_F(Messaging, ThreadsSendingToEachOthersWindowsDoNotDeadlock)
{
    bool done = false;
    std::atomic<HWND> workerWindow{nullptr};
    std::atomic<bool> workerMayEnd{false};
    HWND uiWindow = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        // The worker is still blocked in its own send when this one reaches its window, so it must
        // serve incoming messages while waiting. Its 41 plus 1 makes the 42 checked below.
        if (msg == WM_PROGRESS)
            return SendMessageW(workerWindow.load(), WM_PROGRESS, 0, 0) + 1; // back to the sender
        if (msg == WM_END)
            done = true;
        return 0;
    });
    LRESULT answer = 0;
    std::thread worker([&] {
        HWND own = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 41; });
        // Published before the first send, because the handler on the other side loads it.
        workerWindow = own;
        answer = SendMessageA(uiWindow, WM_PROGRESS, 0, 0);
        SendMessageA(uiWindow, WM_END, 0, 0);
        while (!workerMayEnd)
            std::this_thread::yield();
        DestroyWindow(own);
    });
    EXPECT_TRUE(PumpMessagesUntil([&] { return done; }, 10000));
    // Set before the join, since the worker spins on it before destroying its window.
    workerMayEnd = true;
    worker.join();
    EXPECT_EQ(answer, 42);
    DestroyWindow(uiWindow);
}

} // namespace

// Workers send to a window while the thread that owns it ends, over and over: every send must
// come back (with the result, or 0 once the thread is gone), and nothing a send made may outlive
// it (LeakSanitizer, in the address sanitizer build, fails the program otherwise).
TEST_F(Messaging, SendsWhileTheOwnersThreadEndsComeBackAndLeaveNothing)
{
    constexpr int kRounds = 400;
    constexpr int kWorkers = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<HWND> window{nullptr};
        std::atomic<int> served{0};
        // The serving time varies with round % 7: at 0 the predicate holds from the start, at 6 it
        // needs six served messages, and 5 ms is the limit either way.
        std::thread owner([&] {
            window = CreateMessageWindow([&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
                ++served;
                return static_cast<LRESULT>(w) + 1;
            });
            // Serve for a moment (less each round), then end without destroying the window, as a
            // thread that returns after its job does.
            PumpMessagesUntil([&] { return served.load() >= round % 7; }, 5);
        });
        std::vector<std::thread> workers;
        std::atomic<int> answered{0};
        for (int k = 0; k < kWorkers; ++k) {
            workers.emplace_back([&, k] {
                while (window.load() == nullptr)
                    std::this_thread::yield();
                for (int i = 0; i < 20; ++i) {
                    const LRESULT r = SendMessageA(window.load(), WM_PROGRESS, static_cast<WPARAM>(k), 0);
                    // Answers are 1 to 3, never 0, so 0 can only mean the owner is gone.
                    EXPECT_TRUE(r == 0 || r == k + 1);
                    if (r == 0)
                        break;
                }
                ++answered;
            });
        }
        owner.join();
        for (auto& w : workers)
            w.join();
        ASSERT_EQ(answered.load(), kWorkers);
        // Nobody destroyed the window, so the end of its thread must have invalidated the handle.
        EXPECT_FALSE(IsWindow(window.load()));
    }
}
