/*
 * Passes procedures between threads through a queue guarded by one mutex. RunAndWait and Post
 * append a task; Drain takes tasks from the front, runs each outside the lock and records its
 * outcome, which releases a waiting RunAndWait. Shutdown marks what is still queued as refused,
 * wakes the waiters and clears the queue. A task that Drain has already taken is no longer there
 * to refuse, so its waiter still gets the real result.
 */
#include "threading/HandOffQueue.h"

#include "threading/UiThread.h"

#include <exception>
#include <utility>

namespace mossbell {

// Held by shared pointer, so a waiting thread can still read the outcome after the task has left
// the queue; once queued, bDone, bRefused and error are set under F_mutex.
struct THandOffQueue::RTask {
    std::function<void()> fn;
    bool bWaited = false;  // a run waits for it
    bool bDone = false;
    bool bRefused = false;
    std::exception_ptr error;
    std::condition_variable done;
};

THandOffQueue::~THandOffQueue() {
    Shutdown();
}

void THandOffQueue::RunAndWait(std::function<void()> fn, const std::function<void()>& wake) {
    auto task = std::make_shared<RTask>();
    task->fn = std::move(fn);
    task->bWaited = true;
    {
        std::lock_guard lock(F_mutex);
        if (F_shutdown) {
            throw TUiShutdown();
        }
        F_queue.push_back(task);
        F_queued.notify_all();
    }
    if (wake) {
        wake();
    }
    std::unique_lock lock(F_mutex);
    task->done.wait(lock, [&] { return task->bDone || task->bRefused; });
    if (task->bRefused) {
        throw TUiShutdown();
    }
    if (task->error) {
        std::rethrow_exception(task->error);
    }
}

void THandOffQueue::Post(std::function<void()> fn) {
    auto task = std::make_shared<RTask>();
    task->fn = std::move(fn);
    std::lock_guard lock(F_mutex);
    if (F_shutdown) {
        return;
    }
    F_queue.push_back(std::move(task));
    F_queued.notify_all();
}

// The count is taken once, so a procedure that posts another leaves it for the next drain instead
// of keeping this one going.
void THandOffQueue::Drain() {
    // One at a time, so that a failing posted procedure leaves the rest queued for the next drain.
    for (std::size_t n = Size(); n > 0; --n) {
        std::shared_ptr<RTask> task;
        {
            std::lock_guard lock(F_mutex);
            if (F_queue.empty() || F_shutdown) {
                return;
            }
            task = std::move(F_queue.front());
            F_queue.pop_front();
        }
        std::exception_ptr error;
        try {
            task->fn();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(F_mutex);
            task->error = error;
            task->bDone = true;
            task->done.notify_all();
        }
        if (error && !task->bWaited) {
            std::rethrow_exception(error);  // posted work has nobody else to tell
        }
    }
}

bool THandOffQueue::WaitForWork(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(F_mutex);
    const bool bWork = F_queued.wait_for(lock, timeout, [&] { return !F_queue.empty() || F_woken || F_shutdown; });
    // Clearing the flag after the wait lets an earlier Wake() end this wait at once but not the
    // next; several wakes before it count as one.
    F_woken = false;
    return bWork;
}

void THandOffQueue::Wake() {
    std::lock_guard lock(F_mutex);
    F_woken = true;
    F_queued.notify_all();
}

void THandOffQueue::Shutdown() {
    std::lock_guard lock(F_mutex);
    F_shutdown = true;
    for (auto& task : F_queue) {
        task->bRefused = true;
        task->done.notify_all();
    }
    F_queue.clear();
    F_queued.notify_all();
}

bool THandOffQueue::IsShutDown() const {
    std::lock_guard lock(F_mutex);
    return F_shutdown;
}

std::size_t THandOffQueue::Size() const {
    std::lock_guard lock(F_mutex);
    return F_queue.size();
}

}  // namespace mossbell
