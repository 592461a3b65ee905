#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace mossbell {

// Counts the runs in flight, for the command-line runner and tests that must wait until all are done.
// The program itself never waits for runs.
class TRunTracker {
  public:
    void Begin();
    void End();
    std::size_t InFlight() const;
    bool Idle() const { return InFlight() == 0; }

    // For callers that are not the user-interface thread (runs may wait on it otherwise).
    bool WaitIdle(std::chrono::steady_clock::duration timeout);

  private:
    mutable std::mutex F_mutex;
    std::condition_variable F_idle;
    std::size_t F_nInFlight = 0;
};

}  // namespace mossbell
