// The status record: what the engine, the scheduler and the records say, and its JSON for the page.

#include "records/RecordStore.h"
#include "remote/RemoteStatus.h"
#include "scheduler/ActionScheduler.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <tuple>

namespace mossbell {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Puts the engine through the states a session can take, using the server and the engine that the
// fixture supplies.
class RemoteSessionTest : public test::EngineFixture {
  protected:
    // Waits until the engine is idle after each request, so n stands for n finished runs in a row
    // and the runs cannot overlap.
    void OpenBoxes(int n) {
        for (int i = 0; i < n; ++i) {
            pEngine->DoOpenBox();
            WaitIdle();
        }
    }
};

TEST_F(RemoteSessionTest, TheSessionAsTheEngineKnowsIt) {
    // The session already counts as Playing while the name is still empty. The name arrives with
    // the reply to command 1001 and does not decide the state.
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    EXPECT_EQ(RemoteSessionOf(*pEngine), TRemoteSession::Playing);
    EXPECT_EQ(pEngine->CharacterName(), "");
    pEngine->DoGetNowUserInfo();
    WaitIdle();
    EXPECT_EQ(pEngine->CharacterName(), "Hero");

    // Dropping the user info is enough to go from Playing back to Capturing; no request is made in
    // between.
    pEngine->UnSetUserInfo();
    EXPECT_EQ(RemoteSessionOf(*pEngine), TRemoteSession::Capturing);

    // New user info ends the capturing. From here on the handler hangs up on the requests, and
    // three runs without an answer are enough for NetworkDown.
    pEngine->SetUserInfo("123", "s3ss10n");
    test::RReply HangUp;
    HangUp.bHangUp = true;
    Server.SetHandler([HangUp](const test::RRecordedRequest&) { return HangUp; });
    OpenBoxes(3);
    EXPECT_EQ(RemoteSessionOf(*pEngine), TRemoteSession::NetworkDown);

    // The service answers again, refusing the session: lost wins over everything else until a new capture.
    Server.SetCommandReplies({{1001, R"({"ret":3})"}, {5007, R"({"ret":3})"}});
    // Four more runs now meet ret 3 in place of a hang-up. Both the engine's own flag and the
    // remote state must follow, so NetworkDown may not linger from the runs before.
    OpenBoxes(4);
    EXPECT_TRUE(pEngine->SessionLost());
    EXPECT_EQ(RemoteSessionOf(*pEngine), TRemoteSession::SessionLost);
}

TEST(RemoteStatusTest, SlotsCountDownInTicksOfTheSchedule) {
    // The schedule is moved by calling Tick by hand, so the test needs no real time and no
    // callbacks.
    TActionScheduler Scheduler(RSchedulerActions{});
    Scheduler.SwitchClicked(1, true);
    Scheduler.SwitchClicked(6, true);
    for (int i = 0; i < 30; ++i) {
        Scheduler.Tick(1);  // fires at 30, the bar stays full
    }
    // Slot 6 fires at 5 ticks; two of them leave three to go.
    for (int i = 0; i < 2; ++i) {
        Scheduler.Tick(6);
    }
    // The scheduler counts ticks, not time, so the length of a tick is passed in to turn the ticks
    // left into seconds.
    const std::vector<RRemoteSlot> Slots = RemoteSlotsOf(Scheduler, 1500ms);
    ASSERT_EQ(Slots.size(), 6u);
    EXPECT_EQ(Slots[0].nSlot, 1);
    EXPECT_TRUE(Slots[0].bOn);
    EXPECT_EQ(Slots[0].nCount, 30);
    EXPECT_EQ(Slots[0].nThreshold, 30);
    EXPECT_EQ(Slots[0].nNextSeconds, 45) << "a whole round again after firing: 30 ticks of 1.5 s";
    EXPECT_EQ(Slots[5].nCount, 2);
    EXPECT_EQ(Slots[5].nNextSeconds, 5) << "3 ticks of 1.5 s, rounded up";
    // Indexes 1 to 4 are slots 2 to 5, which were never switched on: they have no next time, but
    // still report their threshold.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(Slots[i].bOn);
        EXPECT_EQ(Slots[i].nNextSeconds, std::nullopt);
        EXPECT_EQ(Slots[i].nThreshold, TActionScheduler::Threshold(i + 1));
    }
}

