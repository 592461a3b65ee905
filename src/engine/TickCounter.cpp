#include "engine/TickCounter.h"

#include <time.h>

namespace mossbell {

std::uint64_t TSystemTickClock::MonotonicMs() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string TickText(const TTickClock& Clock) {
    return std::to_string(Clock.TickCount()) + ".2510403045453131";
}

}  // namespace mossbell
