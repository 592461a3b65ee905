// The auto-play rules both hosts share, on manual clocks: the tick of play (slots, the inventory every 30
// ticks, the probe, the daily summary), the switches at start, the pause, run-now and the status server's
// commands. The engine is real, against a loopback server; the scheduler's starts are recorded by tick.

#include "autoplay/AutoPlay.h"

#include "engine/GameCommands.h"
#include "records/RecordTestSupport.h"
#include "rules/PlayRules.h"
#include "settings/untIniOptions.h"
#include "support/EngineFixture.h"
#include "support/ManualTickClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace mossbell::test {
namespace {

// Drives a TAutoPlay tick by tick and compares what it started, told, logged and reported with
// exact tick numbers. The fixture builds the auto-play on the real engine and either puts a
// recorder in place of the scheduler's actions or lets the commands reach the loopback server.
// Three notions of time move apart: the fixture's tick number labels the recorded starts, Clock
// decides when the engine's probe is due, and Now is the local time that windows and days are
// judged by. A test sets its options first, then calls Make, Begin and the ticks, because the
// rules are read at the start and again only on ReadRules. The second fixture ties the tick number
// to Now, so that a start at tick 60 is also a time of day.
struct RStart {
    std::string szAction;
    int nTick;
    // The equality lets whole vectors of starts be compared and single ones be counted with
    // std::count.
    bool operator==(const RStart&) const = default;
    // GoogleTest finds PrintTo by argument-dependent lookup, so a failed comparison reads
    // "battle@100" instead of raw bytes.
    friend void PrintTo(const RStart& Start, std::ostream* pOut) { *pOut << Start.szAction << "@" << Start.nTick; }
};

// Holds what the auto-play refers to: the options, the time of day and the list of recorded
// starts. The lambdas given to it capture this fixture, so pPlay must be gone before the fixture's
// members are.
class AutoPlayTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // With the manual clock the engine's waiting times pass only when a test calls Advance;
        // ticking the auto-play does not move them.
        pEngine->SetTickClock(Clock);
        Listening = pEngine->Subscribe(NoticesOf([this](const RNotice& Notice) { Notices.push_back(Notice); }));
    }

    void TearDown() override {
        // The auto-play was built on *pEngine, so it goes first, then the subscription whose
        // handler writes to Notices, and only then does the base fixture take down its own part.
        pPlay.reset();
        Listening = {};
        EngineFixture::TearDown();
    }

    // The auto-play; bRecorded: the scheduler's starts are recorded instead of started.
    TAutoPlay& Make(bool bRecorded = true) {
        RAutoPlaySetup Setup;
        Setup.szProfile = "alt";
        // Reads the member at each call, so a test moves the auto-play to another hour or day just
        // by assigning Now.
        Setup.Now = [this] { return Now; };
        // Without the recorder Setup.Actions keeps its default, and a started action sends its
        // real command to the loopback server, where Sent can count it.
        if (bRecorded) {
            Setup.Actions = RSchedulerActions{
                .Start =
                    [this](TAction Action) {
                        // The start is stamped with the fixture's own tick number, not with a
                        // slot's count. A start made between ticks, such as a run-now, carries the
                        // number of the last tick.
                        Started.push_back({std::string(ActionName(Action)), nTick});
                    },
                .Paused = [this] { return pEngine->NetworkDown(); },
            };
        }
        pPlay = std::make_unique<TAutoPlay>(*pEngine, Options, std::move(Setup));
        return *pPlay;
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // Counted up before the tick, so a start made during the n-th tick is recorded as n
            // and a slot with a period of 30 first shows up at 30, not 29.
            ++nTick;
            pPlay->Tick();
        }
    }

    std::vector<int> SwitchedOn() const {
        std::vector<int> On;
        // Slots are numbered from 1 to kSlotCount inclusive, while the list in Status() starts at
        // index 0.
        for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
            if (pPlay->Scheduler().Switch(nSlot)) {
                On.push_back(nSlot);
            }
        }
        return On;
    }

    // Counts over all the requests the server has recorded so far. A test that sends in several
    // stages therefore compares with a number taken earlier.
    std::size_t Sent(int nCmd) const {
        const std::vector<int> Commands = Server.Commands();
        return static_cast<std::size_t>(std::count(Commands.begin(), Commands.end(), nCmd));
    }

    // Three commands the service does not answer: the engine declares it down.
    void ServiceDown() {
        // The handler stays in place after this returns, so the service keeps answering 503 until
        // a test sets other replies.
        Server.SetHandler([](const RRecordedRequest&) { return Reply(503, "down"); });
        for (int i = 0; i < 3; ++i) {
            pEngine->DoOpenBox();
            // Each command must have failed before the next one is sent, so that the engine sees
            // three separate failures.
            WaitIdle();
        }
        ASSERT_TRUE(pEngine->NetworkDown());
    }

    TIniOptions Options;
    std::shared_ptr<ManualTickClock> Clock = std::make_shared<ManualTickClock>();
    // An hour before midnight, so that a test can cross into the next day by one assignment.
    TRecordClock::time_point Now = LocalTime(2026, 12, 13, 23);
    std::vector<RNotice> Notices;
    TEventSubscription Listening;
    std::vector<RStart> Started;
    int nTick = 0;
    std::unique_ptr<TAutoPlay> pPlay;
};

