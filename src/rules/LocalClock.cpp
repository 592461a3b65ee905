#include "rules/LocalClock.h"

#include <ctime>

namespace mossbell::rules {

namespace {

// The largest change back of a zone's offset that is looked for; real zones change by an hour, a few by two.
constexpr std::int64_t kMaxChange = 3 * 3600;
// Offsets from UTC lie within this much either way.
constexpr std::int64_t kMaxOffset = 26 * 3600;

std::int64_t OffsetAt(TUnixSeconds t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm Tm{};
    if (localtime_r(&tt, &Tm) == nullptr) {
        return 0;
    }
    return Tm.tm_gmtoff;
}

// The first second in (nLow, nHigh] at which Holds is true, given that it is false at nLow, true at nHigh and
// stays true once it is.
template <class TPredicate>
TUnixSeconds FirstTrue(TUnixSeconds nLow, TUnixSeconds nHigh, TPredicate Holds) {
    while (nHigh - nLow > 1) {
        const TUnixSeconds nMiddle = nLow + (nHigh - nLow) / 2;
        (Holds(nMiddle) ? nHigh : nLow) = nMiddle;
    }
    return nHigh;
}

}  // namespace

TLocalSeconds LatestLocal(TUnixSeconds t) {
    const std::int64_t nOffset = OffsetAt(t);
    const std::int64_t nBefore = OffsetAt(t - kMaxChange);
    if (nBefore <= nOffset) {
        return t + nOffset;
    }
    // The clock went back within the last hours: find the moment and the last time shown before it.
    const TUnixSeconds nChange = FirstTrue(t - kMaxChange, t, [&](TUnixSeconds n) { return OffsetAt(n) != nBefore; });
    const TLocalSeconds nLastShown = nChange - 1 + nBefore;
    return nLastShown > t + nOffset ? nLastShown : t + nOffset;
}

TUnixSeconds FirstReaching(TLocalSeconds x) {
    // Away from a change the moment is x less the offset, and the clock has not been at x or beyond before.
    TUnixSeconds t = x - OffsetAt(x);
    t = x - OffsetAt(t);
    if (t + OffsetAt(t) == x && OffsetAt(t - 1 - kMaxChange) == OffsetAt(t)) {
        return t;
    }
    return FirstTrue(x - kMaxOffset, x + kMaxOffset, [&](TUnixSeconds n) { return LatestLocal(n) >= x; });
}

}  // namespace mossbell::rules
