#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mossbell {

// The queue behind a synchronous hand-off to the user-interface thread: a run queues a procedure and waits
// until that thread has run it, while the thread's loop drains the queue. Once shutdown has begun, waiting
// and later hand-offs are refused, so a run never waits for a loop that no longer turns.
class THandOffQueue {
  public:
    THandOffQueue() = default;
    THandOffQueue(const THandOffQueue&) = delete;
    THandOffQueue& operator=(const THandOffQueue&) = delete;
    ~THandOffQueue();

    // Queues fn, calls wake() so that the owner's loop learns of it, and blocks until fn has run on the
    // draining thread (rethrowing what it threw) or shutdown refused it (TUiShutdown).
    void RunAndWait(std::function<void()> fn, const std::function<void()>& wake = {});
    // Queues fn without waiting; dropped at shutdown. A posted procedure's exception leaves Drain().
    void Post(std::function<void()> fn);

    // Runs the procedures queued now, one at a time, on the calling thread.
    void Drain();
    // Waits until something is queued, Wake() was called since the last wait ended, shutdown began or the
    // time is up; false only in the last case.
    bool WaitForWork(std::chrono::steady_clock::duration timeout);
    // Ends the current or next WaitForWork without queueing anything: something else its caller waits for
    // has happened. Any thread.
    void Wake();

    void Shutdown();
    bool IsShutDown() const;

  private:
    struct RTask;
    std::size_t Size() const;

    mutable std::mutex F_mutex;
    std::condition_variable F_queued;
    std::deque<std::shared_ptr<RTask>> F_queue;
    bool F_shutdown = false;
    bool F_woken = false;  // Wake() since the last wait ended
};

}  // namespace mossbell
