#pragma once

#include "threading/HandOffQueue.h"
#include "threading/UiThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace mossbell {

// A small event loop for programs without a window (the command-line runner, tests): the thread that
// creates it is the user-interface thread, and hand-offs wait in a queue until that thread pumps it.
class EventLoopUiThread final : public UiThread {
  public:
    EventLoopUiThread();

    void runSync(std::function<void()> fn) override;
    bool isUiThread() const override;

    // Queues fn without waiting for it (timers and other UI-side work of the loop's owner).
    void post(std::function<void()> fn) { F_queue.Post(std::move(fn)); }

    // Pumps hand-offs on the calling (user-interface) thread until done() is true; false when the timeout
    // passed first. Between hand-offs the thread sleeps until the next one, a wake() (a run's end, an
    // interrupt) or the timeout, and looks at done() after each: a loop that waits for nothing sleeps through.
    // A done() that turns true without any of these (a test waiting for its server) needs poll, the longest
    // time between two looks.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::steady_clock::duration timeout = std::chrono::hours(24 * 365),
                  std::optional<std::chrono::steady_clock::duration> poll = std::nullopt);

    void wake() override { F_queue.Wake(); }
    // How often runUntil has slept so far, each sleep ending in a wake-up of the thread.
    std::uint64_t sleeps() const { return F_nSleeps.load(); }

    // Runs every procedure that is queued now, without waiting.
    void processPending() { F_queue.Drain(); }

    // Begins shutdown: queued and later hand-offs are refused with TUiShutdown, posted work is dropped.
    void shutdown() { F_queue.Shutdown(); }
    bool isShuttingDown() const { return F_queue.IsShutDown(); }

  private:
    const std::thread::id F_uiThread;
    THandOffQueue F_queue;
    std::atomic<std::uint64_t> F_nSleeps{0};
};

}  // namespace mossbell
