/*
 * Checks how daily totals and inventory samples turn into tables, CSV and aligned text. TwoDays
 * feeds MakeDayTable, whose columns and cells are compared one by one, while the CSV and text
 * tests fill an RDayTable by hand, so that a fault in rendering shows apart from one in building.
 * The tests share no state and can run in any order.
 */
#include "records/RecordTable.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

namespace mossbell {
namespace {

// Three days despite the name: the last has no counts and no runs, which shows that an empty day
// still gets its row of zeros. Two names of the first day carry a detail after a colon, one with
// quotes and a comma in it.
std::vector<RDayTotals> TwoDays() {
    RDayTotals First{"2026-12-01", {{"boxes_opened", 12}, {"cells_dug:铜", 3}, {"food_eaten:\"饭,团\"", 1}}, {}};
    First.Runs["openbox"] = {12, 12, 1, 0, std::chrono::milliseconds(900)};
    First.Runs["wakuang"] = {40, 120, 0, 2, std::chrono::milliseconds(5000)};
    RDayTotals Second{"2026-12-02", {{"gifts_accepted", 7}}, {}};
    Second.Runs["gifts"] = {1, 9, 0, 0, std::chrono::milliseconds(300)};
    return {First, Second, RDayTotals{"2026-12-03", {}, {}}};
}

TEST(RecordTableTest, FixedColumnsAlwaysThenTheDetailedOnesThatOccur) {
    const RDayTable Table = MakeDayTable(TwoDays());
    const std::vector<std::string> Columns = {"day",
                                              "runs",
                                              "commands",
                                              "refusals",
                                              "transport_failures",
                                              "boxes_opened",
                                              "bag_entries_used",
                                              "arena_won",
                                              "arena_lost",
                                              "arena_boxes",
                                              "work_collected",
                                              "work_started",
                                              "gifts_accepted",
                                              "cells_dug:铜",
                                              "food_eaten:\"饭,团\""};
    EXPECT_EQ(Table.Columns, Columns);
    ASSERT_EQ(Table.Rows.size(), 3u);
    // The day's runs are summed over both actions: 12 + 40 = 52 runs, 12 + 120 = 132 commands, 1 +
    // 0 = 1 refusal and 0 + 2 = 2 transport failures.
    EXPECT_EQ(Table.Rows[0], (std::vector<std::string>{"2026-12-01", "52", "132", "1", "2", "12", "0", "0", "0", "0",
                                                       "0", "0", "0", "3", "1"}));
    EXPECT_EQ(Table.Rows[1][0], "2026-12-02");
    EXPECT_EQ(Table.Rows[1][1], "1");
    // Index 12 is gifts_accepted, the last of the 13 fixed columns.
    EXPECT_EQ(Table.Rows[1][12], "7");
    EXPECT_EQ(Table.Rows[2], (std::vector<std::string>{"2026-12-03", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                                       "0", "0", "0", "0"}));

    // With no days at all the header still says what the columns are.
    EXPECT_EQ(MakeDayTable({}).Columns.size(), 13u);
}

TEST(RecordTableTest, CsvQuotesWhatNeedsIt) {
    RDayTable Table{{"day", "a,b", "say \"hi\"", "plain"}, {{"2026-12-01", "1", "2", "line\nbreak"}}};
    EXPECT_EQ(DayTableCsv(Table), "day,\"a,b\",\"say \"\"hi\"\"\",plain\n2026-12-01,1,2,\"line\nbreak\"\n");
}

TEST(RecordTableTest, TextAlignsCountsRightAndCountsWideCharactersTwice) {
    RDayTable Table{{"day", "runs", "cells_dug:铜"}, {{"2026-12-01", "5", "12"}, {"2026-12-02", "123", "0"}}};
    // The last heading is 12 cells wide: ten narrow characters and one that takes two.
    EXPECT_EQ(DayTableText(Table),
              "day         runs  cells_dug:铜\n"
              "2026-12-01     5            12\n"
              "2026-12-02   123             0\n");
}

TEST(RecordTableTest, InventoryCsvHasLocalTimesAndTheEighteenCounts) {
    RInventoryPoint Point{test::LocalTime(2026, 12, 1, 8, 5, 9), {}};
    for (std::size_t i = 0; i < Point.Counts.size(); ++i) {
        Point.Counts[i] = static_cast<std::int32_t>(i * 10);
    }
    // Overwrites the 170 of the loop: a negative count is written as it is.
    Point.Counts[17] = -1;
    EXPECT_EQ(InventoryCsv({Point}),
              "time,铜,锡,铁,银,黄金,钻石,泰坦,红宝,紫宝,绿宝,黄宝,雕像,赤魂,碧魂,光魂,影魂,未知1,未知2\n"
              "2026-12-01 08:05:09,0,10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,-1\n");
}

TEST(RecordTableTest, ColumnsInThePlayersWords) {
    EXPECT_EQ(DayColumnLabel("transport_failures"), "无应答");
    EXPECT_EQ(DayColumnLabel("gifts_accepted"), "收礼");
}

}  // namespace
}  // namespace mossbell
