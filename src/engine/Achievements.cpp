#include "engine/Achievements.h"

#include "records/RecordTable.h"
#include "records/Records.h"
#include "replies/JsonAccess.h"
#include "settings/untIniOptions.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace mossbell {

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

std::string DayColumnLabel(std::string_view szColumn) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRunLabels = {{
        {"day", "日期"},
        {"runs", "运行次数"},
        {"commands", "指令数"},
        {"refusals", "被拒"},
        {"transport_failures", "无应答"},
    }};
    for (const auto& [szName, szLabel] : kRunLabels) {
        if (szColumn == szName) {
            return std::string(szLabel);
        }
    }
    return AchievementLabel(szColumn);
}

std::string DailySummaryText(std::int64_t nDay, std::int64_t nRuns, const std::map<std::string, std::int64_t>& Items) {
    std::string szText =
        fmt::format("{:04}-{:02}-{:02}：运行 {} 次", nDay / 10000, nDay / 100 % 100, nDay % 100, nRuns);
    // In the order of the day table's columns; what did not happen is left out.
    for (const auto& [szItem, nCount] : ItemsInColumnOrder(Items)) {
        if (nCount != 0) {
            szText += fmt::format("，{} {}", AchievementLabel(szItem), nCount);
        }
    }
    return szText + "。";
}

std::optional<std::int64_t> ReplyDataInt(std::string_view szReply, std::string_view szField) {
    try {
        const TJsonDocument Doc(szReply);
        const TJsonNode Node = Doc.Root()["data"][szField];
        if (!Node.IsPresent()) {
            return std::nullopt;
        }
        return Node.AsInt64();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string DugCellItem(std::uint8_t nStoneType) {
    const std::size_t nKind = static_cast<std::size_t>(nStoneType) - 6;
    if (nStoneType >= 6 && nKind < KuangKinds.size()) {
        return CellsDugItem(KuangKinds[nKind].szCaption);
    }
    return CellsDugItem(std::to_string(nStoneType));
}

}  // namespace mossbell
