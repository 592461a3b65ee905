#include "threading/RunTracker.h"

namespace mossbell {

void TRunTracker::Begin() {
    std::lock_guard lock(F_mutex);
    ++F_nInFlight;
}

void TRunTracker::End() {
    std::lock_guard lock(F_mutex);
    if (--F_nInFlight == 0) {
        F_idle.notify_all();
    }
}

std::size_t TRunTracker::InFlight() const {
    std::lock_guard lock(F_mutex);
    return F_nInFlight;
}

bool TRunTracker::WaitIdle(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(F_mutex);
    return F_idle.wait_for(lock, timeout, [&] { return F_nInFlight == 0; });
}

}  // namespace mossbell
