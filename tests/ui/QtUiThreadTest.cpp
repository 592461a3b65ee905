// The hand-off to Qt's main thread, with a real event loop.

#include "ui/QtUiThread.h"

#include "WindowTestSupport.h"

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
    auto waiting = std::async(std::launch::async, [&] { ui.runSync([&] { ++ran; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // queued or not yet: refused either way
    ui.shutdown();
    EXPECT_THROW(waiting.get(), TUiShutdown);
    EXPECT_THROW(ui.runSync([&] { ++ran; }), TUiShutdown);
    Pump([] { return false; }, std::chrono::milliseconds(50));  // the queued drain finds nothing to run
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace mossbell
