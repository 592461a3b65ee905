/*
 * Adds up the item counts of finished runs twice: in a total that is never reset, and per user for
 * the current day. Heard fills both; DayEnded takes out one user's day and empties the daily maps
 * once the day number changes. One mutex guards them all.
 */
#include "engine/PlayTallies.h"

#include "engine/Achievements.h"

#include <utility>

namespace mossbell {

void TPlayTallies::Heard(const RPlayEvent& Event) {
    if (Event.Kind != TPlayEvent::RunEnded) {
        return;
    }
    std::lock_guard lock(F_mutex);
    auto& DayAchieved = F_dayAchieved[Event.Run.szUid];
    for (const auto& [szItem, nCount] : Event.Run.Items) {
        F_achieved[szItem] += nCount;
        DayAchieved[szItem] += nCount;
    }
    ++F_dayRuns[Event.Run.szUid];
}

std::map<std::string, std::int64_t> TPlayTallies::Achieved() const {
    std::lock_guard lock(F_mutex);
    return F_achieved;
}

std::optional<std::string> TPlayTallies::DayEnded(TPlayClock::time_point Now, const std::string& szUid) {
    // Dividing by 100 drops the two hour digits and leaves yyyymmdd.
    return DayEnded(LocalHourKey(Now) / 100, szUid);
}

std::optional<std::string> TPlayTallies::DayEnded(std::int64_t nToday, const std::string& szUid) {
    std::map<std::string, std::int64_t> Day;
    std::int64_t nRuns = 0;
    std::int64_t nEnded = 0;
    {
        std::lock_guard lock(F_mutex);
        if (F_nSummaryDay == nToday) {
            return std::nullopt;
        }
        nEnded = std::exchange(F_nSummaryDay, nToday);
        Day = std::move(F_dayAchieved[szUid]);
        nRuns = F_dayRuns[szUid];
        // Other users' counts go too, so they cannot leak into a later day's summary.
        F_dayAchieved.clear();
        F_dayRuns.clear();
    }
    if (nEnded == 0) {  // the first call only starts the day
        return std::nullopt;
    }
    return DailySummaryText(nEnded, nRuns, Day);
}

}  // namespace mossbell
