#include "rules/RuleTime.h"

namespace mossbell::rules {

namespace {

constexpr std::int64_t kWeek = 7;

// One opening of a window, in local seconds.
struct RStretch {
    TLocalSeconds nFrom = 0;
    TLocalSeconds nTo = 0;
};

// The openings of the slot's windows that begin on day nDay (all of it without windows), on a day it may run.
template <class TVisit>
void ForEachOpening(const RSlotRules& Rules, std::int64_t nDay, TVisit&& Visit) {
    if (!DayAllowed(Rules, nDay)) {
        return;
    }
    const TLocalSeconds nMidnight = nDay * kSecondsPerDay;
    if (Rules.Windows.empty()) {
        Visit(RStretch{nMidnight, nMidnight + kSecondsPerDay});
        return;
    }
    for (const RTimeWindow& Window : Rules.Windows) {
        const int nEnd = Window.nEnd > Window.nStart ? Window.nEnd : Window.nEnd + 24 * 60;
        Visit(RStretch{nMidnight + Window.nStart * 60LL, nMidnight + nEnd * 60LL});
    }
}

// The smallest local time at or after x that lies in a window; none when the slot may run on no day.
std::optional<TLocalSeconds> NextInWindow(const RSlotRules& Rules, TLocalSeconds x) {
    if (InWindow(Rules, x)) {
        return x;
    }
    std::optional<TLocalSeconds> Best;
    for (std::int64_t nDay = LocalDay(x); nDay <= LocalDay(x) + kWeek; ++nDay) {
        ForEachOpening(Rules, nDay, [&](const RStretch& Opening) {
            if (Opening.nFrom >= x && (!Best || Opening.nFrom < *Best)) {
                Best = Opening.nFrom;
            }
        });
        if (Best) {
            return Best;  // a later day opens later
        }
    }
    return Best;
}

}  // namespace

bool DayAllowed(const RSlotRules& Rules, std::int64_t nDay) {
    return (Rules.nDays & (1u << (IsoWeekday(nDay) - 1))) != 0;
}

bool InWindow(const RSlotRules& Rules, TLocalSeconds x) {
    const std::int64_t nDay = LocalDay(x);
    bool bIn = false;
    for (std::int64_t nOpened = nDay - 1; nOpened <= nDay && !bIn; ++nOpened) {
        ForEachOpening(Rules, nOpened,
                       [&](const RStretch& Opening) { bIn = bIn || (Opening.nFrom <= x && x < Opening.nTo); });
    }
    return bIn;
}

std::optional<TUnixSeconds> NextAllowed(const RSlotRules& Rules, TUnixSeconds t) {
    TLocalSeconds x = LatestLocal(t);
    if (InWindow(Rules, x)) {
        return t;
    }
    // A window that a change of the clock skips whole does not open: look on from where the clock then stands.
    for (int nTry = 0; nTry < 8; ++nTry) {
        const std::optional<TLocalSeconds> Next = NextInWindow(Rules, x);
        if (!Next) {
            return std::nullopt;
        }
        const TUnixSeconds tNext = FirstReaching(*Next);
        x = LatestLocal(tNext);
        if (InWindow(Rules, x)) {
            return tNext;
        }
    }
    return std::nullopt;
}

std::optional<TUnixSeconds> AllowedUntil(const RSlotRules& Rules, TUnixSeconds t) {
    const TLocalSeconds x = LatestLocal(t);
    // Openings may overlap or follow one another: follow them as long as one reaches past the last end.
    TLocalSeconds nEnd = x;
    for (bool bLonger = true; bLonger;) {
        bLonger = false;
        const std::int64_t nLastDay = LocalDay(nEnd);
        for (std::int64_t nDay = nLastDay - 1; nDay <= nLastDay; ++nDay) {
            ForEachOpening(Rules, nDay, [&](const RStretch& Opening) {
                if (Opening.nFrom <= nEnd && nEnd < Opening.nTo) {
                    nEnd = Opening.nTo;
                    bLonger = true;
                }
            });
        }
        if (nEnd - x > kWeek * kSecondsPerDay) {
            return std::nullopt;
        }
    }
    return FirstReaching(nEnd);
}

std::int64_t GameDay(int nDayStartMinute, TUnixSeconds t) {
    return LocalDay(LatestLocal(t) - nDayStartMinute * 60LL);
}

TUnixSeconds NextGameDayAt(int nDayStartMinute, TUnixSeconds t) {
    return FirstReaching((GameDay(nDayStartMinute, t) + 1) * kSecondsPerDay + nDayStartMinute * 60LL);
}

}  // namespace mossbell::rules
