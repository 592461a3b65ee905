/*
 * Drives the action scheduler for a host that supplies the ticks, clicks and remote requests.
 * Begin reads the rules and sets the starting switches; after that Tick does a whole round in one
 * call, while SlotTick, InventoryTick and SecondTick offer parts of it singly. SlotState lays the
 * engine's session and network state over the scheduler's own verdict, and Status reports that
 * combined view.
 */
#include "autoplay/AutoPlay.h"

#include "engine/GameAction.h"
#include "rules/PlayRules.h"
#include "scheduler/EngineActions.h"
#include "settings/untIniOptions.h"

#include <utility>

namespace mossbell {

// F_scheduler is built from F_setup because Setup has been moved from by then. Members initialise
// in the order of their declaration, so F_setup must stay declared before F_scheduler.
TAutoPlay::TAutoPlay(TGameAction& Engine, const TIniOptions& Options, RAutoPlaySetup Setup)
    : F_engine(Engine),
      F_options(Options),
      F_setup(std::move(Setup)),
      F_scheduler(F_setup.Actions ? *F_setup.Actions : EngineSchedulerActions(Engine, Options)) {
    F_scheduler.SetClock(F_setup.Now);
    // The outer callback is looked up at each call, so the host may set it after construction. The
    // lambda holds this, so the object must stay at its address.
    F_scheduler.OnSlotChanged = [this](int nSlot) {
        if (OnSlotChanged) {
            OnSlotChanged(nSlot);
        }
    };
    F_scheduler.OnHeld = [this](const std::string& szLine) { F_engine.AddBrowserLog("[SYSTEM]" + szLine); };
}

void TAutoPlay::ReadRules() {
    RRulesRead Read = ReadPlayRules(F_options);
    for (std::string& szWarning : Read.Warnings) {
        // insert().second is true only for a text not seen before, so reading the same faulty
        // rules again does not repeat the warning in the log.
        if (F_warned.insert(szWarning).second) {
            F_engine.AddBrowserLog("[SYSTEM]" + szWarning);
        }
    }
    F_scheduler.SetRules(Read.Rules);
    // The commands' cap is the engine's: it holds for every action's commands, the session probe's too.
    F_engine.SetMaxCommandsPerMinute(Read.Rules.nMaxCommandsPerMinute);
}

void TAutoPlay::DailySummaryIfDue() {
    F_engine.DailySummaryIfDue(GameDayKey(F_scheduler.Rules(), F_setup.Now()));
}

void TAutoPlay::InventoryRead(const TInventoryCounts& Counts) {
    F_inventory = Counts;
    F_scheduler.InventoryRead(Counts);
}

// The first condition that holds wins, so a slot that is switched off reads Off even while
// everything is paused. Only the scheduler's verdict at the end can bring a NextAt of its own; the
// earlier answers leave it as constructed.
RSlotVerdict TAutoPlay::SlotState(int nSlot) const {
    const auto Host = [](TSlotState State) {
        RSlotVerdict Verdict;
        Verdict.State = State;
        Verdict.szReason = StateReason(State);
        return Verdict;
    };
    if (!F_scheduler.Switch(nSlot)) {
        return Host(TSlotState::Off);
    }
    if (F_scheduler.Paused()) {
        return Host(TSlotState::Paused);
    }
    if (F_engine.SessionLost() || !F_engine.Session().IsComplete()) {
        return Host(TSlotState::WaitingLogin);
    }
    if (F_engine.NetworkDown()) {
        return Host(TSlotState::NetworkDown);
    }
    return F_scheduler.Verdict(nSlot, F_setup.Now());
}

// A given but empty list switches nothing on, even when the options ask for all slots; only an
// absent list falls back to them.
void TAutoPlay::Begin(const std::optional<std::vector<int>>& Switches) {
    std::vector<int> On;
    if (Switches) {
        On = *Switches;
    } else if (F_options.OpenAllTimerOnCreate()) {
        for (int nSlot = 1; nSlot <= TActionScheduler::kOpenAllSlots; ++nSlot) {
            On.push_back(nSlot);
        }
    }
    // Without a click: the counts start at 0 anyway, and a mining switched on so reads its map on the
    // thirteenth firing, as it always did.
    ReadRules();
    for (const int nSlot : On) {
        F_scheduler.SetSwitch(nSlot, true);
    }
    DailySummaryIfDue();  // the day starts
}

// Returns false once the session is lost, before any probe or slot runs. The tick is still counted
// and a due daily summary still goes out.
bool TAutoPlay::Tick() {
    ++F_nTicks;
    DailySummaryIfDue();
    if (F_engine.SessionLost()) {
        return false;
    }
    F_engine.ProbeIfDue();
    // The mining slot ticks too, but fires only while its switch is on.
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        F_scheduler.Tick(nSlot);
    }
    if (F_nTicks % kTicksPerInventory == 0) {
        F_scheduler.InventoryTick();
    }
    return true;
}

