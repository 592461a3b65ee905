#pragma once

#include "engine/TickCounter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace mossbell::test {

// A tick clock that moves only when the test says so. A wait on it ends when the test moves the clock (or the
// waiter is woken otherwise), never by itself; it counts the waits that found their end still ahead.
class ManualTickClock final : public TTickClock {
  public:
    explicit ManualTickClock(std::uint64_t nStartMs = 1'000'000) : F_ms(nStartMs) {}

    std::uint32_t TickCount() const override { return static_cast<std::uint32_t>(F_ms.load()); }
    std::uint64_t MonotonicMs() const override { return F_ms.load(); }

    void WaitUntil(std::condition_variable& Wake, std::unique_lock<std::mutex>& Lock,
                   std::uint64_t nUntilMs) const override {
        RWaiter Waiter{&Wake, Lock.mutex(), 0};
        {
            std::lock_guard guard(F_waitMutex);
            // Read under the same lock as a move writes it: a move either comes before this look or finds the
            // waiter below.
            Waiter.nSeenMs = F_ms.load();
            if (Waiter.nSeenMs >= nUntilMs) {
                return;
            }
            F_waiters.push_back(Waiter);
            ++F_nWaits;
        }
        Wake.wait(Lock);
        std::lock_guard guard(F_waitMutex);
        F_waiters.erase(std::find(F_waiters.begin(), F_waiters.end(), Waiter));
    }

    void Advance(std::uint64_t nMs) {
        Move([nMs](std::uint64_t nNowMs) { return nNowMs + nMs; });
    }
    void Set(std::uint64_t nMs) {
        Move([nMs](std::uint64_t) { return nMs; });
    }

    // The waits so far that had to wait.
    std::uint64_t Waits() const {
        std::lock_guard guard(F_waitMutex);
        return F_nWaits;
    }
    // The waits going on that began at the clock's present time, and so wait for a later one: whoever waits
    // on the clock has looked at it since it last moved.
    std::size_t WaitingAtNow() const {
        std::lock_guard guard(F_waitMutex);
        return static_cast<std::size_t>(std::count_if(F_waiters.begin(), F_waiters.end(),
                                                      [this](const RWaiter& w) { return w.nSeenMs == F_ms.load(); }));
    }

  private:
    struct RWaiter {
        std::condition_variable* pWake;
        std::mutex* pMutex;
        std::uint64_t nSeenMs;
        bool operator==(const RWaiter&) const = default;
    };

    // The waiters' locks outlive the moves: a test moves its clock only while what waits on it exists.
    template <class TNext>
    void Move(TNext fnNext) {
        std::vector<RWaiter> Waiters;
        {
            std::lock_guard guard(F_waitMutex);
            F_ms = fnNext(F_ms.load());
            Waiters = F_waiters;
        }
        // Each waiter's own lock is taken before it is woken, so that one about to wait is not missed.
        for (const RWaiter& Waiter : Waiters) {
            std::lock_guard lock(*Waiter.pMutex);
            Waiter.pWake->notify_all();
        }
    }

    std::atomic<std::uint64_t> F_ms;
    mutable std::mutex F_waitMutex;
    mutable std::vector<RWaiter> F_waiters;
    mutable std::uint64_t F_nWaits = 0;
};

}  // namespace mossbell::test
