#pragma once

#include "threading/HandOffQueue.h"
#include "threading/UiThread.h"

#include <chrono>
#include <functional>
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

    // Pumps hand-offs on the calling (user-interface) thread until done() is true, checking it after each
    // procedure and at least every few milliseconds. Returns false when the deadline passed first.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::steady_clock::duration timeout = std::chrono::hours(24 * 365));

    // Runs every procedure that is queued now, without waiting.
    void processPending() { F_queue.Drain(); }

    // Begins shutdown: queued and later hand-offs are refused with TUiShutdown, posted work is dropped.
    void shutdown() { F_queue.Shutdown(); }
    bool isShuttingDown() const { return F_queue.IsShutDown(); }

  private:
    const std::thread::id F_uiThread;
    THandOffQueue F_queue;
};

}  // namespace mossbell