TEST_F(AutoPlayTest, TheSwitchesAtStartAreTheOptionsOrThoseGiven) {
    const struct {
        const char* szName;
        bool bOpenAll;
        // No value leaves the choice to the option, while an empty list is a choice of its own:
        // the last case has the option on and still expects no slot switched on.
        std::optional<std::vector<int>> Given;
        std::vector<int> On;
    } Cases[] = {
        {"option off", false, std::nullopt, {}},
        {"option on: all but mining", true, std::nullopt, {1, 2, 3, 4, 5}},
        {"given, mining among them", true, std::vector<int>{2, 6}, {2, 6}},
        {"given none", true, std::vector<int>{}, {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        Options.OpenAllTimerOnCreate(Case.bOpenAll);
        Started.clear();
        TAutoPlay& Play = Make();
        Play.Begin(Case.Given);
        EXPECT_EQ(SwitchedOn(), Case.On);
        for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
            EXPECT_EQ(Play.Scheduler().AutoTime(nSlot), 0);
        }
        EXPECT_TRUE(Started.empty()) << "switched on without a click: mining reads no map yet";
    }
}

TEST_F(AutoPlayTest, EachTickCountsEverySlotAndReadsTheInventoryEveryThirtyTicks) {
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1, 2, 3, 4, 5, 6});
    Ticks(180);

    // The ticks between runs of each slot, and the inventory's.
    const struct {
        const char* szAction;
        int nEvery;
    } Slots[] = {{"openbox", 30}, {"cleanbag", 180}, {"battle", 180}, {"gongfang", 145},
                 {"food", 120},   {"wakuang", 5},    {"refresh", 30}};
    for (const auto& Slot : Slots) {
        SCOPED_TRACE(Slot.szAction);
        std::vector<int> At;
        for (const RStart& Start : Started) {
            if (Start.szAction == Slot.szAction) {
                At.push_back(Start.nTick);
            }
        }
        std::vector<int> Expected;
        // The expected ticks are the multiples of the period up to 180: a period of 145 gives only
        // 145, one of 120 only 120, and one of 5 gives 36 starts. Mining's step is expected at 65
        // and 130 too, so the map read there comes in addition to the step.
        for (int n = Slot.nEvery; n <= 180; n += Slot.nEvery) {
            Expected.push_back(n);
        }
        EXPECT_EQ(At, Expected);
    }
    // Mining reads its map on every thirteenth firing: ticks 65, 130.
    EXPECT_EQ(std::count(Started.begin(), Started.end(), RStart{"initkuang", 65}), 1);
    // The thirteenth firing is 13 * 5 = 65 and the twenty-sixth is 130; the next would be tick
    // 195, beyond this run.
    EXPECT_EQ(std::count(Started.begin(), Started.end(), RStart{"initkuang", 130}), 1);
    // Within a tick the slots come in their order, the inventory last.
    EXPECT_EQ(Started.back(), (RStart{"refresh", 180}));
}

