#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mossbell {

// Starts the runs, each on a thread of its own, and counts those in flight, for the command-line runner and
// tests that must wait until all are done. The program itself never waits for runs.
//
// A run counts as done once its body has returned and been destroyed; its thread is joined later (when the
// next run starts, or by JoinFinished/WaitIdle), so that a caller that has waited knows the thread has ended
// completely, its thread-local state included, before the process goes on to exit.
class TRunTracker : public std::enable_shared_from_this<TRunTracker> {
  public:
    TRunTracker() = default;
    TRunTracker(const TRunTracker&) = delete;
    TRunTracker& operator=(const TRunTracker&) = delete;
    ~TRunTracker();

    // Runs body on a new thread. Throws (and counts nothing) when no thread can be started.
    void Start(std::function<void()> body);
    // Called on a run's thread each time a run is done and counted so (a waiting loop wakes up to look).
    void SetOnFinished(std::function<void()> fnFinished);

    std::size_t InFlight() const;
    bool Idle() const { return InFlight() == 0; }

    // Joins the threads of the runs that are done. Never from a run's own thread.
    void JoinFinished();

    // For callers that are not the user-interface thread (runs may wait on it otherwise). When every run is
    // done, also joins their threads.
    bool WaitIdle(std::chrono::steady_clock::duration timeout);

  private:
    void Finished(std::thread::id id);
    std::vector<std::thread> TakeFinished();

    mutable std::mutex F_mutex;
    std::condition_variable F_idle;
    std::size_t F_nInFlight = 0;
    std::map<std::thread::id, std::thread> F_threads;  // started and not joined yet
    std::vector<std::thread::id> F_finished;           // of those, the ones whose run is done
    std::shared_ptr<const std::function<void()>> F_pOnFinished;
};

}  // namespace mossbell
