/*
 * Runs procedures on the thread that constructed the object, by way of a queue guarded by one
 * mutex. Other threads add to it with runSync, which blocks until the task has run or been
 * refused, or with post, which returns at once. Queued work moves only while processPending or
 * runUntil is being called, so a runSync caller waits until the next pump or until shutdown
 * refuses its task.
 */
#include "engine/EventLoopUiThread.h"

#include <exception>
#include <utility>

namespace mossbell {

struct EventLoopUiThread::RTask {
    std::function<void()> fn;
    bool bWaited = false;  // a runSync caller waits for it
    bool bDone = false;
    bool bRefused = false;
    std::exception_ptr error;
    std::condition_variable done;
};

EventLoopUiThread::EventLoopUiThread() : F_uiThread(std::this_thread::get_id()) {}

EventLoopUiThread::~EventLoopUiThread() { shutdown(); }

bool EventLoopUiThread::isUiThread() const { return std::this_thread::get_id() == F_uiThread; }

void EventLoopUiThread::runSync(std::function<void()> fn) {
    // Queueing here would deadlock, as this thread would wait for a queue that it has to empty
    // itself. So fn runs in place, ahead of anything already queued.
    if (isUiThread()) {
        if (isShuttingDown()) {
            throw TUiShutdown();
        }
        fn();
        return;
    }
    auto task = std::make_shared<RTask>();
    task->fn = std::move(fn);
    task->bWaited = true;
    std::unique_lock lock(F_mutex);
    if (F_shutdown) {
        throw TUiShutdown();
    }
    F_queue.push_back(task);
    F_wake.notify_all();
    // Waiting gives up F_mutex, which runTask needs to set bDone.
    task->done.wait(lock, [&] { return task->bDone || task->bRefused; });
    if (task->bRefused) {
        throw TUiShutdown();
    }
    if (task->error) {
        std::rethrow_exception(task->error);
    }
}

void EventLoopUiThread::post(std::function<void()> fn) {
    auto task = std::make_shared<RTask>();
    task->fn = std::move(fn);
    std::lock_guard lock(F_mutex);
    if (F_shutdown) {
        return;
    }
    F_queue.push_back(std::move(task));
    F_wake.notify_all();
}

void EventLoopUiThread::runTask(RTask& task) {
    std::exception_ptr error;
    try {
        task.fn();
    } catch (...) {
        error = std::current_exception();
    }
    // fn ran without the lock, so it may post further work itself.
    std::lock_guard lock(F_mutex);
    task.error = error;
    task.bDone = true;
    task.done.notify_all();
    if (error && !task.bWaited) {
        // Posted work has nobody to report to; its failure must not pass unnoticed.
        std::rethrow_exception(error);
    }
}

// Takes at most as many tasks as were queued on entry: with three queued and one of them posting a
// fourth, the fourth stays for the next call.
void EventLoopUiThread::processPending() {
    // One at a time, so that a failing posted procedure leaves the rest queued for the next pump.
    for (std::size_t n = queuedCount(); n > 0; --n) {
        std::shared_ptr<RTask> task;
        {
            std::lock_guard lock(F_mutex);
            if (F_queue.empty()) {
                return;
            }
            task = std::move(F_queue.front());
            F_queue.pop_front();
        }
        runTask(*task);
    }
}

std::size_t EventLoopUiThread::queuedCount() const {
    std::lock_guard lock(F_mutex);
    return F_queue.size();
}

// done is asked before the deadline, so even a zero timeout pumps once and can succeed.
bool EventLoopUiThread::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        processPending();
        if (done()) {
            return true;
        }
        std::unique_lock lock(F_mutex);
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // done() may turn true without a hand-off (a run ending), so wake up regularly to look.
        F_wake.wait_for(lock, std::chrono::milliseconds(2), [&] { return !F_queue.empty(); });
    }
}

void EventLoopUiThread::shutdown() {
    std::lock_guard lock(F_mutex);
    F_shutdown = true;
    // A task already taken off the queue is not refused; its waiter still gets the result.
    for (auto& task : F_queue) {
        task->bRefused = true;
        task->done.notify_all();
    }
    F_queue.clear();
}

bool EventLoopUiThread::isShuttingDown() const {
    std::lock_guard lock(F_mutex);
    return F_shutdown;
}

}  // namespace mossbell
