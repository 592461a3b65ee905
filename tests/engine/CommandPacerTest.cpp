// The commands' cap on a manual clock: every span of a minute at the cap or under it, nothing lost, first come
// first served, a waiting command that is no longer to go leaving its place, and no cost without a cap.

#include "engine/CommandPacer.h"
#include "support/ManualTickClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mossbell::test {
namespace {

constexpr std::uint64_t kStartMs = 1'000'000;

// Waits until fnDone holds, looking again and again: nothing announces a thread's arrival in the pacer's queue.
bool Eventually(const std::function<bool()>& fnDone) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > Deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The most commands that any span of a minute holds, the spans ending at each command.
std::size_t FullestSpan(std::vector<std::uint64_t> Times) {
    std::sort(Times.begin(), Times.end());
    std::size_t nMost = 0;
    for (std::size_t i = 0; i < Times.size(); ++i) {
        const auto First = std::upper_bound(Times.begin(), Times.end(),
                                            Times[i] >= TCommandPacer::kSpanMs ? Times[i] - TCommandPacer::kSpanMs : 0);
        nMost = std::max(nMost, static_cast<std::size_t>(Times.begin() + static_cast<std::ptrdiff_t>(i) + 1 - First));
    }
    return nMost;
}

struct RSent {
    std::uint64_t nMs;
    int nId;
};

TEST(CommandPacerTest, SixRunsStartingApartKeepEverySpanAtTheCapAndSendEachCommandOnce) {
    constexpr int kRuns = 6;
    constexpr int kCommandsEach = 9;
    constexpr int kCap = 5;
    ManualTickClock Clock(kStartMs);
    TCommandPacer Pacer;
    Pacer.SetCap(kCap);

    std::mutex SentMutex;
    std::vector<RSent> Sent;
    std::atomic<int> nBusy{0};                  // runs started and not yet done
    std::array<std::atomic<bool>, kRuns> Go{};  // whole before any run reads it
    std::vector<std::thread> Runs;
    for (int r = 0; r < kRuns; ++r) {
        Runs.emplace_back([&, r] {
            while (!Go[static_cast<std::size_t>(r)].load()) {
                std::this_thread::yield();
            }
            for (int k = 0; k < kCommandsEach; ++k) {
                ASSERT_TRUE(Pacer.Acquire(Clock, [] { return false; }));
                std::lock_guard lock(SentMutex);
                Sent.push_back({Clock.MonotonicMs(), r * 100 + k});
            }
            --nBusy;
        });
    }

    // The runs start 17 seconds apart, so the commands come at all points of the span; the clock moves only
    // once every started run has sent all it may and waits, so that each command is seen at its own moment.
    const auto SentCount = [&] {
        std::lock_guard lock(SentMutex);
        return Sent.size();
    };
    const auto SentTimes = [&] {
        std::lock_guard lock(SentMutex);
        std::vector<std::uint64_t> Times;
        for (const RSent& s : Sent) {
            Times.push_back(s.nMs);
        }
        return Times;
    };
    for (int nStep = 0; SentCount() < kRuns * kCommandsEach; ++nStep) {
        ASSERT_LT(nStep, 1000) << "the commands stopped going";
        if (nStep > 0) {
            Clock.Advance(17'000);
        }
        if (nStep < kRuns) {
            ++nBusy;
            Go[static_cast<std::size_t>(nStep)].store(true);
        }
        // Settled: every started run waits in the queue, and the first of them has looked at the clock since
        // it moved.
        ASSERT_TRUE(Eventually([&] {
            const std::size_t nWaiting = Pacer.Waiting();
            return nWaiting == static_cast<std::size_t>(nBusy.load()) && (nWaiting == 0 || Clock.WaitingAtNow() == 1);
        }));
        if (Pacer.Waiting() > 0) {
            // A command waits only while the span that ends now holds the cap.
            const std::vector<std::uint64_t> Times = SentTimes();
            const std::uint64_t nNow = Clock.MonotonicMs();
            EXPECT_EQ(std::count_if(Times.begin(), Times.end(),
                                    [nNow](std::uint64_t t) { return t + TCommandPacer::kSpanMs > nNow; }),
                      kCap)
                << "at " << nNow - kStartMs << " ms";
        }
    }
    for (std::thread& t : Runs) {
        t.join();
    }

    EXPECT_EQ(FullestSpan(SentTimes()), static_cast<std::size_t>(kCap));
    std::set<int> Ids;
    for (const RSent& s : Sent) {
        EXPECT_TRUE(Ids.insert(s.nId).second) << "command " << s.nId << " went twice";
    }
    EXPECT_EQ(Ids.size(), static_cast<std::size_t>(kRuns * kCommandsEach));
    EXPECT_EQ(Pacer.Waiting(), 0u);
}

TEST(CommandPacerTest, WaitingCommandsGoInTheOrderTheyCameAndOneThatIsNoLongerToGoLeavesItsPlace) {
    ManualTickClock Clock(kStartMs);
    TCommandPacer Pacer;
    Pacer.SetCap(1);
    ASSERT_TRUE(Pacer.Acquire(Clock, {}));

    constexpr int kCommands = 5;
    constexpr int kGone = 2;
    std::atomic<bool> bGone{false};
    std::mutex OrderMutex;
    std::vector<int> Order;
    std::vector<int> Ended;
    std::vector<std::thread> Threads;
    for (int i = 0; i < kCommands; ++i) {
        Threads.emplace_back([&, i] {
            const bool bTurn = Pacer.Acquire(Clock, [&] { return i == kGone && bGone.load(); });
            std::lock_guard lock(OrderMutex);
            (bTurn ? Order : Ended).push_back(i);
        });
        // The next one comes only once this one waits in the queue.
        ASSERT_TRUE(Eventually([&] { return Pacer.Waiting() == static_cast<std::size_t>(i + 1); }));
    }
    bGone = true;
    Pacer.Wake();
    // The gone one leaves the queue first and tells its end after: wait for both.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(OrderMutex);
        return Pacer.Waiting() == kCommands - 1 && !Ended.empty();
    }));
    {
        std::lock_guard lock(OrderMutex);
        EXPECT_EQ(Ended, std::vector<int>{kGone});
        EXPECT_TRUE(Order.empty()) << "a command went before the span let it";
    }

    for (std::size_t nGone = 1; nGone < kCommands; ++nGone) {
        Clock.Advance(TCommandPacer::kSpanMs);
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(OrderMutex);
            return Order.size() == nGone;
        }));
    }
    for (std::thread& t : Threads) {
        t.join();
    }
    EXPECT_EQ(Order, (std::vector<int>{0, 1, 3, 4}));
}

