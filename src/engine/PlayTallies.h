#pragma once

#include "events/PlayEvents.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mossbell {

// The day's tallies: what the runs achieved since the engine began, and since the summary day began by the
// runs' characters, from which the daily summary is made. A listener of the engine's events.
class TPlayTallies {
  public:
    // Counts a RunEnded; any thread (runs end on their own).
    void Heard(const RPlayEvent& Event);

    // What the runs achieved since the tallies began, by item. Any thread.
    std::map<std::string, std::int64_t> Achieved() const;

    // Once the local day has changed since the last call: the summary text of the day that ended, for the
    // runs of szUid (the character the notice names), and a new day begun from nothing. Nothing at the first
    // call, which only starts the day, and nothing while the day goes on.
    std::optional<std::string> DayEnded(TPlayClock::time_point Now, const std::string& szUid);
    // The same for a day given as yyyymmdd (the game day, which may begin at another hour than midnight).
    std::optional<std::string> DayEnded(std::int64_t nToday, const std::string& szUid);

  private:
    mutable std::mutex F_mutex;
    std::map<std::string, std::int64_t> F_achieved;
    // Since the summary day began, by the runs' user ids: the summary tells the current character's.
    std::map<std::string, std::map<std::string, std::int64_t>> F_dayAchieved;
    std::map<std::string, std::int64_t> F_dayRuns;
    std::int64_t F_nSummaryDay = 0;  // yyyymmdd of the day being added up; 0 before the first check
};

}  // namespace mossbell
