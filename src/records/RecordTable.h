#pragma once

#include "records/Records.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mossbell {

// What play achieved, one row a local day: the form the window's table, its CSV export and the command
// line's history share.
struct RDayTable {
    // "day", "runs", "commands", "refusals", "transport_failures", then the item names: the fixed ones always,
    // in a fixed order, then those with a detail ("food_eaten:…", "cells_dug:…") that occur, by name.
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;  // one per day, oldest first; every cell as text
};

RDayTable MakeDayTable(const std::vector<RDayTotals>& Days);

// A day's runs of every action added up (their busy time left out).
RRunTotals DayRunTotals(const RDayTotals& Day);

// A column in the player's words: "日期", "运行次数", "指令数", "被拒", "无应答", then as AchievementLabel.
std::string DayColumnLabel(std::string_view szColumn);

// Comma-separated, a header line first, "\n" after every line; a cell with a comma, a quote or a line end
// is quoted, its quotes doubled. UTF-8 without a byte-order mark.
std::string DayTableCsv(const RDayTable& Table);

// The columns aligned for a terminal: the day left, the counts right, two blanks between columns, wide
// (CJK) characters counted as two.
std::string DayTableText(const RDayTable& Table);

// "time" (local "yyyy-mm-dd hh:mm:ss") and the eighteen counts by kInventoryNames, one line a point.
std::string InventoryCsv(const std::vector<RInventoryPoint>& Points);

}  // namespace mossbell
