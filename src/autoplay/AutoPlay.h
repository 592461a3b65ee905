#pragma once

#include "engine/Actions.h"
#include "records/Records.h"
#include "remote/RemoteHost.h"
#include "scheduler/ActionScheduler.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mossbell {

class TGameAction;
class TIniOptions;

struct RAutoPlaySetup {
    std::string szProfile;  // the profile the status names; "" for the default profile
    // The records file of play, from which the status server adds up today; unset while records are off.
    std::optional<std::filesystem::path> RecordsFile;
    // How long the host's slot tick is: the status counts the seconds to each slot's next firing by it.
    std::chrono::milliseconds Tick{1000};
    // The time of day, which tells when a day has ended for its summary.
    std::function<TRecordClock::time_point()> Now = [] { return TRecordClock::now(); };
    // What the scheduler starts; unset: the engine's actions by the table of actions.
    std::optional<RSchedulerActions> Actions;
};

// The automatic play that the window and the command-line runner share: the scheduler and its switches at
// start-up, the duties of every second (the health probe, the daily summary) and the inventory every 30
// ticks, the user's pause, and the status server's host (its status record and its commands, each doing what
// the matching click does). The host gives it a clock and shows what it tells; it decides nothing itself.
//
// The engine and the options must outlive it. User-interface thread only, as the scheduler.
class TAutoPlay final : public TRemoteHost {
  public:
    // The inventory is read every this many ticks of Tick().
    static constexpr int kTicksPerInventory = 30;

    TAutoPlay(TGameAction& Engine, const TIniOptions& Options, RAutoPlaySetup Setup = {});

    // What the host shows; each is told on the user-interface thread, and an unset one is not told.
    // A slot's switch or bar changed.
    std::function<void(int nSlot)> OnSlotChanged;
    // A slot's run-now was asked (by a click or the status server), before its action starts.
    std::function<void(int nSlot)> OnRunNow;
    // The status server paused (true) or resumed (false) the scheduler.
    std::function<void(bool bPaused)> OnRemotePause;
    // An action the status server started answered with a message for the player (the batch gifts while
    // pickaxe packs are kept). The server's worker waits for the hand-off that tells it.
    std::function<void(const RMessageBox& Message)> OnRemoteMessage;
    // The log's last lines, oldest first, for the status.
    std::function<std::vector<std::string>()> LogLines;

    // The rules of play read afresh from the options (Begin reads them; the settings page after it saved), the
    // commands' cap of the engine with them.
    // Each line about a value that cannot be read goes to the log once.
    void ReadRules();

    // Play begins: the rules of play are read; the switches that the options' OpenAllTimerOnCreate turns on (every slot
    // but mining, which is off at every start), or the slots given instead, each switched on without a click; the day
    // starts for its summary.
    void Begin(const std::optional<std::vector<int>>& Switches = std::nullopt);

    // The clock of a host with one timer: a second of play. The daily summary when a day ended; while the
    // session is lost nothing else (the counts hold) and false; else the probe that is due, every slot's
    // tick and, every kTicksPerInventory ticks, the inventory.
    bool Tick();
    // The clock of a host with a timer each: a slot's tick; the inventory's; each second's probe and summary.
    void SlotTick(int nSlot);
    void InventoryTick();
    void SecondTick();

    // A click on a slot's switch; a switch changed without a click (the count stays); a slot's run-now.
    void SwitchClicked(int nSlot, bool bChecked);
    void SwitchWithoutClick(int nSlot, bool bOn);
    void RunNowClicked(int nSlot);
    // A game session was captured: the inventory at once, and the map of a switched-on mining.
    void SessionCaptured();
    // A run switched automatic mining off (a statue count, pickaxes running out).
    void MiningSwitchedOff();
    // The inventory a refresh read, as the status shows it.
    void InventoryRead(const TInventoryCounts& Counts);

    // The state of slot 1..6 at the moment, with its reason and next start: switched off, paused by the
    // player, waiting for login, the network down, or what the rules of play say.
    RSlotVerdict SlotState(int nSlot) const;

    const TActionScheduler& Scheduler() const { return F_scheduler; }

    // The status server's host.
    RRemoteStatus Status() override;
    std::optional<std::filesystem::path> RecordsFile() const override { return F_setup.RecordsFile; }
    // A click on the switch, when it is not so already.
    void SetSwitch(int nSlot, bool bOn) override;
    bool Run(const std::string& szAction) override;
    void Pause() override;
    void Resume() override;

  private:
    TGameAction& F_engine;
    const TIniOptions& F_options;
    const RAutoPlaySetup F_setup;
    TActionScheduler F_scheduler;
    TInventoryCounts F_inventory{};
    std::int64_t F_nTicks = 0;
    std::set<std::string> F_warned;  // the rules' warning lines already logged

    void DailySummaryIfDue();
};

}  // namespace mossbell
