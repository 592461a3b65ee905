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

bool TActionScheduler::IsPaused() const {
    return F_bPaused || (F_actions.Paused && F_actions.Paused());
}

void TActionScheduler::Tick(int nSlot) {
    if (nSlot < 1 || nSlot > kSlotCount || !F_switch[nSlot] || IsPaused()) {
        return;
    }
    std::int32_t& count = F_autoTime[nSlot];
    ++count;
    F_bar[nSlot] = count;
    Changed(nSlot);
    if (count < Threshold(nSlot)) {
        return;
    }
    // The bar keeps showing the full count until the next tick shows 1.
    count = 0;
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
    Changed(nSlot);
    if (nSlot == kWaKuangSlot && bChecked) {
        // Without a map every step would do nothing until the thirteenth firing re-reads it.
        InitKuang();
    }
}

void TActionScheduler::RunNowClicked(int nSlot) {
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

void TActionScheduler::Changed(int nSlot) {
    if (OnSlotChanged) {
        OnSlotChanged(nSlot);
    }
}

}  // namespace mossbell