TEST(CommandPacerTest, WithoutACapNothingWaitsAndNothingIsAsked) {
    ManualTickClock Clock(kStartMs);
    TCommandPacer Pacer;
    std::atomic<int> nAsked{0};
    std::vector<std::thread> Threads;
    for (int r = 0; r < 6; ++r) {
        Threads.emplace_back([&] {
            for (int k = 0; k < 1000; ++k) {
                EXPECT_TRUE(Pacer.Acquire(Clock, [&] {
                    ++nAsked;
                    return true;
                }));
            }
        });
    }
    for (std::thread& t : Threads) {
        t.join();
    }
    EXPECT_EQ(nAsked.load(), 0);
    EXPECT_EQ(Clock.Waits(), 0u);
}

TEST(CommandPacerTest, ACapChangedWhileCommandsWaitReachesThem) {
    struct Case {
        const char* what;
        int nNewCap;
        // How far the clock moves before the waiting command goes: none when the cap is lifted, past the third
        // command's span when it is lowered to one.
        std::uint64_t nMoveMs;
    } cases[] = {
        {"lifted", 0, 0},
        {"raised", 4, 0},
        {"lowered to one", 1, 20'000 + TCommandPacer::kSpanMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualTickClock Clock(kStartMs);
        TCommandPacer Pacer;
        Pacer.SetCap(3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(Pacer.Acquire(Clock, {}));
            Clock.Advance(10'000);
        }
        std::atomic<bool> bWent{false};
        std::thread Waiter([&] { bWent = Pacer.Acquire(Clock, {}); });
        ASSERT_TRUE(Eventually([&] { return Clock.Waits() == 1; }));

        Pacer.SetCap(c.nNewCap);
        if (c.nMoveMs != 0) {
            // It looks again at the new cap and waits on; once the first command's span has passed, the cap of
            // three would let it go, but one must wait for the third command's span.
            ASSERT_TRUE(Eventually([&] { return Clock.Waits() >= 2; }));
            const std::uint64_t nWaits = Clock.Waits();
            Clock.Set(kStartMs + TCommandPacer::kSpanMs);
            ASSERT_TRUE(Eventually([&] { return Clock.Waits() > nWaits; }));
            EXPECT_FALSE(bWent.load());
            Clock.Set(kStartMs + c.nMoveMs);
        }
        Waiter.join();
        EXPECT_TRUE(bWent.load());
    }
}

TEST(CommandPacerTest, AtTheProgramsEndNoCommandWaits) {
    ManualTickClock Clock(kStartMs);
    TCommandPacer Pacer;
    Pacer.SetCap(1);
    ASSERT_TRUE(Pacer.Acquire(Clock, {}));
    std::vector<std::thread> Threads;
    std::atomic<int> nWent{0};
    for (int i = 0; i < 3; ++i) {
        Threads.emplace_back([&] { nWent += Pacer.Acquire(Clock, {}) ? 1 : 0; });
    }
    ASSERT_TRUE(Eventually([&] { return Pacer.Waiting() == 3; }));

    Pacer.Close();
    for (std::thread& t : Threads) {
        t.join();
    }
    EXPECT_EQ(nWent.load(), 0);
    EXPECT_EQ(Pacer.Waiting(), 0u);
    EXPECT_FALSE(Pacer.Acquire(Clock, {})) << "the span is full: it would have to wait";
    Clock.Advance(TCommandPacer::kSpanMs);
    EXPECT_TRUE(Pacer.Acquire(Clock, {})) << "the span lets it go at once";
}

}  // namespace
}  // namespace mossbell::test
