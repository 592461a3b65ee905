#pragma once

// What runs achieved, in the words the player reads: the daily summary's text, and the few reply fields a
// run reads only to count what it did.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mossbell {

// "2026-12-14：运行 40 次，开箱 12，收礼 3，挖矿（铜） 4。" for the day yyyymmdd, the items in their column order
// and by their AchievementLabel.
std::string DailySummaryText(std::int64_t nDay, std::int64_t nRuns, const std::map<std::string, std::int64_t>& Items);

// "data" -> szField of an accepted reply, read as the decoders read integers; nothing when absent or
// unreadable.
std::optional<std::int64_t> ReplyDataInt(std::string_view szReply, std::string_view szField);

// The item of a dug cell: "cells_dug:<ore kind>" by the cell's stone type.
std::string DugCellItem(std::uint8_t nStoneType);

}  // namespace mossbell
