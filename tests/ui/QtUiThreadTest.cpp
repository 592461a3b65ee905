// The hand-off to Qt's main thread, with a real event loop.

#include "ui/QtUiThread.h"

#include "WindowTestSupport.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace mossbell {
namespace {

using test::Pump;

TEST(QtUiThreadTest, AHandOffRunsOnTheMainThreadWhileTheRunWaits) {
    QtUiThread ui;
    std::atomic<bool> ranOnUi{false};
    auto run = std::async(std::launch::async, [&] { ui.runSync([&] { ranOnUi = ui.isUiThread(); }); });
    ASSERT_TRUE(Pump([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    run.get();
    EXPECT_TRUE(ranOnUi);

    int n = 0;
    ui.runSync([&] { ++n; });  // on the main thread: at once
    EXPECT_EQ(n, 1);
}

TEST(QtUiThreadTest, ErrorsReachTheRunAndShutdownRefusesWaitingRuns) {
    QtUiThread ui;
    auto failing = std::async(std::launch::async, [&] { ui.runSync([] { throw std::runtime_error("x"); }); });
    ASSERT_TRUE(Pump([&] { return failing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_THROW(failing.get(), std::runtime_error);

    std::atomic<int> ran{0};
    std::promise<int> runId;
    auto waiting = std::async(std::launch::async, [&] {
        runId.set_value(test::CurrentThreadId());
        ui.runSync([&] { ++ran; });
    });
    // Queued, with its drain asked of the main thread, and waiting by the time of shutdown.
    ASSERT_TRUE(test::WaitUntilAsleep(runId.get_future().get())) << "the run neither blocked nor ended";
    ui.shutdown();
    EXPECT_THROW(waiting.get(), TUiShutdown);
    EXPECT_THROW(ui.runSync([&] { ++ran; }), TUiShutdown);
    // The drain still comes and finds nothing to run; a call queued to the same object after it marks when.
    bool bDrained = false;
    QMetaObject::invokeMethod(
        &ui, [&] { bDrained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(Pump([&] { return bDrained; }));
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace mossbell