TEST_F(AutoPlayTest, PausedByTheUserOrTheServiceTheCountsHoldAndRunNowStillStarts) {
    std::vector<bool> Told;
    const struct {
        const char* szName;
        std::function<void(TAutoPlay&)> Pause;
        std::function<void(TAutoPlay&)> Resume;
    } Cases[] = {
        {"the status server's pause", [](TAutoPlay& p) { p.Pause(); }, [](TAutoPlay& p) { p.Resume(); }},
        {"a service that does not answer", [this](TAutoPlay&) { ServiceDown(); },
         [this](TAutoPlay&) {
             Server.SetCommandReplies({});
             Clock->Advance(15'000);
             pPlay->Tick();  // the probe that is due goes out and finds the service again
             WaitIdle();
             ASSERT_FALSE(pEngine->NetworkDown());
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        TAutoPlay& Play = Make();
        Play.OnRemotePause = [&](bool bPaused) { Told.push_back(bPaused); };
        Play.Begin(std::vector<int>{1});
        Ticks(20);
        Case.Pause(Play);
        // Long enough for three more runs if the count went on. Clock stands still meanwhile, so
        // in the second case no probe comes due and the service stays down.
        Ticks(100);
        EXPECT_EQ(Play.Scheduler().AutoTime(1), 20);
        EXPECT_TRUE(Started.empty());
        ASSERT_TRUE(Play.Run("openbox"));
        EXPECT_EQ(Started, (std::vector<RStart>{{"openbox", nTick}})) << "run-now still starts its action";

        Case.Resume(Play);
        // Taken after the resume. The probe's tick in the second case bypasses Ticks(), so it is
        // not in nTick; had it moved the slot's count, the run below would come at nFrom + 9.
        const int nFrom = nTick;
        Started.clear();
        Ticks(10);
        // The 20 ticks before the pause and the 10 after it make up the slot's 30. The run-now in
        // between did not set the count back.
        EXPECT_EQ(Started, (std::vector<RStart>{{"openbox", nFrom + 10}}));
        Started.clear();
        nTick = 0;
    }
    EXPECT_EQ(Told, (std::vector<bool>{true, false})) << "only the status server's pause is told";
}

TEST_F(AutoPlayTest, WhileTheSessionIsLostTheTickCountsNothing) {
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1});
    Ticks(10);
    // Both the user info and the box command are answered with ret 3; after three such rounds the
    // engine reports the session as lost.
    Server.SetCommandReplies({{cmd::kUserInfo, R"({"ret":3})"}, {cmd::kOpenBox, R"({"ret":3})"}});
    for (int i = 0; i < 3; ++i) {
        pEngine->DoOpenBox();
        WaitIdle();
    }
    ASSERT_TRUE(pEngine->SessionLost());
    for (int i = 0; i < 60; ++i) {
        // Called directly, so nTick stays at 10. Sixty ticks would be enough for two runs of the
        // slot and two inventory reads, and the false result is expected on each of them.
        EXPECT_FALSE(Play.Tick());
    }
    EXPECT_EQ(Play.Scheduler().AutoTime(1), 10);
    EXPECT_TRUE(Started.empty()) << "not even the inventory";
}

TEST_F(AutoPlayTest, TheProbeAndTheDailySummaryComeOnEitherClock) {
    // The command-line runner's one tick, and the window's second of its own.
    const struct {
        const char* szName;
        std::function<void(TAutoPlay&)> Second;
    } Clocks[] = {
        {"Tick", [](TAutoPlay& p) { p.Tick(); }},
        {"SecondTick", [](TAutoPlay& p) { p.SecondTick(); }},
    };
    for (const auto& Case : Clocks) {
        SCOPED_TRACE(Case.szName);
        Notices.clear();
        Now = LocalTime(2026, 12, 13, 23);
        // The real actions are used here, since the test watches the requests at the server and
        // the engine's notices rather than recorded starts.
        TAutoPlay& Play = Make(false);
        Play.Begin();  // the day starts
        ServiceDown();
        const std::size_t nProbes = Sent(cmd::kUserInfo);
        // One millisecond short of the 15 seconds after which the probe is due; the single
        // millisecond added below checks the exact boundary.
        Clock->Advance(14'999);
        Case.Second(Play);
        WaitIdle();
        EXPECT_EQ(Sent(cmd::kUserInfo), nProbes);
        Clock->Advance(1);
        Case.Second(Play);
        WaitIdle();
        EXPECT_EQ(Sent(cmd::kUserInfo), nProbes + 1) << "the probe that was due";
        Server.SetCommandReplies({});
        // The probe before this still met the 503 and left the service down. After another 30
        // seconds the next one is due and finds the normal replies.
        Clock->Advance(30'000);
        Case.Second(Play);
        WaitIdle();
        ASSERT_FALSE(pEngine->NetworkDown());

        // Drops the notices of the outage, so that the single one expected after midnight can only
        // be the summary.
        Notices.clear();
        Case.Second(Play);
        EXPECT_TRUE(Notices.empty());
        Now = LocalTime(2026, 12, 14, 0);
        Case.Second(Play);
        ASSERT_EQ(Notices.size(), 1u);
        EXPECT_EQ(Notices[0].Event, TNotice::DailySummary);
        // At midnight the summary names the day that has just ended, not the one that begins.
        EXPECT_NE(Notices[0].szText.find("2026-12-13："), std::string::npos) << Notices[0].szText;
        // A new engine day for the next case.
        Now = LocalTime(2026, 12, 20, 12);
        Case.Second(Play);
    }
}

TEST_F(AutoPlayTest, RunNowAndTheSwitchesAsClicksTellTheHost) {
    TAutoPlay& Play = Make();
    std::vector<int> RunNow;
    std::vector<int> Changed;
    Play.OnRunNow = [&](int nSlot) {
        RunNow.push_back(nSlot);
        // Called from inside the run-now: for slot 3 the list must still lack the battle start
        // that follows, which proves that the host is told first.
        EXPECT_TRUE(Started.empty() || Started.back().szAction != "battle") << "told before the action starts";
    };
    Play.OnSlotChanged = [&](int nSlot) { Changed.push_back(nSlot); };

    Play.Begin(std::vector<int>{3});
    // Battle runs every 180 ticks, so after 100 its count stands at 100 without a run; only
    // inventory reads were recorded.
    Ticks(100);
    Started.clear();  // the inventory's
    // The status server's switch is a click only where the switch is not so already: the count stays.
    Play.SetSwitch(3, true);
    EXPECT_EQ(Play.Scheduler().AutoTime(3), 100);
    Play.RunNowClicked(3);
    EXPECT_EQ(Started, (std::vector<RStart>{{"battle", 100}}));
    EXPECT_EQ(Play.Scheduler().AutoTime(3), 100) << "run-now leaves the count";
    Play.SetSwitch(3, false);
    EXPECT_FALSE(Play.Scheduler().Switch(3));
    // Switching off by a click sets the count back to 0, unlike MiningSwitchedOff further down,
    // which keeps it.
    EXPECT_EQ(Play.Scheduler().AutoTime(3), 0);

    // Mining switched on by a click reads the map at once; run-now reads it and takes a step.
    Started.clear();
    Play.SetSwitch(6, true);
    EXPECT_EQ(Started, (std::vector<RStart>{{"initkuang", 100}}));
    ASSERT_TRUE(Play.Run("wakuang"));
    // The first map read is the one from the switch above; the run-now adds the second read and
    // then the step, in that order.
    EXPECT_EQ(Started, (std::vector<RStart>{{"initkuang", 100}, {"initkuang", 100}, {"wakuang", 100}}));
    EXPECT_EQ(RunNow, (std::vector<int>{3, 6}));
    // A run switched mining off: no click, the count stays.
    Ticks(2);
    Play.MiningSwitchedOff();
    EXPECT_FALSE(Play.Scheduler().Switch(6));
    EXPECT_EQ(Play.Scheduler().AutoTime(6), 2);
    EXPECT_FALSE(Changed.empty());
    EXPECT_EQ(Changed.back(), 6);

    // A captured session reads the inventory at once.
    Started.clear();
    Play.SessionCaptured();
    EXPECT_EQ(Started, (std::vector<RStart>{{"refresh", nTick}}));
}

TEST_F(AutoPlayTest, TheStatusServersCommandsAndStatus) {
    TAutoPlay& Play = Make(false);
    std::vector<std::string> Messages;
    Play.OnRemoteMessage = [&](const RMessageBox& Message) { Messages.push_back(Message.szCaption); };
    Play.LogLines = [] { return std::vector<std::string>{"a", "b"}; };

    // The actions without a slot start as `run` starts them; a slot's through its run-now.
    EXPECT_FALSE(Play.Run("dance"));
    ASSERT_TRUE(Play.Run("refresh"));
    WaitIdle();
    EXPECT_EQ(Sent(cmd::kKuangWuList), 1u);
    ASSERT_TRUE(Play.Run("openbox"));
    WaitIdle();
    EXPECT_EQ(Sent(cmd::kOpenBox), 1u);
    // Gifts refused while pickaxe packs are kept: the message goes to the host, nothing is sent.
    Options.CleanBagNoKuang(true);
    ASSERT_TRUE(Play.Run("gifts"));
    // Run returns true because the name is known, even though the action is refused; the refusal
    // shows only in this message's caption.
    EXPECT_EQ(Messages, (std::vector<std::string>{"提示"}));
    EXPECT_EQ(Sent(cmd::kGiftList), 0u);

    TInventoryCounts Counts{};
    Counts[17] = 9;
    Play.InventoryRead(Counts);
    Play.Begin(std::vector<int>{1});
    Play.Tick();
    Play.Pause();
    const RRemoteStatus Status = Play.Status();
    EXPECT_EQ(Status.szProfile, "alt");
    EXPECT_EQ(Status.szUid, "123");
    EXPECT_EQ(Status.Session, TRemoteSession::Playing);
    EXPECT_TRUE(Status.bPaused);
    ASSERT_EQ(Status.Slots.size(), 6u);
    EXPECT_TRUE(Status.Slots[0].bOn);
    EXPECT_EQ(Status.Slots[0].nCount, 1);
    // The slot's period of 30 less the one tick counted. The pause does not change the figure; it
    // is reported by bPaused alone.
    EXPECT_EQ(Status.Slots[0].nNextSeconds, 29);
    EXPECT_EQ(Status.Inventory, Counts);
    EXPECT_EQ(Status.Log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Play.RecordsFile(), std::nullopt);
}

// ---- the rules of play, on the manual clock: each tick is a second of the local day

class AutoPlayRulesTest : public AutoPlayTest {
  protected:
    // n ticks, the time of day one second on at each.
    void Seconds(int n) {
        for (int i = 0; i < n; ++i) {
            ++nTick;
            // The time moves before the tick, so tick n sees the start time plus n seconds: from
            // 09:59:00, tick 60 sees 10:00:00. Clock is not moved, so the engine's own waiting
            // times do not pass here.
            Now += std::chrono::seconds(1);
            pPlay->Tick();
        }
    }

    std::vector<int> StartsOf(std::string_view szAction) const {
        std::vector<int> At;
        for (const RStart& Start : Started) {
            if (Start.szAction == szAction) {
                At.push_back(Start.nTick);
            }
        }
        return At;
    }

    // Counts lines, not occurrences, in the whole log of the test, so a count of 1 also proves
    // that a held slot does not repeat its line at each tick.
    std::size_t LinesWith(std::string_view szText) const {
        const std::vector<std::string>& Lines = LogLines();
        return static_cast<std::size_t>(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& szLine) {
            return szLine.find(szText) != std::string::npos;
        }));
    }
};

TEST_F(AutoPlayRulesTest, AFullCountWaitsForTheWindowAndRunsAtItsFirstSecond) {
    // The rule must be in the options before Begin reads them; a later change takes effect through
    // ReadRules.
    Options.Rule(RuleOption(1, TSlotRule::Window), "10:00-11:00");
    Now = LocalTime(2026, 12, 14, 9, 59, 0);
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1});

    const RSlotVerdict Before = Play.SlotState(1);
    EXPECT_EQ(Before.State, TSlotState::OutsideWindow);
    EXPECT_EQ(Before.szReason, "10:00 开始");
    EXPECT_EQ(Before.NextAt, LocalTime(2026, 12, 14, 10));

    Seconds(59);  // 09:59:59: the count has been full since 09:59:30
    EXPECT_TRUE(StartsOf("openbox").empty());
    EXPECT_EQ(Play.Scheduler().Bar(1), 30) << "a full count waits";
    Seconds(1);  // 10:00:00
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{60}));
    Seconds(30);
    // After the late run at 60 the count starts again from 0, so the next run comes a full 30
    // ticks later and the wait is not made up for.
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{60, 90}));
    EXPECT_EQ(Play.SlotState(1).State, TSlotState::Counting);
    // Tick 90 has just started a run, so the whole period lies ahead again.
    EXPECT_EQ(Play.SlotState(1).szReason, "30 秒");
    // The held count told the log once why it waited; a slot without rules never does.
    EXPECT_EQ(LinesWith("自动冒险开箱子: 10:00 开始"), 1u);
}

