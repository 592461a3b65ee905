// The hand-off to the user-interface thread that every run relies on.

#include "threading/EventLoopUiThread.h"

#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace mossbell {
namespace {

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
    ASSERT_TRUE(ui.runUntil([&] { return returned.load(); }, std::chrono::seconds(10)));
    run.join();
    EXPECT_TRUE(ranOnUi);
}

TEST(EventLoopUiThreadTest, AnErrorInTheProcedureReachesTheRun) {
    EventLoopUiThread ui;
    auto result = std::async(std::launch::async, [&] { ui.runSync([] { throw std::runtime_error("log failed"); }); });
    ASSERT_TRUE(ui.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            std::chrono::seconds(10)));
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

}  // namespace
}  // namespace mossbell
