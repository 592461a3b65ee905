#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

using TRecordClock = std::chrono::system_clock;

// The eighteen mineral counts of the inventory panel, in its order.
constexpr std::size_t kInventoryCounts = 18;
using TInventoryCounts = std::array<std::int32_t, kInventoryCounts>;

// The counts' names, in the panel's order; the panel's two unknown kinds are told apart here.
inline constexpr std::array<std::string_view, kInventoryCounts> kInventoryNames = {
    "铜",   "锡",   "铁",   "银",   "黄金", "钻石", "泰坦", "红宝",  "紫宝",
    "绿宝", "黄宝", "雕像", "赤魂", "碧魂", "光魂", "影魂", "未知1", "未知2",
};

// What the panel shows for count i: its name, the unknown kinds without their number ("未知").
constexpr std::string_view InventoryLabel(std::size_t i) {
    const std::string_view szName = kInventoryNames[i];
    return szName.substr(0, szName.find_last_not_of("0123456789") + 1);
}

struct RInventoryPoint {
    TRecordClock::time_point Time;
    TInventoryCounts Counts{};
};

// What a run achieved, as counted items. The names are stable: they are stored, and shown as they are.
namespace items {
inline constexpr std::string_view kBoxesOpened = "boxes_opened";
inline constexpr std::string_view kBagEntriesUsed = "bag_entries_used";
inline constexpr std::string_view kArenaWon = "arena_won";
inline constexpr std::string_view kArenaLost = "arena_lost";
inline constexpr std::string_view kArenaBoxes = "arena_boxes";
inline constexpr std::string_view kWorkCollected = "work_collected";
inline constexpr std::string_view kWorkStarted = "work_started";
inline constexpr std::string_view kGiftsAccepted = "gifts_accepted";
}  // namespace items

// "food_eaten:<which>" and "cells_dug:<ore kind>".
std::string FoodEatenItem(std::string_view szWhich);
std::string CellsDugItem(std::string_view szOreKind);

// One run of an action, told to the store when it ends.
struct RActionRun {
    std::string szAction;  // the action's command-line name: "openbox", "wakuang", …
    TRecordClock::time_point Start;
    TRecordClock::time_point End;
    std::int64_t nCommands = 0;
    std::int64_t nRefusals = 0;           // replies with a failing "ret"
    std::int64_t nTransportFailures = 0;  // no reply at all
    std::map<std::string, std::int64_t> Items;
    std::string szUid;  // the character's user id (the session's); empty when no session was known

    void Add(std::string_view szItem, std::int64_t nCount = 1) {
        if (nCount != 0) {
            Items[std::string(szItem)] += nCount;
        }
    }
};

enum class TRecordEvent { Capture, SessionLost, SessionRestored, NetworkDown, NetworkRestored, MiningStopped };

// "capture", "session_lost", "session_restored", "network_down", "network_restored", "mining_stopped".
std::string_view RecordEventName(TRecordEvent Event);

struct REventRecord {
    TRecordClock::time_point Time;
    std::string szEvent;  // RecordEventName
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