TEST_F(AutoPlayRulesTest, TheDailyCapIsOneLogLineAndTheGameDayBeginsAtDayStart) {
    Options.Rule(RuleOption(1, TSlotRule::DailyMax), "2");
    Options.Rule(TOption::DayStart, "04:00");
    Now = LocalTime(2026, 12, 14, 3, 50, 0);
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1});

    Seconds(150);  // room for five runs
    // The runs at 30 and 60 use up the cap of 2; the count fills again at 90 and is held from then
    // on.
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{30, 60}));
    EXPECT_EQ(Play.SlotState(1).State, TSlotState::DailyCap);
    EXPECT_EQ(Play.SlotState(1).szReason, "今日已满 2 次");
    EXPECT_EQ(Play.SlotState(1).NextAt, LocalTime(2026, 12, 14, 4));
    EXPECT_EQ(LinesWith("今日已满 2 次"), 1u);

    Seconds(450);  // 04:00:00: a new game day, and the count full since long
    // 150 + 450 seconds from 03:50:00 is 04:00:00, so tick 600 is the first of the new game day
    // and the held count runs at once.
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{30, 60, 600}));
    Seconds(300);
    // The new day's cap is used up by 600 and 630, and the rest of the 300 seconds brings no more.
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{30, 60, 600, 630}));
    EXPECT_EQ(LinesWith("今日已满 2 次"), 2u) << "one line for each game day";
}

