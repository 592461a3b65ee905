#pragma once

// The windows and days of a slot on the local clock (LocalClock.h), shared by the check and the plan.

#include "rules/LocalClock.h"
#include "rules/PlayRules.h"

#include <chrono>
#include <optional>

namespace mossbell::rules {

inline TUnixSeconds Seconds(TPlayClock::time_point Time) {
    return std::chrono::floor<std::chrono::seconds>(Time.time_since_epoch()).count();
}
inline TPlayClock::time_point Moment(TUnixSeconds t) {
    return TPlayClock::time_point(std::chrono::seconds(t));
}

bool DayAllowed(const RSlotRules& Rules, std::int64_t nDay);
// The local time x lies in one of the slot's windows on a day it may run (a window that crosses midnight
// belongs to the day it opens on).
bool InWindow(const RSlotRules& Rules, TLocalSeconds x);
// The first moment at or after t at which the windows and days let the slot run; none when they never do.
std::optional<TUnixSeconds> NextAllowed(const RSlotRules& Rules, TUnixSeconds t);
// For a moment t at which they let it run: the first moment after it at which they no longer do; none when
// that is more than a week away.
std::optional<TUnixSeconds> AllowedUntil(const RSlotRules& Rules, TUnixSeconds t);

// The game day (days since 1970-01-01 of the local date it began on) of a moment, and when the next begins.
std::int64_t GameDay(int nDayStartMinute, TUnixSeconds t);
TUnixSeconds NextGameDayAt(int nDayStartMinute, TUnixSeconds t);

}  // namespace mossbell::rules
