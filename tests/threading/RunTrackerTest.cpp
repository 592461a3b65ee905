// Runs on threads of their own, counted while in flight and waited for completely.

#include "threading/RunTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace mossbell {
namespace {

std::atomic<bool> g_bThreadStateGone{false};

// Destroyed as the thread ends, after the run's body has returned: the way a library's per-thread state is.
struct RSlowThreadState {
    ~RSlowThreadState() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_bThreadStateGone = true;
    }
};

TEST(RunTrackerTest, WaitingForTheRunsWaitsUntilTheirThreadsHaveEnded) {
    auto pRuns = std::make_shared<TRunTracker>();
    g_bThreadStateGone = false;
    pRuns->Start([] {
        thread_local RSlowThreadState State;
        (void)State;
    });
    ASSERT_TRUE(pRuns->WaitIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(g_bThreadStateGone) << "WaitIdle came back while the run's thread was still ending";

    g_bThreadStateGone = false;
    pRuns->Start([] {
        thread_local RSlowThreadState State;
        (void)State;
    });
    while (!pRuns->Idle()) {
        std::this_thread::yield();
    }
    pRuns->JoinFinished();
    EXPECT_TRUE(g_bThreadStateGone) << "JoinFinished came back while the run's thread was still ending";
}

TEST(RunTrackerTest, ARunCountsUntilItsBodyIsDestroyedAndRunsMayStartRuns) {
    auto pRuns = std::make_shared<TRunTracker>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto pHeld = std::make_shared<int>(1);
    std::weak_ptr<int> held = pHeld;
    pRuns->Start([released, pHeld = std::move(pHeld)] { released.wait(); });
    pRuns->Start([pRuns, released] {
        released.wait();
        pRuns->Start([] {});  // a run that starts another run
    });
    EXPECT_EQ(pRuns->InFlight(), 2u);
    EXPECT_FALSE(pRuns->WaitIdle(std::chrono::milliseconds(50)));
    release.set_value();
    ASSERT_TRUE(pRuns->WaitIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(held.expired()) << "the run counted as done while its body still held what it captured";
    EXPECT_EQ(pRuns->InFlight(), 0u);
}

TEST(RunTrackerTest, TheTrackerMayOutliveItsLastRunsOwner) {
    std::weak_ptr<TRunTracker> gone;
    {
        auto pRuns = std::make_shared<TRunTracker>();
        gone = pRuns;
        pRuns->Start([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
    // The run's thread holds the last share and lets it go from the thread itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone.expired() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace mossbell
