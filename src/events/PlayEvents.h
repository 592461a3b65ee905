#pragma once

// The words of play that the engine tells and the others hear: what a run achieved, the inventory it read,
// the session and network changes and the notices. The engine publishes them (engine/); the records, the
// window, the webhook and the command line listen. Nothing here knows either side.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell {

// The wall clock of events and of the records made of them.
using TPlayClock = std::chrono::system_clock;

// The local hour of a moment as yyyymmddhh; its day is the key / 100.
std::int64_t LocalHourKey(TPlayClock::time_point Time);

// The eighteen mineral counts of the inventory panel, in its order.
constexpr std::size_t kInventoryCounts = 18;
using TInventoryCounts = std::array<std::int32_t, kInventoryCounts>;

// The counts' names, in the panel's order; the panel's two unknown kinds are told apart here.
inline constexpr std::array<std::string_view, kInventoryCounts> kInventoryNames = {
    "铜",   "锡",   "铁",   "银",   "黄金", "钻石", "泰坦", "红宝",  "紫宝",
    "绿宝", "黄宝", "雕像", "赤魂", "碧魂", "光魂", "影魂", "未知1", "未知2",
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

// The items every table and summary shows, in their order.
inline constexpr std::array<std::string_view, 8> kFixedItems = {
    items::kBoxesOpened, items::kBagEntriesUsed, items::kArenaWon,    items::kArenaLost,
    items::kArenaBoxes,  items::kWorkCollected,  items::kWorkStarted, items::kGiftsAccepted,
};

// "food_eaten:<which>" and "cells_dug:<ore kind>".
std::string FoodEatenItem(std::string_view szWhich);
std::string CellsDugItem(std::string_view szOreKind);

// The items in the tables' column order: the fixed ones always (0 when absent), then the others by name.
std::vector<std::pair<std::string, std::int64_t>> ItemsInColumnOrder(const std::map<std::string, std::int64_t>& Items);

// The item's words: "开箱", "挖矿（铜）", …; an item this program does not know by its own name.
std::string AchievementLabel(std::string_view szItem);

// One run of an action, told when it ends.
struct RActionRun {
    std::string szAction;  // the action's command-line name: "openbox", "wakuang", …
    TPlayClock::time_point Start;
    TPlayClock::time_point End;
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

// Every event of play. The last six are notices: the player is told about them (IsNotice).
enum class TPlayEvent {
    RunEnded,         // a named run that sent commands has ended
    InventoryRead,    // the mineral counts were read
    SessionCaptured,  // a session other than the one held was taken
    SessionLost,
    SessionRestored,
    NetworkDown,
    NetworkRestored,
    MiningStopped,
    DailySummary,
};

// The notices go by this name where only they are meant (the webhook's choice, the window's banner).
using TNotice = TPlayEvent;

bool IsNotice(TPlayEvent Event);

// "run_ended", "inventory_read", "capture", "session_lost", "session_restored", "network_down",
// "network_restored", "mining_stopped", "daily_summary". The record file stores these names and the
// webhook and the command line send them: they never change.
std::string_view EventName(TPlayEvent Event);
inline std::string_view NoticeName(TNotice Event) {
    return EventName(Event);
}

// What the player is told, in the window, on a webhook and on the command line.
struct RNotice {
    TNotice Event = TNotice::SessionLost;
    std::string szTitle;
    std::string szText;       // names the character, never the session
    std::string szCharacter;  // the character's name, or its user id while the name is not known
    TPlayClock::time_point Time;
};

// One event as the engine tells it. Kind says which fields it fills.
struct RPlayEvent {
    RPlayEvent() = default;
    RPlayEvent(TPlayEvent Event, std::string szOfUid, TPlayClock::time_point At = {})
        : Kind(Event), szUid(std::move(szOfUid)), Time(At) {}

    TPlayEvent Kind = TPlayEvent::RunEnded;
    std::string szUid;  // the character it is about (the session's user id); empty when none is known
    TPlayClock::time_point Time;
    RActionRun Run;             // RunEnded: the run, whose szUid and End are the event's
    TInventoryCounts Counts{};  // InventoryRead
    RNotice Notice;             // the notices: what the player is told; Notice.Event is Kind, Notice.Time Time
};

}  // namespace mossbell