TEST(RemoteStatusTest, TodayAddsUpTheRunsOfEveryAction) {
    // The first four numbers of a run total are runs, commands, refusals and commands without an
    // answer. The sums are 2+1 runs, 2+5 commands, 1+0 refusals and 0+3 unanswered.
    RDayTotals Day;
    Day.Runs["openbox"] = {2, 2, 1, 0, {}};
    Day.Runs["battle"] = {1, 5, 0, 3, {}};
    Day.Items = {{"boxes_opened", 1}, {"food_eaten:包子", 2}};
    const RRemoteToday Today = RemoteTodayOf(Day);
    EXPECT_EQ(Today.nRuns, 3);
    EXPECT_EQ(Today.nCommands, 7);
    EXPECT_EQ(Today.nRefusals, 1);
    EXPECT_EQ(Today.nNoAnswer, 3);
    // Stops the test here, since front() and back() of an empty list are undefined.
    ASSERT_FALSE(Today.Items.empty());
    EXPECT_EQ(Today.Items.front(), (std::pair<std::string, std::int64_t>{"boxes_opened", 1}));
    EXPECT_EQ(Today.Items.back(), (std::pair<std::string, std::int64_t>{"food_eaten:包子", 2}));

    test::TempDir Dir;
    // A missing database gives no value at all, which differs from a day with zero runs.
    EXPECT_EQ(ReadRemoteToday(Dir.path() / "missing.db", ""), std::nullopt);
}

// Today's totals are the session's character's; without a session, those of the one that recorded last.
TEST(RemoteStatusTest, TodayIsTheCharactersOwn) {
    test::TempDir Dir;
    const auto File = Dir.path() / "history.db";
    {
        // The store has a block of its own, so it is destroyed before ReadRemoteToday opens the
        // same file.
        TRecordStore Store(File, [](const std::string&) {});
        const auto Now = TRecordClock::now();
        // 8 plays last.
        for (const auto& [szUid, nBoxes, Start] : {std::tuple{"7", 5, Now - 1s}, std::tuple{"8", 2, Now}}) {
            RActionRun Run{"openbox", Start, Start, 1, 0, 0, {}, {}};
            Run.szUid = szUid;
            Run.Add(items::kBoxesOpened, nBoxes);
            Store.RecordRun(Run);
            // Each run is flushed before the next is recorded, so character 8 is last both by
            // start time and by order of writing.
            ASSERT_TRUE(Store.Flush(10s));
        }
    }
    // The empty uid must give the 2 boxes of character 8. Were the characters mixed, the answer
    // would be 2 runs and 7 boxes.
    for (const auto& [szUid, nBoxes] : {std::pair{"7", 5}, std::pair{"8", 2}, std::pair{"", 2}}) {
        const auto Today = ReadRemoteToday(File, szUid);
        ASSERT_TRUE(Today) << szUid;
        EXPECT_EQ(Today->nRuns, 1) << szUid;
        EXPECT_EQ(Today->Items.front(), (std::pair<std::string, std::int64_t>{"boxes_opened", nBoxes})) << szUid;
    }
}

