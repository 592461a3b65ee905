// What runs achieved, as the records and the daily summary see it: against a command service on loopback, with a
// real record file.

#include "engine/Achievements.h"
#include "records/RecordEvents.h"
#include "records/RecordFile.h"
#include "support/EngineFixture.h"
#include "support/SinkLines.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>

namespace mossbell::test {
namespace {

// Follows what a run achieved along two paths: through the engine's events into the record store
// and back out of its file, and through the engine's own daily count into the summary notice. The
// fixture subscribes to the engine once for the records and once for the notices. The store writes
// in batches, so it has to be flushed before a reader opens the file. Summary tests hand the
// engine the time of day themselves, built here as local time, while the records carry the real
// time. The last tests check the text and number helpers alone, without an engine.
TRecordClock::time_point LocalNoon(int nYear, int nMonth, int nDay, int nHour = 12) {
    std::tm Tm{};
    Tm.tm_year = nYear - 1900;
    Tm.tm_mon = nMonth - 1;
    Tm.tm_mday = nDay;
    Tm.tm_hour = nHour;
    Tm.tm_isdst = -1;
    return TRecordClock::from_time_t(std::mktime(&Tm));
}

// The userid is the same for all opponents, as these tests tell them apart by id.
std::string Opponent(int nId, bool bBeaten) {
    return fmt::format(
        R"({{"id":{},"sex":1,"figure":2,"username":"p","battlevalue":100,"lv":10,"iswin":{},"userid":9}})", nId,
        bBeaten ? 1 : 0);
}

// Members are destroyed in reverse order, so the subscriptions go first, then the notices and the
// store they feed, and the directory holding the file last. Keep that order when adding members.
class PlayRecordsTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        TRecordStore::ROptions Options;
        // A short delay between batches keeps the flushes in these tests quick.
        Options.BatchDelay = std::chrono::milliseconds(10);
        pStore = std::make_shared<TRecordStore>(Dir.path() / "history.db", StoreLines.Sink(), Options);
        // The store hears the engine's events, and nothing else feeds it.
        Recording = pEngine->Subscribe(RecordsListener(pStore));
        Listening = pEngine->Subscribe(NoticesOf([this](const RNotice& Notice) { Notices.push_back(Notice); }));
    }

    // Flushes first, since the reader sees the file and not what the store still holds in memory.
    // It asks for one day and takes the last entry, and it looks at character "123" alone, so
    // records made after a switch of session do not show here.
    RDayTotals Today() {
        EXPECT_TRUE(pStore->Flush(std::chrono::seconds(10)));
        return TRecordReader(Dir.path() / "history.db").DailyTotals("123", 1).back();
    }

    TempDir Dir;
    SinkLines StoreLines;
    std::shared_ptr<TRecordStore> pStore;
    std::vector<RNotice> Notices;
    TEventSubscription Recording;
    TEventSubscription Listening;
};

TEST_F(PlayRecordsTest, RunsCountCommandsFailuresAndWhatTheAcceptedRepliesAchieved) {
    // Three opponents, one beaten before: the other two challenged, one of them beaten now; the first box claimed.
    int nChallenges = 0;
    // One handler serves three different actions. The counter makes the first challenge a win and
    // the second a loss.
    Server.SetHandler([&nChallenges](const RRecordedRequest& Req) {
        switch (Req.Cmd()) {
            case 5007:
                return Reply(200, R"({"ret":0,"data":{"opened":3}})");
            case 6001:
                return Reply(
                    200, R"({"ret":0,"data":{"list":[)" + Opponent(1, true) + "," + Opponent(2, false) + "," +
                             Opponent(3, false) +
                             R"(],"time":0,"arenacount":0,"arenabox1isget":0,"arenabox2isget":0,"arenabox3isget":0}})");
            case 6007:
                return Reply(
                    200, ++nChallenges == 1 ? R"({"ret":0,"data":{"iswin":1}})" : R"({"ret":0,"data":{"iswin":0}})");
            case 6006:
                return Reply(200, R"({"ret":0})");
            case 1007:
                return Reply(200, R"({"ret":0,"data":{"list":[{"id":7,"itemid":5,"isnew":0,"value":1},)"
                                  R"({"id":8,"itemid":6,"isnew":0,"value":1}],"packagelv":1}})");
            case 1009:
                // Entry 7 is used up. Entry 8 meets an HTTP error, which must count as a failure
                // of transport and not as a refusal.
                return Req.Field("id") == "7" ? Reply(200, R"({"ret":0})") : Reply(500, "");
            default:
                return Reply(200, R"({"ret":5})");
        }
    });

    pEngine->DoOpenBox();
    WaitIdle();
    pEngine->DoBattle();
    WaitIdle();
    pEngine->DoCleanBag(true);
    WaitIdle();

    const RDayTotals Day = Today();
    // The 3 boxes come from the number in the reply, although a single command was sent. One bag
    // entry is counted, because the second use failed.
    EXPECT_EQ(
        Day.Items,
        (std::map<std::string, std::int64_t>{
            {"boxes_opened", 3}, {"arena_won", 1}, {"arena_lost", 1}, {"arena_boxes", 1}, {"bag_entries_used", 1}}));
    // An ASSERT, because at() below throws when a run is missing.
    ASSERT_EQ(Day.Runs.size(), 3u);
    EXPECT_EQ(Day.Runs.at("openbox").nCommands, 1);
    // 6001, two 6007, the second 6001 and one 6006 (the one earlier win opens only the first box).
    EXPECT_EQ(Day.Runs.at("battle").nCommands, 5);
    // The list and two uses; the failed use counts as a command too.
    EXPECT_EQ(Day.Runs.at("cleanbag").nCommands, 3);
    EXPECT_EQ(Day.Runs.at("cleanbag").nTransportFailures, 1);
    EXPECT_EQ(Day.Runs.at("cleanbag").nRefusals, 0);
    // The engine's own tally has to agree with what went through the events into the file.
    EXPECT_EQ(pEngine->Achieved(), Day.Items);
}

