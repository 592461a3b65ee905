/*
 * Turns what happens in play into stable keys and readable words. Counts are gathered under item
 * names, some of them built here from a prefix and a detail; the same names later decide an item's
 * column and its label. Events map to a stored name and to whether the player is told. Every
 * function works from its arguments and constant tables alone, so no order of calls is needed.
 */
#include "events/PlayEvents.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace mossbell {

// Noon on 5 March 2024 gives 20240305 * 100 + 12 = 2024030512, so keys sort by local time. When
// clocks go back, two different hours share one key. The LL keeps the sum in 64 bits; a 32-bit int
// would overflow from the year 2148.
std::int64_t LocalHourKey(TPlayClock::time_point Time) {
    const std::time_t t = TPlayClock::to_time_t(Time);
    std::tm Tm{};
    localtime_r(&t, &Tm);
    return ((Tm.tm_year + 1900LL) * 10000 + (Tm.tm_mon + 1) * 100 + Tm.tm_mday) * 100 + Tm.tm_hour;
}

std::string FoodEatenItem(std::string_view szWhich) {
    return "food_eaten:" + std::string(szWhich);
}

std::string CellsDugItem(std::string_view szOreKind) {
    return "cells_dug:" + std::string(szOreKind);
}

std::vector<std::pair<std::string, std::int64_t>> ItemsInColumnOrder(const std::map<std::string, std::int64_t>& Items) {
    std::vector<std::pair<std::string, std::int64_t>> Ordered;
    for (const std::string_view szItem : kFixedItems) {
        const auto It = Items.find(std::string(szItem));
        Ordered.emplace_back(szItem, It != Items.end() ? It->second : 0);
    }
    for (const auto& [szItem, nCount] : Items) {
        // Fixed items already have their row, so they are skipped here; the map's own order sorts
        // the rest by name.
        if (std::find(kFixedItems.begin(), kFixedItems.end(), szItem) == kFixedItems.end()) {
            Ordered.emplace_back(szItem, nCount);
        }
    }
    return Ordered;
}

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kLabels = {{
    {items::kBoxesOpened, "开箱"},
    {items::kBagEntriesUsed, "使用物品"},
    {items::kArenaWon, "竞技场胜"},
    {items::kArenaLost, "竞技场负"},
    {items::kArenaBoxes, "竞技场宝箱"},
    {items::kWorkCollected, "工坊收取"},
    {items::kWorkStarted, "工坊开工"},
    {items::kGiftsAccepted, "收礼"},
}};

// The colon belongs to the prefix, so what follows it is the bare detail shown in the brackets.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kDetailedLabels = {{
    {"food_eaten:", "吃食物"},
    {"cells_dug:", "挖矿"},
}};

}  // namespace

std::string AchievementLabel(std::string_view szItem) {
    for (const auto& [szName, szLabel] : kLabels) {
        if (szItem == szName) {
            return std::string(szLabel);
        }
    }
    for (const auto& [szPrefix, szLabel] : kDetailedLabels) {
        if (szItem.starts_with(szPrefix)) {
            return fmt::format("{}（{}）", szLabel, szItem.substr(szPrefix.size()));
        }
    }
    return std::string(szItem);
}

bool IsNotice(TPlayEvent Event) {
    switch (Event) {
        case TPlayEvent::RunEnded:
        case TPlayEvent::InventoryRead:
        case TPlayEvent::SessionCaptured:
            return false;
        case TPlayEvent::SessionLost:
        case TPlayEvent::SessionRestored:
        case TPlayEvent::NetworkDown:
        case TPlayEvent::NetworkRestored:
        case TPlayEvent::MiningStopped:
        case TPlayEvent::DailySummary:
            return true;
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unhandled new event.
    return false;
}

std::string_view EventName(TPlayEvent Event) {
    switch (Event) {
        case TPlayEvent::RunEnded:
            return "run_ended";
        case TPlayEvent::InventoryRead:
            return "inventory_read";
        case TPlayEvent::SessionCaptured:
            return "capture";
        case TPlayEvent::SessionLost:
            return "session_lost";
        case TPlayEvent::SessionRestored:
            return "session_restored";
        case TPlayEvent::NetworkDown:
            return "network_down";
        case TPlayEvent::NetworkRestored:
            return "network_restored";
        case TPlayEvent::MiningStopped:
            return "mining_stopped";
        case TPlayEvent::DailySummary:
            return "daily_summary";
    }
    return "unknown";
}

}  // namespace mossbell
