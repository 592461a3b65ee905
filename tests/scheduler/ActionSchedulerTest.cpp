// The per-action countdowns, as plain state.

#include "scheduler/ActionScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace mossbell {
namespace {

// The slot that can start two actions in one firing: initkuang, which reads the map, and wakuang,
// which takes a step.
constexpr int kMining = TActionScheduler::kWaKuangSlot;

// Records which action started at which tick.
class ActionSchedulerTest : public ::testing::Test {
  protected:
    // Both callbacks capture this and work on the members below, so the scheduler belongs to this
    // one fixture object. Paused is a function and not a value: a test changes bPaused at will,
    // and the scheduler sees it when it next asks.
    ActionSchedulerTest()
        : Scheduler(RSchedulerActions{
              .Start =
                  [this](TAction Action) {
                      Started.push_back({std::string(ActionName(Action)), nTick});
                  },
              .Paused = [this] { return bPaused; },
          }) {}

    // n ticks of one slot's timer.
    void Tick(int nSlot, int n) {
        // nTick goes up before the scheduler is told, so an action started by the first tick is
        // recorded at tick 1 and a threshold of 30 at tick 30.
        for (int i = 0; i < n; ++i) {
            ++nTick;
            Scheduler.Tick(nSlot);
        }
    }

    struct RStart {
        std::string name;
        int tick;
        bool operator==(const RStart&) const = default;
    };
    std::vector<RStart> Started;
    int nTick = 0;
    bool bPaused = false;
    // Declared last, so that the members its callbacks use are built before it and destroyed after
    // it.
    TActionScheduler Scheduler;
};

TEST_F(ActionSchedulerTest, EachSlotFiresOnItsThresholdAndStartsAgain) {
    const struct {
        int slot;
        const char* action;
        int threshold;
    } slots[] = {{1, "openbox", 30}, {2, "cleanbag", 180}, {3, "battle", 180}, {4, "gongfang", 145}, {5, "food", 120}};
    // The slots share one scheduler but count separately, so only the record and the tick number
    // are reset between them. Mining is left out, as its firings follow a rule of their own.
    for (const auto& s : slots) {
        SCOPED_TRACE(s.action);
        Started.clear();
        nTick = 0;
        Scheduler.SwitchClicked(s.slot, true);
        Tick(s.slot, s.threshold - 1);
        EXPECT_TRUE(Started.empty()) << "fired early";
        EXPECT_EQ(Scheduler.Bar(s.slot), s.threshold - 1);
        Tick(s.slot, 1);
        EXPECT_EQ(Started, (std::vector<RStart>{{s.action, s.threshold}}));
        EXPECT_EQ(Scheduler.Bar(s.slot), s.threshold) << "the full bar stays until the next tick";
        // The count and the bar part at a firing: the count is back at 0 while the bar still shows
        // the full threshold. The next tick brings the bar to 1, so for slot 1 it goes 29, 30, 1.
        EXPECT_EQ(Scheduler.AutoTime(s.slot), 0);
        Tick(s.slot, 1);
        EXPECT_EQ(Scheduler.Bar(s.slot), 1);
        Tick(s.slot, s.threshold - 1);
        EXPECT_EQ(Started.size(), 2u);
        EXPECT_EQ(Started.back().tick, 2 * s.threshold);
        EXPECT_EQ(TActionScheduler::Threshold(s.slot), s.threshold);
    }
}

TEST(ActionTableTest, EveryActionHasOneNameAndEverySlotOneAction) {
    std::vector<std::string> Names;
    // The lookups must return the table's own row and not a copy, hence the comparison of
    // addresses. Slot 0 means that an action has no timer; such a row must have neither a caption
    // nor a threshold, and a row with a slot must have both.
    for (const RActionRow& Row : ActionRows()) {
        Names.emplace_back(Row.szName);
        EXPECT_EQ(FindAction(Row.szName), &Row);
        EXPECT_EQ(&ActionRow(Row.Action), &Row);
        EXPECT_FALSE(Row.szHelp.empty()) << Row.szName;
        EXPECT_NE(Row.Start, nullptr) << Row.szName;
        EXPECT_EQ(Row.szCaption.empty(), Row.nSlot == 0) << Row.szName;
        EXPECT_EQ(Row.nThreshold > 0, Row.nSlot != 0) << Row.szName;
    }
    // The command line's help lists them so.
    EXPECT_EQ(Names, (std::vector<std::string>{"userinfo", "refresh", "openbox", "cleanbag", "battle", "gongfang",
                                               "food", "gifts", "initkuang", "wakuang"}));
    EXPECT_EQ(FindAction("dance"), nullptr);
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        // Fatal, because the pointer is used on the next line.
        ASSERT_NE(SlotAction(nSlot), nullptr) << nSlot;
        EXPECT_EQ(SlotAction(nSlot)->nSlot, nSlot);
    }
    // Slots run from 1 to kSlotCount; the numbers just outside give null.
    EXPECT_EQ(SlotAction(0), nullptr);
    EXPECT_EQ(SlotAction(TActionScheduler::kSlotCount + 1), nullptr);
    EXPECT_EQ(SlotAction(TActionScheduler::kWaKuangSlot)->Action, TAction::WaKuang);
    EXPECT_EQ(SlotAction(1)->szCaption, "自动冒险开箱子");
    EXPECT_EQ(SlotAction(5)->szCaption, "自动进食[优先主食]");
    EXPECT_EQ(SlotAction(6)->szCaption, "自动挖矿");
}

