/*
 * Turns counted play results into text for the player and reads single integers out of replies for
 * that counting. The functions share no state, so they need no order of calls.
 */
#include "engine/Achievements.h"

#include "events/PlayEvents.h"
#include "replies/JsonAccess.h"
#include "settings/untIniOptions.h"

#include <fmt/format.h>

namespace mossbell {

std::string DailySummaryText(std::int64_t nDay, std::int64_t nRuns, const std::map<std::string, std::int64_t>& Items) {
    // Day 20261214 splits into 20261214 / 10000 = 2026, 20261214 / 100 % 100 = 12 and 20261214 %
    // 100 = 14.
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
    // A type below 6 wraps to a huge index here, so the bound of 6 is tested as well: type 6 gives
    // index 0.
    const std::size_t nKind = static_cast<std::size_t>(nStoneType) - 6;
    if (nStoneType >= 6 && nKind < KuangKinds.size()) {
        return CellsDugItem(KuangKinds[nKind].szCaption);
    }
    return CellsDugItem(std::to_string(nStoneType));
}

}  // namespace mossbell
