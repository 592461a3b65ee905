#pragma once

#include "engine/Actions.h"
#include "rules/PlayRules.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace mossbell {

// What the scheduler starts. Start returns at once (it starts a run or does nothing).
struct RSchedulerActions {
    // The slots' actions by the table of actions, mining's map (every 13th firing) and the inventory.
    std::function<void(TAction)> Start;
    // While it says true (the game service does not answer), the timers start nothing and their counts
    // hold; run-now buttons still start their actions.
    std::function<bool()> Paused;
};

// Per-action countdowns. Six slots count one-second ticks while their switch is on and start their action
// when the count reaches the slot's threshold. With rules of play (SetRules), a slot's count runs on while
// the rules hold it; a full count waits, and the action starts at the first tick the rules allow it. Each
// threshold is drawn afresh for every run within the rules' jitter. A slot without rules runs as it always did. The
// switches and bars are plain state here; the window mirrors them in its widgets (and tells the scheduler about
// clicks), the command-line runner only ticks. Used on the user-interface thread only.
class TActionScheduler {
  public:
    static constexpr int kSlotCount = 6;
    static constexpr int kOpenAllSlots = 5;  // the slots that OpenAllTimerOnCreate switches on: all but mining
    static constexpr int kWaKuangSlot = 6;   // automatic mining: off at every start, switched off by the engine

    explicit TActionScheduler(RSchedulerActions Actions);

    // Ticks at which each slot fires (its action's row in the table of actions); also each bar's maximum.
    static int Threshold(int nSlot);

    // The rules of play from now on. The runs counted today stay; a new jitter draws the next thresholds.
    void SetRules(const RPlayRules& Rules);
    const RPlayRules& Rules() const { return F_rules; }
    // The inventory a refresh read, which the stop conditions look at; until then they hold their slots.
    void InventoryRead(const TInventoryCounts& Counts) { F_inventory = Counts; }
    // The threshold of the slot's current run (its row's, or drawn within the jitter).
    int RunThreshold(int nSlot) const;
    // The slot's runs of the scheduler in the game day of the moment (run-now clicks are not counted).
    int RunsToday(int nSlot, TPlayClock::time_point Now) const;
    // What the rules say of the slot at the moment: may it run, why not, when next. The host's own states
    // (switched off, paused, waiting for login, network down) are not among them.
    RSlotVerdict Verdict(int nSlot, TPlayClock::time_point Now) const;
    // The time of day the rules of play read (their windows, days and game day); the system clock unless
    // a host or a test sets another.
    void SetClock(std::function<TPlayClock::time_point()> Now) { F_now = std::move(Now); }
    TPlayClock::time_point Now() const;

    // One tick of slot nSlot's timer.
    void Tick(int nSlot);
    // The 30-second inventory timer.
    void InventoryTick();
    // A click on a slot's switch (checking or unchecking it): the count starts again. Mining switched on
    // reads the mine map at once, with the ore settings of the moment, so that its first step can dig.
    void SwitchClicked(int nSlot, bool bChecked);
    // A run-now button: starts the action, leaves the count alone. Mining reads the map afresh and takes
    // a step (which digs by the map read before, if there is one).
    void RunNowClicked(int nSlot);
    // A switch changed without a click (start-up, the engine's statue check): the count stays.
    void SetSwitch(int nSlot, bool bOn);
    // A game session was captured: the inventory is fetched at once rather than up to 30 seconds later,
    // and mining, when switched on, reads the new session's map.
    void SessionCaptured();

    // The user's pause (the remote page's button): as while the service does not answer, the timers start
    // nothing and their counts hold; run-now buttons still start their actions.
    void SetPaused(bool bPaused) { F_bPaused = bPaused; }
    bool Paused() const { return F_bPaused; }

    bool Switch(int nSlot) const;
    int Bar(int nSlot) const;  // what the slot's bar shows
    // AutoTime[n] for n in 1..10, as the window keeps it.
    std::int32_t AutoTime(int nSlot) const;
    std::int32_t nWaKuangTimes() const { return F_nWaKuangTimes; }

    // Told after a slot's switch, bar or reason changed, so that a window can show it.
    std::function<void(int nSlot)> OnSlotChanged;
    // Told when the rules hold a slot whose count is full, once for each reason until it runs again: the
    // daily cap reached is so one line per action and game day. The line names the slot's action.
    std::function<void(const std::string& szLine)> OnHeld;

  private:
    bool IsPaused() const;
    void Start(TAction Action);
    void InitKuang();
    void Changed(int nSlot);
    void NextRun(int nSlot);

    RSchedulerActions F_actions;
    std::array<std::int32_t, 11> F_autoTime{};  // index 1..10 used as the window numbers them
    std::array<bool, kSlotCount + 1> F_switch{};
    std::array<int, kSlotCount + 1> F_bar{};
    std::int32_t F_nWaKuangTimes = 0;
    bool F_bPaused = false;

    std::function<TPlayClock::time_point()> F_now;
    RPlayRules F_rules;
    std::optional<TInventoryCounts> F_inventory;
    std::array<int, kSlotCount + 1> F_threshold{};  // 0: the row's own
    struct RDayRuns {
        std::int64_t nDay = 0;  // GameDayKey
        int nRuns = 0;
    };
    std::array<RDayRuns, kSlotCount + 1> F_dayRuns{};
    std::array<std::string, kSlotCount + 1> F_held;  // the reason last told by OnHeld; empty while it counts
    std::mt19937 F_random{std::random_device{}()};
};

// The mining slot is the one slot after those that the start-up option switches on.
static_assert(TActionScheduler::kWaKuangSlot == TActionScheduler::kOpenAllSlots + 1 &&
              TActionScheduler::kWaKuangSlot == TActionScheduler::kSlotCount);

}  // namespace mossbell