void TAutoPlay::SlotTick(int nSlot) {
    F_scheduler.Tick(nSlot);
}

void TAutoPlay::InventoryTick() {
    F_scheduler.InventoryTick();
}

void TAutoPlay::SecondTick() {
    // While the game service does not answer, the probe that is due goes out on the next second; the same
    // second looks whether a day has ended, for its summary.
    F_engine.ProbeIfDue();
    DailySummaryIfDue();
}

void TAutoPlay::SwitchClicked(int nSlot, bool bChecked) {
    F_scheduler.SwitchClicked(nSlot, bChecked);
}

// Bypasses the scheduler's click handling, unlike SetSwitch below, which goes through
// SwitchClicked.
void TAutoPlay::SwitchWithoutClick(int nSlot, bool bOn) {
    if (F_scheduler.Switch(nSlot) != bOn) {
        F_scheduler.SetSwitch(nSlot, bOn);
    }
}

void TAutoPlay::RunNowClicked(int nSlot) {
    if (OnRunNow) {
        OnRunNow(nSlot);
    }
    F_scheduler.RunNowClicked(nSlot);
}

void TAutoPlay::SessionCaptured() {
    F_scheduler.SessionCaptured();
}

void TAutoPlay::MiningSwitchedOff() {
    F_scheduler.SetSwitch(TActionScheduler::kWaKuangSlot, false);
}

RRemoteStatus TAutoPlay::Status() {
    RRemoteStatus Status;
    Status.szProfile = F_setup.szProfile;
    Status.szCharacter = F_engine.CharacterName();
    Status.szUid = F_engine.Session().szUid;
    Status.Session = RemoteSessionOf(F_engine);
    Status.bPaused = F_scheduler.Paused();
    Status.Slots = RemoteSlotsOf(F_scheduler, F_setup.Tick);
    // RemoteSlotsOf knows only the scheduler, so state, reason and next time are overwritten here
    // with SlotState's answer, which also covers a lost login or network.
    for (RRemoteSlot& Slot : Status.Slots) {
        RSlotVerdict State = SlotState(Slot.nSlot);
        Slot.szState = StateWord(State.State);
        Slot.szReason = std::move(State.szReason);
        Slot.NextAt = State.NextAt;
    }
    Status.Inventory = F_inventory;
    if (LogLines) {
        Status.Log = LogLines();
    }
    return Status;
}

void TAutoPlay::SetSwitch(int nSlot, bool bOn) {
    // A request for the state the slot already has must not count as a click.
    if (F_scheduler.Switch(nSlot) != bOn) {
        SwitchClicked(nSlot, bOn);
    }
}

// False means only that the name is unknown; true does not say that the action succeeded. Actions
// with a slot take the same path as a click on run-now, so OnRunNow is told as well.
bool TAutoPlay::Run(const std::string& szAction) {
    const RActionRow* pRow = FindAction(szAction);
    if (pRow == nullptr) {
        return false;
    }
    if (pRow->nSlot != 0) {
        RunNowClicked(pRow->nSlot);
        return true;
    }
    // The others start as the command line's `run` starts them.
    if (const std::optional<RMessageBox> Message = pRow->Start(F_engine, F_options); Message && OnRemoteMessage) {
        OnRemoteMessage(*Message);
    }
    return true;
}

void TAutoPlay::Pause() {
    // The scheduler is paused before the host is told, so a callback that asks for Status already
    // sees the new state.
    F_scheduler.SetPaused(true);
    if (OnRemotePause) {
        OnRemotePause(true);
    }
}

void TAutoPlay::Resume() {
    F_scheduler.SetPaused(false);
    if (OnRemotePause) {
        OnRemotePause(false);
    }
}

}  // namespace mossbell