TEST_F(AutoPlayRulesTest, AStopConditionHoldsTheSlotUntilTheInventoryIsReadAndUnmet) {
    Options.Rule(RuleOption(1, TSlotRule::StopWhen), "铜>=500");
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1});
    Seconds(40);
    EXPECT_TRUE(StartsOf("openbox").empty()) << "the inventory is not read yet";
    EXPECT_EQ(Play.SlotState(1).State, TSlotState::StopCondition);
    EXPECT_EQ(Play.SlotState(1).szReason, "等待读取矿物数量");
    // No time can be given for the next run, because it depends on the inventory and not on the
    // clock.
    EXPECT_FALSE(Play.SlotState(1).NextAt);

    TInventoryCounts Counts{};
    Counts[0] = 600;
    Play.InventoryRead(Counts);
    Seconds(40);
    EXPECT_TRUE(StartsOf("openbox").empty());
    EXPECT_EQ(Play.SlotState(1).szReason, "铜 ≥ 500");
    EXPECT_EQ(LinesWith("自动冒险开箱子: 铜 ≥ 500"), 1u);

    Counts[0] = 499;
    Play.InventoryRead(Counts);
    Seconds(1);
    // The count has been full since tick 30, and tick 81 is the first one after 499 was read,
    // below the limit of 500. The slot therefore runs at once instead of counting another 30.
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{81}));
    EXPECT_TRUE(Play.Scheduler().AutoTime(1) == 0);
}

