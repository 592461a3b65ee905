#pragma once

// The local clock as the rules read it. Its time of day is a count of local seconds (the wall clock's date and
// time as seconds since 1970-01-01 00:00 local), which moves on with the system clock except where the zone
// changes its offset. At a change forward the clock skips a stretch of its times; at a change back it shows a
// stretch of times a second time. The rules never look at a time twice: during the repeated stretch they take
// the clock to stand at the last second it showed before it went back (LatestLocal), and a time of day is
// reached at the first moment the clock shows it or a later one (FirstReaching). So a window of the local day
// opens once and closes once across either change, and one that the change skips whole does not open.

#include <cstdint>

namespace mossbell::rules {

// Seconds since 1970-01-01 00:00: UTC for a moment, local for a time the clock shows.
using TUnixSeconds = std::int64_t;
using TLocalSeconds = std::int64_t;

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The latest local time the clock has shown up to the moment t: its time at t, except while it shows a
// stretch a second time after a change back.
TLocalSeconds LatestLocal(TUnixSeconds t);

// The first moment at which LatestLocal reaches x: when the clock first shows x, or, for a time that a change
// forward skips, the moment of the change.
TUnixSeconds FirstReaching(TLocalSeconds x);

// The day of a local time (days since 1970-01-01) and the time within it, for negative times too.
inline std::int64_t LocalDay(TLocalSeconds x) {
    return x >= 0 ? x / kSecondsPerDay : -((-x + kSecondsPerDay - 1) / kSecondsPerDay);
}
inline std::int64_t SecondOfDay(TLocalSeconds x) {
    return x - LocalDay(x) * kSecondsPerDay;
}
// The ISO weekday of a day, 1 (Monday) .. 7 (Sunday); 1970-01-01 was a Thursday.
inline int IsoWeekday(std::int64_t nDay) {
    return static_cast<int>(((nDay % 7 + 7 + 3) % 7) + 1);
}

}  // namespace mossbell::rules