TEST(RemoteStatusTest, TheJsonHasEveryMemberWithItsType) {
    RRemoteStatus Status;
    // The quotes here and the backslash in the log must be escaped in the JSON, or parsing it back
    // would fail or change the text.
    Status.szCharacter = "Hero \"一\"";
    Status.Session = TRemoteSession::SessionLost;
    Status.bPaused = true;
    const auto NextAt = std::chrono::system_clock::from_time_t(1'800'000'000);
    Status.Slots = {{1, true, 3, 30, 27, "counting", "27 秒", NextAt},
                    {6, false, 0, 5, std::nullopt, "off", "未开启", {}}};
    // 17 is the last index of the 18 kinds, so an array cut short would show.
    Status.Inventory[17] = 9;
    Status.Log = {"[SYSTEM]执行开箱子", "line \\ two"};

    // Parsed values are compared instead of text, so the order of members and the spacing do not
    // matter.
    json::object o = json::parse(RemoteStatusJson(Status)).as_object();
    EXPECT_EQ(o.at("profile"), "");
    EXPECT_EQ(o.at("character"), "Hero \"一\"");
    EXPECT_EQ(o.at("session"), "session_lost");
    EXPECT_EQ(o.at("paused"), true);
    // "next_at" is left out of the literal because its text depends on the time zone of the
    // machine; it is added below.
    json::object First = json::parse(R"({"slot":1,"on":true,"count":3,"threshold":30,"next":27,"state":"counting",
                                         "reason":"27 秒"})")
                             .as_object();
    First["next_at"] = LocalIsoTime(NextAt);
    EXPECT_EQ(o.at("slots").as_array()[0], First);
    EXPECT_TRUE(o.at("slots").as_array()[1].at("next").is_null());
    EXPECT_TRUE(o.at("slots").as_array()[1].at("next_at").is_null());
    EXPECT_EQ(o.at("slots").as_array()[1].at("state"), "off");
    ASSERT_EQ(o.at("inventory").as_array().size(), 18u);
    EXPECT_EQ(o.at("inventory").as_array()[17], 9);
    EXPECT_EQ(o.at("today"), json::object()) << "records off";
    EXPECT_EQ(o.at("log"), json::parse(R"(["[SYSTEM]执行开箱子","line \\ two"])"));
    // Guards against members the test does not know: a new one at the top level must be counted
    // here.
    EXPECT_EQ(o.size(), 9u);
    ASSERT_EQ(o.at("labels").at("inventory").as_array().size(), 18u);
    EXPECT_EQ(o.at("labels").at("inventory").as_array()[4], "黄金");
    // With no totals for today there is nothing to name, so the labels are empty as well.
    EXPECT_EQ(o.at("labels").at("today"), json::object());
    // The page names the slots and their run-now actions by the table of actions.
    const json::array& SlotLabels = o.at("labels").at("slots").as_array();
    ASSERT_EQ(SlotLabels.size(), 6u);
    EXPECT_EQ(SlotLabels[0], json::parse(R"({"slot":1,"action":"openbox","caption":"自动冒险开箱子"})"));
    EXPECT_EQ(SlotLabels[5], json::parse(R"({"slot":6,"action":"wakuang","caption":"自动挖矿"})"));

    // The four numbers differ, so two members written under each other's name would be noticed.
    Status.Today = RRemoteToday{1, 2, 3, 4, {{"boxes_opened", 5}}};
    o = json::parse(RemoteStatusJson(Status)).as_object();
    EXPECT_EQ(o.at("today"), json::parse(R"({"runs":1,"commands":2,"refusals":3,"no_answer":4,
                                             "items":{"boxes_opened":5}})"));
    EXPECT_EQ(o.at("labels").at("today"), json::parse(R"({"runs":"运行次数","commands":"指令数","refusals":"被拒",
                                                      "no_answer":"无应答","boxes_opened":"开箱"})"));

    // The names stand in the order of the enum's values 0 to 3; reordering TRemoteSession breaks
    // this loop.
    const char* Names[] = {"capturing", "playing", "session_lost", "network_down"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(RemoteSessionName(static_cast<TRemoteSession>(i)), Names[i]);
    }
}

// next_at: the local clock with its offset, which changes with the summer time.
TEST(RemoteStatusTest, NextAtIsLocalIsoTimeWithItsOffset) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string szZone = std::getenv("TZ") ? std::getenv("TZ") : "";
    // Tells an unset TZ from an empty one, so that the end of the test can restore either.
    const bool bHadZone = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // sys_days counts in UTC. Midnight UTC is 01:00 in Berlin, still winter time.
    EXPECT_EQ(LocalIsoTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 29) + std::chrono::hours(0)),
              "2026-03-29T01:00:00+01:00");
    // One hour later the local clock jumps from 02:00 to 03:00, so the hour and the offset change
    // together.
    EXPECT_EQ(LocalIsoTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 29) + std::chrono::hours(1)),
              "2026-03-29T03:00:00+02:00");
    ::setenv("TZ", "America/St_Johns", 1);
    ::tzset();
    // An offset that is negative and not a whole hour: 12:00 less 3:30 is 08:30, and the sign
    // appears once, before the hours.
    EXPECT_EQ(LocalIsoTime(std::chrono::sys_days(std::chrono::year{2026} / 1 / 10) + std::chrono::hours(12)),
              "2026-01-10T08:30:00-03:30");
    // TZ belongs to the whole process, so tests that run later would otherwise see the zone set
    // here.
    if (bHadZone) {
        ::setenv("TZ", szZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace mossbell