// The refused box run is recorded as a run with one command and one refusal but no items. The
// cleaning without a session sends nothing and must leave no run behind.
TEST_F(PlayRecordsTest, RefusedCommandsAchieveNothingAndARunThatSentNothingIsNoRun) {
    Server.SetCommandReplies({{5007, R"({"ret":1})"}});
    pEngine->DoOpenBox();
    WaitIdle();
    pEngine->UnSetUserInfo();
    pEngine->DoCleanBagInThread();  // tests the session itself, and sends nothing without one

    const RDayTotals Day = Today();
    EXPECT_TRUE(Day.Items.empty());
    ASSERT_EQ(Day.Runs.size(), 1u);
    // The last field is copied from the result itself, so its value is not tested, just the four
    // counts before it.
    EXPECT_EQ(Day.Runs.at("openbox"), (RRunTotals{1, 1, 1, 0, Day.Runs.at("openbox").Busy}));
}

TEST_F(PlayRecordsTest, InventoryCapturesAndNoticesBecomeRecords) {
    Server.SetCommandReplies({{1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]}})"}});
    pEngine->DoRefreshKuangWuList();
    WaitIdle();
    // From here on the session belongs to character 456. The inventory point was made before that
    // and stays with 123, while the capture is filed under 456.
    ASSERT_TRUE(pEngine->SetCapturedSession({"456", "fresh", Server.Url("/service/main.ashx"), "http://r/"}));
    // The same session again is no new capture.
    ASSERT_TRUE(pEngine->SetCapturedSession({"456", "fresh", Server.Url("/service/main.ashx"), "http://r/"}));
    ASSERT_TRUE(pStore->Flush(std::chrono::seconds(10)));

    TRecordReader Reader(Dir.path() / "history.db");
    const auto Now = TRecordClock::now();
    // The records are stamped with the real time, so an hour on either side is sure to contain
    // them.
    const auto Points = Reader.InventorySeries("123", Now - std::chrono::hours(1), Now + std::chrono::hours(1));
    ASSERT_EQ(Points.size(), 1u);
    EXPECT_EQ(Points[0].Counts[0], 1);
    // The first and last of the 18 numbers show that the whole row was stored in its order.
    EXPECT_EQ(Points[0].Counts[17], 18);
    const auto Events = Reader.Events("456", Now - std::chrono::hours(1), Now + std::chrono::hours(1));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].szEvent, "capture");
    EXPECT_EQ(Events[0].szText, "userid=456");
}

// The summary is due when a call finds a later date than the one being counted; the first call
// merely sets that date.
TEST_F(PlayRecordsTest, DailySummaryComesOnceTheDayHasEndedWithThatDaysTotals) {
    Server.SetCommandReplies({{5007, R"({"ret":0})"}});
    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 13, 23));  // the day starts
    pEngine->DoOpenBox();
    WaitIdle();
    pEngine->DoOpenBox();
    WaitIdle();
    // Still the same date, so two finished runs alone cause no notice.
    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 13, 23));
    EXPECT_TRUE(Notices.empty());

    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 14, 0));
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_EQ(Notices[0].Event, TNotice::DailySummary);
    EXPECT_EQ(NoticeName(Notices[0].Event), "daily_summary");
    // The replies carry no number of opened boxes, so each accepted command counts as one: two
    // runs, two boxes.
    EXPECT_EQ(Notices[0].szText, "角色 用户123：2026-12-13：运行 2 次，开箱 2。");

    // The next day starts from nothing, and is told only when it too has ended.
    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 14, 1));
    EXPECT_EQ(Notices.size(), 1u);
    // A day without runs is told as well, with a count of 0 and no items.
    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 15, 0));
    ASSERT_EQ(Notices.size(), 2u);
    EXPECT_EQ(Notices[1].szText, "角色 用户123：2026-12-14：运行 0 次。");
}

