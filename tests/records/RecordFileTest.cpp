// The record file: the packed inventory points, the step from the first version's file to today's, and the
// queries the window and the command line read, on a small data set written through the store.

#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "records/SqliteDb.h"
#include "support/TempDir.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

// Tests the record file from its smallest part upwards: first the packing of inventory points
// alone, then files of older versions built with plain SQL and opened by the reader and the store,
// then queries on data the store wrote itself. Stores write in batches, so each test flushes
// before it reads. Counts gives every place its own value, for example 7, 1007, 2007 from a base
// of 7, so a value that lands in the wrong place is noticed.
TInventoryCounts Counts(std::int32_t nBase) {
    TInventoryCounts c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
        c[i] = nBase + static_cast<std::int32_t>(i) * 1000;
    }
    return c;
}

TEST(InventoryPacking, ChangesAndFullPointsRoundTrip) {
    TInventoryCounts Before = Counts(7);
    TInventoryCounts After = Before;
    After[0] = 0;
    After[5] = INT32_MAX;
    // The last place goes from 17007 to the lowest value, a step of -2147500655. That does not fit
    // in 32 bits, so the difference has to be taken in a wider type.
    After[17] = INT32_MIN;
    const std::string Change = EncodeInventoryChange(Before, After);
    // A change holds differences only, so decoding has to start from the counts it was made
    // against.
    TInventoryCounts Decoded = Before;
    ASSERT_TRUE(DecodeInventoryPoint(false, Change, Decoded));
    EXPECT_EQ(Decoded, After);

    // A full point needs nothing before it, so it is decoded over zeros.
    TInventoryCounts Full{};
    ASSERT_TRUE(DecodeInventoryPoint(true, EncodeInventoryFull(After), Full));
    EXPECT_EQ(Full, After);
    // A point with nothing changed is one byte; a change of one count a few more.
    EXPECT_EQ(EncodeInventoryChange(Before, Before).size(), 1u);
}

TEST(InventoryPacking, DamagedBytesLeaveTheCountsAlone) {
    const TInventoryCounts Start = Counts(1);
    TInventoryCounts Higher = Start;
    // One more than Start at place 3, which is 3002 against 3001. The step that takes 3001 to
    // INT32_MAX takes 3002 one past it.
    Higher[3] += 1;
    TInventoryCounts Top = Start;
    Top[3] = INT32_MAX;
    const std::string FullBytes = EncodeInventoryFull(Start);
    struct RCase {
        const char* szName;
        bool bFull;
        // The byte strings in the rows are given with their lengths, because a zero byte would
        // otherwise end the literal early.
        std::string Bytes;
        TInventoryCounts Before;
    } Cases[] = {
        {"empty change", false, "", Start},
        {"mask names a nineteenth count", false, std::string("\x80\x80\x10\x02", 4), Start},
        {"mask without its value", false, std::string("\x01", 1), Start},
        {"unfinished number", false, std::string("\x01\xff", 2), Start},
        {"bytes after the last value", false, std::string("\x01\x02\x00", 3), Start},
        {"endless number", false, std::string("\x01") + std::string(12, '\xff'), Start},
        {"full point one count short", true, FullBytes.substr(0, FullBytes.size() - 1), Start},
        {"full point with one byte more", true, FullBytes + '\x00', Start},
        // The change that brings count 3 to the top, applied to a higher count, leaves the range.
        {"change beyond the count's range", false, EncodeInventoryChange(Start, Top), Higher},
    };
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // Each row works on a fresh copy. It must come back untouched even where the fault shows
        // only after some values were read, as with bytes left over at the end.
        TInventoryCounts c = Case.Before;
        EXPECT_FALSE(DecodeInventoryPoint(Case.bFull, Case.Bytes, c));
        EXPECT_EQ(c, Case.Before);
    }
}

// The first version's tables, as that program made them.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE inventory(t INTEGER PRIMARY KEY, full INTEGER NOT NULL, counts BLOB NOT NULL);
CREATE TABLE run_hours(hour INTEGER NOT NULL, action TEXT NOT NULL, runs INTEGER NOT NULL,
    commands INTEGER NOT NULL, refusals INTEGER NOT NULL, transport_failures INTEGER NOT NULL,
    busy_ms INTEGER NOT NULL, first_start INTEGER NOT NULL, last_end INTEGER NOT NULL,
    PRIMARY KEY(hour, action)) WITHOUT ROWID;
