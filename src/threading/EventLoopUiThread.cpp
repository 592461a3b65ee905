/*
 * Binds a hand-off queue to the thread that constructs the object: runSync calls from that thread
 * run directly, others block until processPending, alone or within runUntil, drains them.
 */
#include "threading/EventLoopUiThread.h"

#include <algorithm>
#include <utility>

namespace mossbell {

EventLoopUiThread::EventLoopUiThread() : F_uiThread(std::this_thread::get_id()) {}

bool EventLoopUiThread::isUiThread() const {
    return std::this_thread::get_id() == F_uiThread;
}

void EventLoopUiThread::runSync(std::function<void()> fn) {
    if (!isUiThread()) {
        F_queue.RunAndWait(std::move(fn));
        return;
    }
    // Queueing here and waiting would deadlock, since this thread is the one that drains.
    if (isShuttingDown()) {
        throw TUiShutdown();
    }
    fn();
}

bool EventLoopUiThread::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout,
                                 std::optional<std::chrono::steady_clock::duration> poll) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        processPending();
        if (done()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        ++F_nSleeps;
        // The sleep is cut to the time left: with poll at 10 ms and 4 ms to the deadline, it waits
        // at most 4 ms.
        F_queue.WaitForWork(poll ? std::min(*poll, deadline - now) : deadline - now);
    }
}

}  // namespace mossbell
