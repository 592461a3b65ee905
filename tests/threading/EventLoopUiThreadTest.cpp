// The hand-off to the user-interface thread that every run relies on.

#include "threading/EventLoopUiThread.h"
#include "threading/RunTracker.h"

#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace mossbell {
namespace {

// How often a wait looks at a condition that no hand-off or wake-up announces.
constexpr auto kPoll = std::chrono::milliseconds(2);

TEST(EventLoopUiThreadTest, OnTheUiThreadAHandOffRunsAtOnce) {
    EventLoopUiThread ui;
    int n = 0;
    ui.runSync([&] { ++n; });
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(ui.isUiThread());
}

TEST(EventLoopUiThreadTest, AHandOffFromARunWaitsUntilTheUiThreadHasRunIt) {
    EventLoopUiThread ui;
    std::atomic<bool> ranOnUi{false};
    std::atomic<bool> returned{false};
    std::promise<int> runId;
    std::thread run([&] {
        runId.set_value(test::CurrentThreadId());
        ui.runSync([&] { ranOnUi = ui.isUiThread(); });
        returned = true;
    });
    // Nobody pumps yet: the run must block inside the hand-off rather than come back.
    EXPECT_TRUE(test::WaitUntilAsleep(runId.get_future().get())) << "the run neither blocked nor ended";
    EXPECT_FALSE(returned) << "the hand-off did not wait for the UI thread";
    ASSERT_TRUE(ui.runUntil([&] { return returned.load(); }, std::chrono::seconds(10), kPoll));
    run.join();
    EXPECT_TRUE(ranOnUi);
}

TEST(EventLoopUiThreadTest, AnErrorInTheProcedureReachesTheRun) {
    EventLoopUiThread ui;
    auto result = std::async(std::launch::async, [&] { ui.runSync([] { throw std::runtime_error("log failed"); }); });
    ASSERT_TRUE(ui.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            std::chrono::seconds(10), kPoll));
    EXPECT_THROW(result.get(), std::runtime_error);
}

TEST(EventLoopUiThreadTest, AfterShutdownHandOffsAreRefusedAndNeverRun) {
    EventLoopUiThread ui;
    std::atomic<int> ran{0};
    std::promise<int> runId;
    auto waiting = std::async(std::launch::async, [&] {
        runId.set_value(test::CurrentThreadId());
        ui.runSync([&] { ++ran; });
    });
    // Queued and waiting by the time of shutdown.
    ASSERT_TRUE(test::WaitUntilAsleep(runId.get_future().get())) << "the run neither blocked nor ended";
    ui.shutdown();
    EXPECT_THROW(waiting.get(), TUiShutdown);
    EXPECT_THROW(ui.runSync([&] { ++ran; }), TUiShutdown);
    auto late = std::async(std::launch::async, [&] { ui.runSync([&] { ++ran; }); });
    EXPECT_THROW(late.get(), TUiShutdown);
    EXPECT_EQ(ran, 0);
}

// Between hand-offs the loop sleeps until its deadline, a hand-off or a wake-up, nothing else: its sleeps are
// counted over a span in which nothing happens, and over a run that ends without a hand-off.
TEST(EventLoopUiThreadTest, TheLoopSleepsUntilItsDeadlineAHandOffOrARunsEnd) {
    EventLoopUiThread ui;
    EXPECT_FALSE(ui.runUntil([] { return false; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(ui.sleeps(), 1u) << "woke up without a reason";

    auto pRuns = std::make_shared<TRunTracker>();
    pRuns->SetOnFinished([&ui] { ui.wake(); });
    const int nUi = test::CurrentThreadId();
    pRuns->Start([&] {
        // Ends once the loop sleeps, and a while later: a loop that looks now and then wakes up meanwhile.
        EXPECT_TRUE(test::WaitUntilAsleep(nUi));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    ASSERT_TRUE(ui.runUntil([&] { return pRuns->Idle(); }, std::chrono::hours(1)));
    EXPECT_EQ(ui.sleeps(), 2u) << "the run's end is told, not looked for";
    pRuns->JoinFinished();

    // A hand-off ends a sleep as well.
    std::uint64_t nBefore = ui.sleeps();
    bool bHandedOff = false;
    auto handOff = std::async(std::launch::async, [&] {
        EXPECT_TRUE(test::WaitUntilAsleep(nUi));
        ui.runSync([&] { bHandedOff = true; });
    });
    ASSERT_TRUE(ui.runUntil([&] { return bHandedOff; }, std::chrono::hours(1)));
    handOff.get();
    EXPECT_EQ(ui.sleeps() - nBefore, 1u);

    // A wake-up that came before the sleep is not lost: the loop looks again at once.
    nBefore = ui.sleeps();
    ui.wake();
    int nLooks = 0;
    ASSERT_TRUE(ui.runUntil([&] { return ++nLooks == 2; }, std::chrono::hours(1)));
    EXPECT_EQ(ui.sleeps() - nBefore, 1u);
}

}  // namespace
}  // namespace mossbell