CREATE TABLE item_hours(hour INTEGER NOT NULL, item TEXT NOT NULL, count INTEGER NOT NULL,
    PRIMARY KEY(hour, item)) WITHOUT ROWID;
CREATE TABLE events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, event TEXT NOT NULL, text TEXT NOT NULL);
PRAGMA user_version = 1;
)sql";

TEST(RecordFileMigration, AFirstVersionFileIsReadThenBroughtUpToDateKeepingItsRecords) {
    TempDir Dir;
    const auto Path = Dir.path() / "history.db";
    // Noon leaves room on both sides, so the minutes and hours added below stay within the same
    // local day.
    const auto Day = LocalTime(2024, 3, 10, 12);
    const auto Hour = LocalHourKey(Day);
    {
        TSqliteDb Db(Path, TSqliteDb::TMode::ReadWriteCreate);
        Db.Exec(kVersion1);
        TSqliteStatement(Db, "INSERT INTO inventory VALUES (?1, 1, ?2)")
            .Bind(1, ToUnixMs(Day))
            .BindBlob(2, EncodeInventoryFull(Counts(5)))
            .Run();
        // The numbers are 3 runs, 3 commands, 1 refusal, no transport failure and 900 ms.
        // Parameter 2 is used twice, as the first start and the last end.
        TSqliteStatement(Db, "INSERT INTO run_hours VALUES (?1, 'openbox', 3, 3, 1, 0, 900, ?2, ?2)")
            .Bind(1, Hour)
            .Bind(2, ToUnixMs(Day))
            .Run();
        TSqliteStatement(Db, "INSERT INTO item_hours VALUES (?1, 'boxes_opened', 2)").Bind(1, Hour).Run();
        TSqliteStatement(Db, "INSERT INTO events(t, event, text) VALUES (?1, 'capture', 'old')")
            .Bind(1, ToUnixMs(Day))
            .Run();
    }

    // The reader needs no step: it reads the first version as it is and leaves it so.
    {
        TRecordReader Reader(Path);
        // The reader must cope with tables that do not name a character at all.
        EXPECT_EQ(Reader.DailyTotals("", 1, Day)[0].Items.at("boxes_opened"), 2);
    }
    {
        TSqliteDb Db(Path, TSqliteDb::TMode::ReadOnly);
        // Still 1 after the read, so opening a file to look at it does not change it.
        EXPECT_EQ(Db.QueryInt("PRAGMA user_version"), 1);
    }

    StoreLog Log;
    {
        // Opening the store for writing is what brings the file up to the current version.
        TRecordStore Store(Path, Log.Sink());
        // A minute after noon, so the run falls into the same hour as the row inserted by hand and
        // has to be added to it.
        RActionRun Run{"openbox", Day + 1min, Day + 2min, 1, 0, 0, {}, {}};
        Run.Add(items::kBoxesOpened, 5);
        Store.RecordRun(Run);
        Store.RecordEvent("", TPlayEvent::SessionLost, "new", Day + 3min);
        ASSERT_TRUE(Store.Flush(30s));
        EXPECT_TRUE(Store.Recording());
    }
    // The step to the new version succeeds without a word to the player.
    EXPECT_TRUE(Log.Lines().empty());

    TSqliteDb Db(Path, TSqliteDb::TMode::ReadOnly);
    EXPECT_EQ(Db.QueryInt("PRAGMA user_version"), kRecordSchemaVersion);
    // Both indexes are looked up by name, so the count is 2 only if the step made each of them.
    EXPECT_EQ(Db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN "
                          "('inventory_uid_full', 'events_uid_time')"),
              2);
    TRecordReader Reader(Path);
    const RDayTotals Totals = Reader.DailyTotals("", 1, Day)[0];
    // 2 from the old row and 5 from the new run. The runs below add up in the same way, 3 and 1.
    EXPECT_EQ(Totals.Items.at("boxes_opened"), 7);
    EXPECT_EQ(Totals.Runs.at("openbox").nRuns, 4);
    EXPECT_EQ(Totals.Runs.at("openbox").nRefusals, 1);
    const auto Events = Reader.Events("", Day - 1h, Day + 1h);
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0].szText, "old");
    EXPECT_EQ(Events[1].szEvent, "session_lost");
    const auto Series = Reader.InventorySeries("", Day - 1h, Day + 1h);
    ASSERT_EQ(Series.size(), 1u);
    // The old full point is still readable after the step, with its counts unchanged.
    EXPECT_EQ(Series[0].Counts, Counts(5));
}