// Runs and points name the session's character; the summary tells the current character's day alone.
TEST_F(PlayRecordsTest, RecordsAndTheDailySummaryKeepToTheSessionsCharacter) {
    Server.SetCommandReplies(
        {{5007, R"({"ret":0})"}, {1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]}})"}});
    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 13, 23));
    pEngine->DoOpenBox();
    WaitIdle();
    pEngine->DoOpenBox();
    WaitIdle();
    // Changes the character in the middle of a day whose count already holds two boxes for 123.
    ASSERT_TRUE(pEngine->SetCapturedSession({"456", "fresh", Server.Url("/service/main.ashx"), "http://r/"}));
    pEngine->DoOpenBox();
    WaitIdle();
    pEngine->DoRefreshKuangWuList();
    WaitIdle();
    ASSERT_TRUE(pStore->Flush(std::chrono::seconds(10)));

    TRecordReader Reader(Dir.path() / "history.db");
    EXPECT_EQ(Reader.DailyTotals("123", 1).back().Items.at("boxes_opened"), 2);
    EXPECT_EQ(Reader.DailyTotals("456", 1).back().Items.at("boxes_opened"), 1);
    // The inventory refresh is a run of its own, stored under the name "refresh".
    EXPECT_EQ(Reader.DailyTotals("456", 1).back().Runs.at("refresh").nRuns, 1);
    const auto Now = TRecordClock::now();
    EXPECT_EQ(Reader.InventorySeries("456", Now - std::chrono::hours(1), Now + std::chrono::hours(1)).size(), 1u);
    EXPECT_TRUE(Reader.InventorySeries("123", Now - std::chrono::hours(1), Now + std::chrono::hours(1)).empty());

    // Drops earlier notices, so that the single one counted below can be nothing but the summary.
    Notices.clear();
    pEngine->DailySummaryIfDue(LocalNoon(2026, 12, 14, 0));
    ASSERT_EQ(Notices.size(), 1u);
    // The two runs are the box opening and the refresh made as 456. The two boxes opened as 123
    // are left out, although they fell on the same day.
    EXPECT_EQ(Notices[0].szText, "角色 用户456：2026-12-13：运行 2 次，开箱 1。");
}

TEST(AchievementsTest, SummaryTextAndDugCells) {
    // Items appear in a fixed order, boxes, gifts, then dug cells, whatever order they are given
    // in, and an item with count 0 is left out. The day is a single number, year * 10000 + month *
    // 100 + day.
    EXPECT_EQ(DailySummaryText(20261213, 40,
                               {{"cells_dug:铜", 4}, {"gifts_accepted", 3}, {"boxes_opened", 12}, {"arena_lost", 0}}),
              "2026-12-13：运行 40 次，开箱 12，收礼 3，挖矿（铜） 4。");
    EXPECT_EQ(DugCellItem(6), "cells_dug:铜");
    EXPECT_EQ(DugCellItem(27), "cells_dug:黄宝石x2");
    // A type without a name is shown by its number, so unknown cells still get distinct item
    // names.
    EXPECT_EQ(DugCellItem(200), "cells_dug:200");
}

// Digits in quotes are accepted like a number. A missing field, missing data, text that is not
// JSON and a value too large for the integer all give nullopt and not 0, so a caller can tell "no
// number" from "none".
TEST(AchievementsTest, ReplyDataIntReadsOnlyWhatIsThere) {
    EXPECT_EQ(ReplyDataInt(R"({"ret":0,"data":{"opened":4}})", "opened"), 4);
    EXPECT_EQ(ReplyDataInt(R"({"ret":0,"data":{"opened":"4"}})", "opened"), 4);
    EXPECT_EQ(ReplyDataInt(R"({"ret":0,"data":{}})", "opened"), std::nullopt);
    EXPECT_EQ(ReplyDataInt(R"({"ret":0})", "opened"), std::nullopt);
    EXPECT_EQ(ReplyDataInt("not json", "opened"), std::nullopt);
    EXPECT_EQ(ReplyDataInt(R"({"ret":0,"data":{"opened":1e300}})", "opened"), std::nullopt);
}

}  // namespace
}  // namespace mossbell::test
