/*
 * Game time is the steady clock's elapsed time multiplied by a fixed speed, so setting the
 * system's wall clock does not move it.
 */
#include "sim/SimClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mossbell::sim {

TScaledSteadyClock::TScaledSteadyClock(double speed) : F_start(std::chrono::steady_clock::now()), F_speed(speed) {
    if (!std::isfinite(speed) || speed <= 0) {
        throw std::invalid_argument("the speed of game time must be a positive number");
    }
}

std::int64_t TScaledSteadyClock::NowMs() const {
    const auto real = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - F_start);
    const double game = real.count() * F_speed;
    // A huge speed must not overflow into the past.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    // Casting a double outside the int64 range is undefined, so the cap must come before the cast.
    return static_cast<std::int64_t>(std::min(game, kLimit));
}

}  // namespace mossbell::sim
