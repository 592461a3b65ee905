#pragma once

#include "events/PlayEvents.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

// Records keep their times on the clock of the events they are made of.
using TRecordClock = TPlayClock;

// What the panel shows for count i: its name, the unknown kinds without their number ("未知").
constexpr std::string_view InventoryLabel(std::size_t i) {
    const std::string_view szName = kInventoryNames[i];
    return szName.substr(0, szName.find_last_not_of("0123456789") + 1);
}

struct RInventoryPoint {
    TRecordClock::time_point Time;
    TInventoryCounts Counts{};
};

struct REventRecord {
    TRecordClock::time_point Time;
    std::string szEvent;  // EventName: "capture", "session_lost", …
    std::string szText;
    std::string szUid;  // the character's user id; empty when none was known
};

// What the runs of one action added up to over a period.
struct RRunTotals {
    std::int64_t nRuns = 0;
    std::int64_t nCommands = 0;
    std::int64_t nRefusals = 0;
    std::int64_t nTransportFailures = 0;
    std::chrono::milliseconds Busy{0};  // the runs' durations added up
    bool operator==(const RRunTotals&) const = default;
};

// One local day: "yyyy-mm-dd", the achieved items by name and the runs by action.
struct RDayTotals {
    std::string szDay;
    std::map<std::string, std::int64_t> Items;
    std::map<std::string, RRunTotals> Runs;
};

}  // namespace mossbell