TEST_F(AutoPlayRulesTest, TheHostsStatesComeBeforeTheRules) {
    Options.Rule(RuleOption(1, TSlotRule::Window), "10:00-11:00");
    // An hour before the window opens, so slot 1 has a rule that holds it throughout. Off, paused
    // and waiting for login must each be reported in place of that rule.
    Now = LocalTime(2026, 12, 14, 9);
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1});
    EXPECT_EQ(Play.SlotState(2).State, TSlotState::Off);
    EXPECT_EQ(Play.SlotState(2).szReason, "未开启");
    Play.Pause();
    EXPECT_EQ(Play.SlotState(1).State, TSlotState::Paused);
    Play.Resume();
    EXPECT_EQ(Play.SlotState(1).State, TSlotState::OutsideWindow);
    pEngine->UnSetUserInfo();
    EXPECT_EQ(Play.SlotState(1).State, TSlotState::WaitingLogin);
    EXPECT_EQ(Play.SlotState(1).szReason, "等待登录");
}

TEST_F(AutoPlayRulesTest, AValueThatCannotBeReadIsOneLogLineAndItsRuleIsOff) {
    Options.Rule(RuleOption(1, TSlotRule::Window), "25:00-26:00");
    TAutoPlay& Play = Make();
    Play.Begin(std::vector<int>{1});
    Play.ReadRules();  // as after the settings page saved
    // Begin and ReadRules both meet the same bad value, yet it is logged once.
    EXPECT_EQ(LinesWith("OpenBoxWindow=25:00-26:00"), 1u);
    Seconds(30);
    // The slot runs at its plain period, as if it had no window at all.
    EXPECT_EQ(StartsOf("openbox"), (std::vector<int>{30}));
}

