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
    if (isShuttingDown()) {
        throw TUiShutdown();
    }
    fn();
}

bool EventLoopUiThread::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout) {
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
        // done() may turn true without a hand-off (a run ending), so look again every few milliseconds.
        F_queue.WaitForWork(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(2), deadline - now));
    }
}

}  // namespace mossbell
