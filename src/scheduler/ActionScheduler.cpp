/*
 * Counts ticks for each slot, asks the rules of play once a count is full, and starts the slot's
 * action through the host's callbacks. Tick is the centre: it raises the count to the slot's
 * threshold, then either holds it there or resets it, draws the next threshold and starts the
 * action. SetRules and the clicks change the state that the next Tick reads. Slots are numbered
 * from 1, so index 0 of the arrays stays unused.
 */
#include "scheduler/ActionScheduler.h"

#include <stdexcept>
#include <utility>

namespace mossbell {

namespace {

// Mining re-initialises its map on every 13th firing.
constexpr std::int32_t kWaKuangTimesPerInit = 12;

void CheckSlot(int nSlot, int nLast) {
    if (nSlot < 1 || nSlot > nLast) {
        throw std::out_of_range("no scheduler slot " + std::to_string(nSlot));
    }
}

// The range is checked before the table is asked, and a slot without a row throws too, so callers
// get a valid reference or an exception.
const RActionRow& SlotRow(int nSlot) {
    CheckSlot(nSlot, TActionScheduler::kSlotCount);
    const RActionRow* pRow = SlotAction(nSlot);
    if (pRow == nullptr) {
        throw std::out_of_range("no action in scheduler slot " + std::to_string(nSlot));
    }
    return *pRow;
}

}  // namespace

TActionScheduler::TActionScheduler(RSchedulerActions Actions) : F_actions(std::move(Actions)) {}

int TActionScheduler::Threshold(int nSlot) {
    return SlotRow(nSlot).nThreshold;
}

// Either pause is enough; a host that sets no Paused callback counts as running.
bool TActionScheduler::IsPaused() const {
    return F_bPaused || (F_actions.Paused && F_actions.Paused());
}

void TActionScheduler::SetRules(const RPlayRules& Rules) {
    // The old rules are kept to compare with. Counts are not reset, so a count of 50 under a new
    // threshold of 45 fires at the next tick if the rules allow it.
    const RPlayRules Before = std::exchange(F_rules, Rules);
    for (int nSlot = 1; nSlot <= kSlotCount; ++nSlot) {
        if (F_rules.nJitter != Before.nJitter) {
            NextRun(nSlot);
        }
        // A slot the rules left alone, before and now, shows nothing new.
        if (!Before.Slot(nSlot).Free() || !F_rules.Slot(nSlot).Free()) {
            // With the told reason forgotten, a slot that is still held reports its reason once
            // more under the new rules.
            F_held[nSlot].clear();
            Changed(nSlot);
        }
    }
}

int TActionScheduler::RunThreshold(int nSlot) const {
    CheckSlot(nSlot, kSlotCount);
    return F_threshold[nSlot] > 0 ? F_threshold[nSlot] : Threshold(nSlot);
}

int TActionScheduler::RunsToday(int nSlot, TPlayClock::time_point Now) const {
    CheckSlot(nSlot, kSlotCount);
    const RDayRuns& Day = F_dayRuns[nSlot];
    // A tally from an earlier game day reads as 0 without being cleared; Tick overwrites it at the
    // next run. With no runs the day is not worked out at all.
    return Day.nRuns > 0 && Day.nDay == GameDayKey(F_rules, Now) ? Day.nRuns : 0;
}

RSlotVerdict TActionScheduler::Verdict(int nSlot, TPlayClock::time_point Now) const {
    CheckSlot(nSlot, kSlotCount);
    // The game day is worked out only where a cap asks for it.
    const bool bCapped = F_rules.Slot(nSlot).nDailyMax > 0;
    // The qualified name means the rules' check, not the range check of the same name above.
    return mossbell::CheckSlot(F_rules, nSlot, Now,
                               RSlotNow{.nSecondsLeft = RunThreshold(nSlot) - F_autoTime[nSlot],
                                        .nRunsToday = bCapped ? RunsToday(nSlot, Now) : 0,
                                        .pInventory = F_inventory ? &*F_inventory : nullptr});
}

TPlayClock::time_point TActionScheduler::Now() const {
    return F_now ? F_now() : TPlayClock::now();
}

void TActionScheduler::Tick(int nSlot) {
    // A slot number out of range is ignored here, where the other methods throw.
    if (nSlot < 1 || nSlot > kSlotCount || !F_switch[nSlot] || IsPaused()) {
        return;
    }
    std::int32_t& count = F_autoTime[nSlot];
    const int nThreshold = RunThreshold(nSlot);
    // The count stops at the threshold, so a held slot does not run up a backlog: however long it
    // waits, it starts once.
    if (count < nThreshold) {
        ++count;
        F_bar[nSlot] = count;
        Changed(nSlot);
    }
    // count is a reference and is tested again after the increment, so the tick that fills it also
    // fires: with a threshold of 3, the third tick starts the action.
    if (count < nThreshold) {
        return;
    }
    if (!F_rules.Slot(nSlot).Free()) {
        const TPlayClock::time_point Now = this->Now();
        const RSlotVerdict Said = Verdict(nSlot, Now);
        // The reason is compared with the last one told, because a held slot comes through here at
        // every tick.
        if (!Said.bMayRun) {
            // A full count waits for the rules; a run they skip is no run and leaves no record.
            if (Said.szReason != F_held[nSlot]) {
                F_held[nSlot] = Said.szReason;
                Changed(nSlot);
                if (OnHeld) {
                    OnHeld(std::string(SlotRow(nSlot).szCaption) + ": " + Said.szReason);
                }
            }
            return;
        }
        RDayRuns& Day = F_dayRuns[nSlot];
        const std::int64_t nToday = GameDayKey(F_rules, Now);
        // Four runs and the same day give 5; four runs from an earlier day give 1.
        Day.nRuns = Day.nDay == nToday ? Day.nRuns + 1 : 1;
        Day.nDay = nToday;
        F_held[nSlot].clear();
    }
    // The bar keeps showing the full count until the next tick shows 1.
    count = 0;
    NextRun(nSlot);
    // Firings 1 to 12 leave the counter at 12 or less; the 13th makes it 13, and the map's reading
    // is started ahead of the step, with the counter back at 0.
    if (nSlot == kWaKuangSlot && ++F_nWaKuangTimes > kWaKuangTimesPerInit) {
        InitKuang();
    }
    Start(SlotRow(nSlot).Action);
}

void TActionScheduler::InventoryTick() {
    if (IsPaused()) {
        return;
    }
    Start(TAction::Refresh);
}

void TActionScheduler::SwitchClicked(int nSlot, bool bChecked) {
    CheckSlot(nSlot, kSlotCount);
    F_switch[nSlot] = bChecked;
    F_autoTime[nSlot] = 0;
    F_bar[nSlot] = 0;
    F_held[nSlot].clear();
    Changed(nSlot);
    if (nSlot == kWaKuangSlot && bChecked) {
        // Without a map every step would do nothing until the thirteenth firing re-reads it.
        InitKuang();
    }
}

void TActionScheduler::RunNowClicked(int nSlot) {
    // The row is looked up first, so a bad slot number throws before anything starts.
    const TAction Action = SlotRow(nSlot).Action;
    if (nSlot == kWaKuangSlot) {
        InitKuang();
    }
    Start(Action);
}

void TActionScheduler::SessionCaptured() {
    Start(TAction::Refresh);
    if (F_switch[kWaKuangSlot]) {
        InitKuang();
    }
}

void TActionScheduler::SetSwitch(int nSlot, bool bOn) {
    CheckSlot(nSlot, kSlotCount);
    F_switch[nSlot] = bOn;
    Changed(nSlot);
}

bool TActionScheduler::Switch(int nSlot) const {
    CheckSlot(nSlot, kSlotCount);
    return F_switch[nSlot];
}

int TActionScheduler::Bar(int nSlot) const {
    CheckSlot(nSlot, kSlotCount);
    return F_bar[nSlot];
}

std::int32_t TActionScheduler::AutoTime(int nSlot) const {
    // The array has 11 entries, so 1 to 10 pass here; 7 to 10 have no slot ticking and stay 0.
    CheckSlot(nSlot, static_cast<int>(F_autoTime.size()) - 1);
    return F_autoTime[nSlot];
}

void TActionScheduler::Start(TAction Action) {
    if (F_actions.Start) {
        F_actions.Start(Action);
    }
}

// The map is read afresh; the next re-reading comes twelve firings later.
void TActionScheduler::InitKuang() {
    Start(TAction::InitKuang);
    F_nWaKuangTimes = 0;
}

// The threshold of the slot's next run, drawn once for it.
void TActionScheduler::NextRun(int nSlot) {
    // A drawn value stays until the next run or a change of jitter, so the threshold does not move
    // while the count climbs. 0 makes RunThreshold fall back to the table's row.
    F_threshold[nSlot] = F_rules.nJitter > 0 ? DrawThreshold(Threshold(nSlot), F_rules.nJitter, F_random) : 0;
}

void TActionScheduler::Changed(int nSlot) {
    if (OnSlotChanged) {
        OnSlotChanged(nSlot);
    }
}

}  // namespace mossbell