// A second-version file, from before records named their character: one program played character 7, then
// character 8 after a new capture; its inventory was one series of changes across both.
TEST(RecordFileMigration, RecordsOfAnEarlierVersionGoToTheCharacterCapturedBeforeThem) {
    TempDir Dir;
    const auto Path = Dir.path() / "history.db";
    const auto Day = LocalTime(2024, 3, 10, 12);
    // The first two belong to character 7 and the last two to 8. The jump from 6 to 40 makes a
    // point given to the wrong one easy to see.
    const std::vector<TInventoryCounts> Stored = {Counts(5), Counts(6), Counts(40), Counts(41)};
    {
        TSqliteDb Db(Path, TSqliteDb::TMode::ReadWriteCreate);
        Db.Exec(kVersion1);
        // For this test the second version is the first one's tables with two indexes and a new
        // version number.
        Db.Exec(
            "CREATE INDEX inventory_full ON inventory(t) WHERE full = 1; CREATE INDEX events_time ON events(t); "
            "PRAGMA user_version = 2;");
        for (std::size_t n = 0; n < Stored.size(); ++n) {
            TSqliteStatement(Db, "INSERT INTO inventory VALUES (?1, ?2, ?3)")
                .Bind(1, ToUnixMs(Day + n * 10min))
                .Bind(2, n == 0 ? 1 : 0)
                .BindBlob(3, n == 0 ? EncodeInventoryFull(Stored[0]) : EncodeInventoryChange(Stored[n - 1], Stored[n]))
                .Run();
        }
        // The captures are at 11:00 and 12:15, and the points at 12:00, 12:10, 12:20 and 12:30. So
        // two points follow 7's capture and two follow 8's.
        for (const auto& [nMinute, szUid] : {std::pair{-60, "7"}, std::pair{15, "8"}}) {
            TSqliteStatement(Db, "INSERT INTO events(t, event, text) VALUES (?1, 'capture', ?2)")
                .Bind(1, ToUnixMs(Day + nMinute * 1min))
                .Bind(2, std::string("userid=") + szUid)
                .Run();
        }
        // Character 7's runs in the hour before noon, 8's in the one after.
        for (const auto& [Hour, nBoxes] : {std::pair{Day - 30min, 2}, std::pair{Day + 1h, 9}}) {
            // The runs at 11:30 and 13:00 lie outside the hour of the second capture at 12:15, so
            // neither row mixes the two characters.
            TSqliteStatement(Db, "INSERT INTO run_hours VALUES (?1, 'openbox', 1, 1, 0, 0, 100, ?2, ?2)")
                .Bind(1, LocalHourKey(Hour))
                .Bind(2, ToUnixMs(Hour))
                .Run();
            TSqliteStatement(Db, "INSERT INTO item_hours VALUES (?1, 'boxes_opened', ?2)")
                .Bind(1, LocalHourKey(Hour))
                .Bind(2, nBoxes)
                .Run();
        }
    }
    // Read as it is, everything belongs to no character and so shows for any.
    EXPECT_EQ(TRecordReader(Path).InventorySeries("7", Day - 1h, Day + 1h).size(), Stored.size());

    StoreLog Log;
    {
        TRecordStore Store(Path, Log.Sink());
        // A new point after the step has to continue 8's own series, not the old one shared by
        // both.
        Store.RecordInventory("8", Counts(42), Day + 50min);
        ASSERT_TRUE(Store.Flush(30s));
    }
    // The message is only evaluated when the check fails, so front is not called on an empty list.
    EXPECT_TRUE(Log.Lines().empty()) << Log.Lines().front();

    TRecordReader Reader(Path);
    const auto Series = [&](const char* szUid) {
        std::vector<TInventoryCounts> Out;
        for (const RInventoryPoint& Point : Reader.InventorySeries(szUid, Day - 1h, Day + 1h)) {
            Out.push_back(Point.Counts);
        }
        return Out;
    };
    // The end of 7's series is as important as its start: the points after 12:15 must be gone from
    // it.
    EXPECT_EQ(Series("7"), (std::vector<TInventoryCounts>{Counts(5), Counts(6)}));
    // 8's first point is stored whole: it was a change from 7's last.
    EXPECT_EQ(Series("8"), (std::vector<TInventoryCounts>{Counts(40), Counts(41), Counts(42)}));
    EXPECT_EQ(Reader.DailyTotals("7", 1, Day)[0].Items.at("boxes_opened"), 2);
    EXPECT_EQ(Reader.DailyTotals("8", 1, Day)[0].Items.at("boxes_opened"), 9);
    // Only 8's own capture is counted, although the range starts at the moment of 7's.
    EXPECT_EQ(Reader.Events("8", Day - 1h, Day + 1h).size(), 1u);
    EXPECT_EQ(Reader.LastCharacter(), "8");
    // With no character asked for, the last one captured is shown; a character that is named is
    // kept.
    EXPECT_EQ(Reader.CharacterToShow(""), "8");
    EXPECT_EQ(Reader.CharacterToShow("7"), "7");
}

