/*
 * Paces callers with a sliding window of send times and a queue of tickets, both guarded by one
 * mutex. Acquire takes a ticket, waits until it is first and the window has room, then records the
 * time and leaves the queue. All waiters share one condition variable, so each change notifies all
 * of them: a single wake-up could reach a ticket that is not first.
 */
#include "engine/CommandPacer.h"

#include "engine/TickCounter.h"

#include <algorithm>

namespace mossbell {

void TCommandPacer::SetCap(int nPerMinute) {
    {
        // The lock is needed although the cap is atomic: without it the change could fall between
        // a waiter's check and its wait, and the notification would be lost.
        std::lock_guard lock(F_mutex);
        F_nCap.store(std::max(nPerMinute, 0), std::memory_order_relaxed);
    }
    F_changed.notify_all();
}

bool TCommandPacer::Acquire(const TTickClock& Clock, const std::function<bool()>& fnGone) {
    if (Cap() == 0) {
        return true;
    }
    std::unique_lock lock(F_mutex);
    const std::uint64_t nTicket = F_nNextTicket++;
    F_queue.push_back(nTicket);
    // Leaving the queue, either way, may make the next command the first.
    const auto Leave = [this] { F_changed.notify_all(); };
    for (;;) {
        if (fnGone && fnGone()) {
            // The ticket can stand anywhere in the queue here, not just at its front, hence the
            // search.
            F_queue.erase(std::find(F_queue.begin(), F_queue.end(), nTicket));
            Leave();
            return false;
        }
        if (F_queue.front() != nTicket) {
            if (F_bClosed) {
                F_queue.erase(std::find(F_queue.begin(), F_queue.end(), nTicket));
                Leave();
                return false;
            }
            F_changed.wait(lock);
            continue;
        }
        const auto nCap = static_cast<std::size_t>(F_nCap.load(std::memory_order_relaxed));
        const std::uint64_t nNowMs = Clock.MonotonicMs();
        while (!F_sent.empty() && F_sent.front() + kSpanMs <= nNowMs) {
            F_sent.pop_front();
        }
        // With a cap of 2 and sends at 0 and 10000 ms, a third command at 20000 waits until 0 +
        // 60000.
        if (nCap == 0 || F_sent.size() < nCap) {
            if (nCap != 0) {
                F_sent.push_back(nNowMs);
            }
            F_queue.pop_front();
            Leave();
            return true;
        }
        if (F_bClosed) {
            F_queue.pop_front();
            Leave();
            return false;
        }
        // The span that ends now holds the cap: this command goes once enough of the oldest have left it
        // (more than one when the cap was lowered meanwhile).
        Clock.WaitUntil(F_changed, lock, F_sent[F_sent.size() - nCap] + kSpanMs);
    }
}

// Passing through the lock lets a waiter that has just asked fnGone reach its wait before the
// notification. fnGone itself must not call this, as it runs with the mutex held.
void TCommandPacer::Wake() {
    { std::lock_guard lock(F_mutex); }
    F_changed.notify_all();
}

void TCommandPacer::Close() {
    {
        std::lock_guard lock(F_mutex);
        F_bClosed = true;
    }
    F_changed.notify_all();
}

bool TCommandPacer::Closed() const {
    std::lock_guard lock(F_mutex);
    return F_bClosed;
}

std::size_t TCommandPacer::Waiting() const {
    std::lock_guard lock(F_mutex);
    return F_queue.size();
}

}  // namespace mossbell