TEST_F(ActionSchedulerTest, ASwitchedOffSlotDoesNotCount) {
    Tick(1, 100);
    EXPECT_TRUE(Started.empty());
    EXPECT_EQ(Scheduler.AutoTime(1), 0);
    EXPECT_EQ(Scheduler.Bar(1), 0);
}

TEST_F(ActionSchedulerTest, SwitchingOffAndOnAgainStartsTheCountAfresh) {
    Scheduler.SwitchClicked(2, true);
    // One tick short of the 180 of cleanbag. If the count outlived the switch, the first tick
    // after switching on again would fire.
    Tick(2, 179);
    Scheduler.SwitchClicked(2, false);
    EXPECT_EQ(Scheduler.Bar(2), 0);
    Tick(2, 50);
    EXPECT_EQ(Scheduler.AutoTime(2), 0);

    Scheduler.SwitchClicked(2, true);
    // The run is due a full 180 ticks after this click, whatever was counted before.
    const int nClickTick = nTick;
    Tick(2, 180);
    EXPECT_EQ(Started, (std::vector<RStart>{{"cleanbag", nClickTick + 180}}));
}

TEST_F(ActionSchedulerTest, RunNowStartsTheActionAndLeavesTheCount) {
    Scheduler.SwitchClicked(3, true);
    Tick(3, 100);
    Scheduler.RunNowClicked(3);
    EXPECT_EQ(Started, (std::vector<RStart>{{"battle", 100}}));
    EXPECT_EQ(Scheduler.AutoTime(3), 100);
    EXPECT_EQ(Scheduler.Bar(3), 100);
    // 100 ticks before the run-now and 80 after it make 180, so the run by hand has not put off
    // the timer's own.
    Tick(3, 80);
    EXPECT_EQ(Started.back(), (RStart{"battle", 180}));

    // Run-now works with the switch off as well.
    Scheduler.RunNowClicked(5);
    EXPECT_EQ(Started.back(), (RStart{"food", 180}));
    // A slot number past the last one throws instead of being ignored.
    EXPECT_THROW(Scheduler.RunNowClicked(7), std::out_of_range);
}

