/*
 * Reads the boot clock in milliseconds, waits against it and writes its wrapped 32-bit count as
 * text.
 */
#include "engine/TickCounter.h"

#include <time.h>
#include <chrono>

namespace mossbell {

void TTickClock::WaitUntil(std::condition_variable& Wake, std::unique_lock<std::mutex>& Lock,
                           std::uint64_t nUntilMs) const {
    const std::uint64_t nNowMs = MonotonicMs();
    if (nNowMs < nUntilMs) {
        // The test above keeps the unsigned subtraction from wrapping; a deadline already reached
        // returns without releasing Lock.
        Wake.wait_for(Lock, std::chrono::milliseconds(nUntilMs - nNowMs));
    }
}

std::uint64_t TSystemTickClock::MonotonicMs() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Widened before multiplying; 5 s and 250000000 ns give 5250.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string TickText(const TTickClock& Clock) {
    return std::to_string(Clock.TickCount()) + ".2510403045453131";
}

}  // namespace mossbell