TEST_F(AutoPlayRulesTest, TheCommandsCapIsTheEnginesAtStartAndAfterASave) {
    Options.Rule(TOption::MaxCommandsPerMinute, "30");
    TAutoPlay& Play = Make();
    Play.Begin();
    EXPECT_EQ(pEngine->MaxCommandsPerMinute(), 30);
    Options.Rule(TOption::MaxCommandsPerMinute, "0");
    Play.ReadRules();
    EXPECT_EQ(pEngine->MaxCommandsPerMinute(), 0);
    Options.Rule(TOption::MaxCommandsPerMinute, "x");
    Play.ReadRules();
    EXPECT_EQ(pEngine->MaxCommandsPerMinute(), 0) << "a value that cannot be read is no cap";
}

TEST_F(AutoPlayRulesTest, TheDailySummaryCountsTheGameDay) {
    Options.Rule(TOption::DayStart, "04:00");
    Now = LocalTime(2026, 12, 13, 23);
    TAutoPlay& Play = Make();
    Play.Begin();
    Now = LocalTime(2026, 12, 14, 0, 30);
    // Midnight has passed but the day start at 04:00 has not, so this second must stay silent.
    Play.SecondTick();
    EXPECT_TRUE(Notices.empty()) << "the game day of the 13th goes on until 04:00";
    Now = LocalTime(2026, 12, 14, 4);
    Play.SecondTick();
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_NE(Notices[0].szText.find("2026-12-13："), std::string::npos) << Notices[0].szText;
}

}  // namespace
}  // namespace mossbell::test