TEST_F(ActionSchedulerTest, WhilePausedTheTimersStartNothingAndTheCountsHold) {
    // A service that does not answer and the user's own pause hold the timers alike.
    const struct {
        // The first way in is the callback given to the scheduler, the second its own flag. Either
        // one alone must hold the timers.
        const char* szName;
        std::function<void(bool)> Pause;
    } Cases[] = {
        {"service down", [this](bool b) { bPaused = b; }},
        {"user's pause", [this](bool b) { Scheduler.SetPaused(b); }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        Started.clear();
        nTick = 0;
        Scheduler.SwitchClicked(1, true);
        Tick(1, 20);
        Case.Pause(true);
        // Ticks during a pause are dropped, not saved up. The count stays at 20, so after the
        // pause 10 more ticks reach 30 and the run comes at tick 130.
        Tick(1, 100);
        Scheduler.InventoryTick();
        EXPECT_TRUE(Started.empty());
        EXPECT_EQ(Scheduler.Bar(1), 20);
        Scheduler.RunNowClicked(1);
        EXPECT_EQ(Started, (std::vector<RStart>{{"openbox", 120}})) << "run-now still starts its action";

        Case.Pause(false);
        Tick(1, 10);
        EXPECT_EQ(Started.back(), (RStart{"openbox", 130}));
        Scheduler.InventoryTick();
        EXPECT_EQ(Started.back().name, "refresh");
    }
    EXPECT_FALSE(Scheduler.Paused());
    Scheduler.SetPaused(true);
    EXPECT_TRUE(Scheduler.Paused()) << "the user's pause reads back; the service's is the engine's to tell";
}

TEST_F(ActionSchedulerTest, MiningSwitchedOnByAClickOrRunNowReadsTheMapAtOnce) {
    // A click on: the map is read now, and its next re-reading is thirteen firings away.
    Scheduler.SetSwitch(kMining, true);
    // 63 ticks are twelve firings and 3 ticks over, one firing short of the next map. The click
    // must clear both numbers, or the map would be read again far too soon.
    Tick(kMining, 12 * 5 + 3);
    Scheduler.SwitchClicked(kMining, true);
    EXPECT_EQ(Started.back(), (RStart{"initkuang", nTick}));
    EXPECT_EQ(Scheduler.AutoTime(kMining), 0);
    EXPECT_EQ(Scheduler.nWaKuangTimes(), 0);
    Started.clear();
    Tick(kMining, 12 * 5);
    EXPECT_EQ(Started.size(), 12u) << "twelve steps, no map";
    Tick(kMining, 5);
    // The thirteenth firing starts the map first and then a step, so the map is the last entry but
    // one.
    EXPECT_EQ(Started.end()[-2], (RStart{"initkuang", nTick}));

    // A click off reads nothing.
    Started.clear();
    Scheduler.SwitchClicked(kMining, false);
    EXPECT_TRUE(Started.empty());
    EXPECT_FALSE(Scheduler.Switch(kMining));

    // Run-now, even with the switch off: the map, then a step; the count is left alone.
    Tick(kMining, 3);
    Scheduler.RunNowClicked(kMining);
    EXPECT_EQ(Started, (std::vector<RStart>{{"initkuang", nTick}, {"wakuang", nTick}}));
    // The switch is off, so the three ticks before counted nothing and the run-now added nothing.
    EXPECT_EQ(Scheduler.AutoTime(kMining), 0);
}

TEST_F(ActionSchedulerTest, ACapturedSessionFetchesTheInventoryAndTheMapOfASwitchedOnMining) {
    // With mining off there is no call for the map, so only the inventory is fetched.
    Scheduler.SessionCaptured();
    EXPECT_EQ(Started, (std::vector<RStart>{{"refresh", 0}}));

    Started.clear();
    Scheduler.SetSwitch(kMining, true);
    // Ten ticks are two firings. The new session must set that number back to 0, since the map is
    // read afresh.
    Tick(kMining, 10);
    ASSERT_EQ(Scheduler.nWaKuangTimes(), 2);
    Scheduler.SessionCaptured();
    EXPECT_EQ(Started.end()[-2], (RStart{"refresh", nTick}));
    EXPECT_EQ(Started.back(), (RStart{"initkuang", nTick}));
    EXPECT_EQ(Scheduler.nWaKuangTimes(), 0);
}

TEST_F(ActionSchedulerTest, MiningFiresEveryFifthTickAndReinitialisesOnEveryThirteenthFiring) {
    Scheduler.SetSwitch(kMining, true);
    Tick(kMining, 130);

    std::vector<RStart> expected;
    // The expected list is built by the same rule: a firing every 5 ticks, and at firings 13 and
    // 26, ticks 65 and 130, the map ahead of the step. The order matters, as the step comes after
    // the map it needs.
    for (int firing = 1; firing <= 26; ++firing) {
        if (firing % 13 == 0) {
            expected.push_back({"initkuang", firing * 5});
        }
        expected.push_back({"wakuang", firing * 5});
    }
    EXPECT_EQ(Started, expected);
    EXPECT_EQ(Scheduler.nWaKuangTimes(), 0);
    Tick(kMining, 5);
    EXPECT_EQ(Scheduler.nWaKuangTimes(), 1);

    // Switched off without a click (the statue check does that): the count stays where it is.
    Tick(kMining, 2);
    // SetSwitch changes the switch alone. SwitchClicked would also clear the count, which here has
    // to stay at 2.
    Scheduler.SetSwitch(kMining, false);
    EXPECT_EQ(Scheduler.AutoTime(kMining), 2);
    Tick(kMining, 10);
    EXPECT_EQ(Scheduler.AutoTime(kMining), 2);
}

TEST_F(ActionSchedulerTest, InventoryTimerAndSlotChangesAreReported) {
    std::vector<int> changed;
    Scheduler.OnSlotChanged = [&](int nSlot) { changed.push_back(nSlot); };
    Scheduler.SwitchClicked(1, true);
    Tick(1, 2);
    Scheduler.InventoryTick();
    // One report for the click and one for each of the two ticks. The inventory timer belongs to
    // no slot and reports none.
    EXPECT_EQ(changed, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Started, (std::vector<RStart>{{"refresh", 2}}));
}

// Each run's threshold is drawn once within the jitter; 0 keeps the row's count exactly.
TEST_F(ActionSchedulerTest, EachRunsThresholdIsDrawnWithinTheJitter) {
    const struct {
        int nJitter;
        int nLow;
        int nHigh;
    } Cases[] = {{0, 30, 30}, {20, 24, 36}, {50, 15, 45}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.nJitter);
        RPlayRules Rules;
        Rules.nJitter = Case.nJitter;
        Scheduler.SetRules(Rules);
        Scheduler.SwitchClicked(1, true);
        Started.clear();
        nTick = 0;
        std::vector<int> Gaps;
        int nBefore = 0;
        // The drawn threshold can be read before the run is due. It must be read again after each
        // run, because a new one is drawn for the next.
        int nThreshold = Scheduler.RunThreshold(1);
        for (int nRun = 0; nRun < 200; ++nRun) {
            Tick(1, nThreshold);
            ASSERT_EQ(Started.size(), static_cast<std::size_t>(nRun + 1)) << "one run when the drawn count is full";
            // The gap between two runs is the threshold that was really used. Jitter 20 on 30
            // ticks allows 6 either way, jitter 50 allows 15.
            Gaps.push_back(Started.back().tick - nBefore);
            nBefore = Started.back().tick;
            nThreshold = Scheduler.RunThreshold(1);
        }
        const auto [Min, Max] = std::minmax_element(Gaps.begin(), Gaps.end());
        EXPECT_GE(*Min, Case.nLow);
        EXPECT_LE(*Max, Case.nHigh);
        if (Case.nJitter > 0) {
            // Guards against one draw being reused for all 200 runs, which would stay within the
            // bounds unnoticed.
            EXPECT_LT(*Min, *Max) << "the draws differ";
        }
    }
}

}  // namespace
}  // namespace mossbell