TEST(RecordReader, AFileThatIsNoRecordFileIsRefused) {
    TempDir Dir;
    // The reader does not create a missing file, while the store does.
    EXPECT_THROW(TRecordReader(Dir.path() / "missing.db"), TRecordError);
    {
        TSqliteDb Db(Dir.path() / "empty.db", TSqliteDb::TMode::ReadWriteCreate);
        // This is a sound SQLite file without the record tables, so being able to open it is not
        // enough.
        Db.Exec("CREATE TABLE t(x)");
    }
    EXPECT_THROW(TRecordReader(Dir.path() / "empty.db"), TRecordError);
}

// Three local days of play written through the store, then read back as the window and the command line do.
class RecordQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StoreLog Log;
        TRecordStore Store(Path, Log.Sink());
        // Each run made here lasts two seconds and counts 2 commands and 1 transport failure; only
        // the action, start, refusals and items vary.
        auto Run = [&](const char* szAction, TRecordClock::time_point Start, std::int64_t nRefusals,
                       std::initializer_list<std::pair<std::string, std::int64_t>> Items) {
            RActionRun r{szAction, Start, Start + 2s, 2, nRefusals, 1, {}, {}};
            for (const auto& [szItem, n] : Items) {
                r.Add(szItem, n);
            }
            Store.RecordRun(r);
        };
        // This run and the next lie in the first and last minute of a local day, so grouping by
        // UTC days would split them in most time zones.
        Run("openbox", LocalTime(2024, 5, 1, 0, 0, 1), 0, {{"boxes_opened", 3}});
        Run("openbox", LocalTime(2024, 5, 1, 23, 59, 50), 1, {{"boxes_opened", 1}});
        Run("food", LocalTime(2024, 5, 1, 9), 0, {{FoodEatenItem("鱼"), 1}});
        Run("wakuang", LocalTime(2024, 5, 3, 8), 0, {{CellsDugItem("铁矿"), 2}, {CellsDugItem("金矿"), 1}});
        Run("wakuang", LocalTime(2024, 5, 3, 8, 30), 0, {{CellsDugItem("铁矿"), 4}});

        // The inventory changes every half minute for three hours, one count a time, with a repeat between.
        TInventoryCounts c = Counts(0);
        for (int n = 0; n < 360; ++n) {
            // One place changes at each step, going round the row. Step 0 adds nothing but is the
            // first point, so it is kept all the same.
            c[static_cast<std::size_t>(n) % kInventoryCounts] += n;
            const auto Time = LocalTime(2024, 5, 2, 10) + n * 30s;
            Store.RecordInventory("", c, Time);
            // The same counts a second later must not become a point of their own, and so they are
            // not put into Expected.
            Store.RecordInventory("", c, Time + 1s);
            Expected.push_back({Time, c});
        }
        // The store ends with SetUp, and the tests then open the file with a reader of their own.
        ASSERT_TRUE(Store.Flush(30s));
        ASSERT_TRUE(Log.Lines().empty());
    }

    TempDir Dir;
    // Must stay below Dir, since members are initialised in the order they are declared and this
    // one uses it.
    std::filesystem::path Path = Dir.path() / "history.db";
    std::vector<RInventoryPoint> Expected;
};

TEST_F(RecordQueryTest, DailyTotalsAddUpEachLocalDayIncludingDaysWithout) {
    TRecordReader Reader(Path);
    // Four days that end with the one asked for, oldest first: 30 April to 3 May.
    const auto Days = Reader.DailyTotals("", 4, LocalTime(2024, 5, 3, 20));
    ASSERT_EQ(Days.size(), 4u);
    EXPECT_EQ(Days[0].szDay, "2024-04-30");
    // A day without records still has its entry, with empty totals, so the list has no gaps.
    EXPECT_TRUE(Days[0].Items.empty());
    EXPECT_EQ(Days[1].szDay, "2024-05-01");
    EXPECT_EQ(Days[1].Items, (std::map<std::string, std::int64_t>{{"boxes_opened", 4}, {"food_eaten:鱼", 1}}));
    // Two runs of 2 commands, 1 transport failure and 2 s each give 4, 2 and 4 s; the single
    // refusal is from the late one.
    EXPECT_EQ(Days[1].Runs.at("openbox"), (RRunTotals{2, 4, 1, 2, 4s}));
    // On 2 May only the inventory was recorded, and that adds nothing to the items.
    EXPECT_TRUE(Days[2].Items.empty());
    EXPECT_EQ(Days[3].szDay, "2024-05-03");
    // The two digging runs found 2 and 4 of the same ore, which makes 6.
    EXPECT_EQ(Days[3].Items, (std::map<std::string, std::int64_t>{{"cells_dug:金矿", 1}, {"cells_dug:铁矿", 6}}));
    EXPECT_EQ(Days[3].Runs.at("wakuang").nRuns, 2);

    // The first day of a shorter range is the day itself.
    const auto Today = Reader.DailyTotals("", 1, LocalTime(2024, 5, 1, 0, 0, 0));
    ASSERT_EQ(Today.size(), 1u);
    // Asked at midnight sharp, the day still includes the run at 23:59:50, 3 and 1 boxes. The time
    // only picks the day and does not cut it off.
    EXPECT_EQ(Today[0].Items.at("boxes_opened"), 4);
}

TEST_F(RecordQueryTest, InventorySeriesGivesThePointsOfTheRangeLedByTheOneInForce) {
    TRecordReader Reader(Path);
    struct RCase {
        const char* szName;
        std::size_t nFirst;  // index into Expected of the first point returned
        std::size_t nEnd;    // one past the last
        // Both ends are included: a range that starts and stops on point 200 returns just that
        // one. Five hours after the last change, point 359 is still returned, because its counts
        // still hold.
        TRecordClock::time_point From, To;
    } Cases[] = {
        {"everything", 0, 360, Expected.front().Time - 1h, Expected.back().Time + 1h},
        // From between two points: the earlier one leads, with its own time.
        {"later half, across full points", 100, 300, Expected[100].Time + 10s, Expected[299].Time},
        {"exactly on a point", 200, 201, Expected[200].Time, Expected[200].Time},
        {"after the last change", 359, 360, Expected.back().Time + 5h, Expected.back().Time + 6h},
    };
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const auto Series = Reader.InventorySeries("", Case.From, Case.To);
        // Stops here on a wrong length, since the loop below uses the series' own size to index
        // Expected.
        ASSERT_EQ(Series.size(), Case.nEnd - Case.nFirst);
        for (std::size_t i = 0; i < Series.size(); ++i) {
            // The leading point keeps the time it was recorded and is not moved up to the start of
            // the range.
            EXPECT_EQ(Series[i].Time, Expected[Case.nFirst + i].Time);
            EXPECT_EQ(Series[i].Counts, Expected[Case.nFirst + i].Counts);
        }
    }
    // Before the first point no counts are known, so there is nothing to lead with and the series
    // is empty.
    EXPECT_TRUE(Reader.InventorySeries("", Expected.front().Time - 2h, Expected.front().Time - 1h).empty());
}

}  // namespace
}  // namespace mossbell::test
