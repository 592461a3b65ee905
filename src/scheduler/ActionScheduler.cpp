#include "scheduler/ActionScheduler.h"

#include <stdexcept>
#include <utility>

namespace mossbell {

namespace {

constexpr std::array<int, TActionScheduler::kSlotCount + 1> kThresholds = {0, 30, 180, 180, 145, 120, 5};

// Mining re-initialises its map on every 13th firing.
constexpr std::int32_t kWaKuangTimesPerInit = 12;

void CheckSlot(int nSlot, int nLast) {
    if (nSlot < 1 || nSlot > nLast) {
        throw std::out_of_range("no scheduler slot " + std::to_string(nSlot));
    }
}

void Call(const std::function<void()>& fn) {
    if (fn) {
        fn();
    }
}

}  // namespace

TActionScheduler::TActionScheduler(RSchedulerActions Actions) : F_actions(std::move(Actions)) {}

int TActionScheduler::Threshold(int nSlot) {
    CheckSlot(nSlot, kSlotCount);
    return kThresholds[nSlot];
}

bool TActionScheduler::IsPaused() const {
    return F_bPaused || (F_actions.Paused && F_actions.Paused());
}

void TActionScheduler::TimerAutoTimer(int nSlot) {
    if (nSlot < 1 || nSlot > kSlotCount || !F_switch[nSlot] || IsPaused()) {
        return;
    }
    std::int32_t& count = F_autoTime[nSlot];
    ++count;
    F_bar[nSlot] = count;
    Changed(nSlot);
    if (count < kThresholds[nSlot]) {
        return;
    }
    // The bar keeps showing the full count until the next tick shows 1.
    count = 0;
    if (nSlot == kWaKuangSlot) {
        if (++F_nWaKuangTimes > kWaKuangTimesPerInit) {
            InitKuang();
        }
        Call(F_actions.WaKuang);
    } else {
        Start(nSlot);
    }
}

void TActionScheduler::TimerRefreshKuangWuNumTimer() {
    if (IsPaused()) {
        return;
    }
    Call(F_actions.RefreshKuangWuList);
}

void TActionScheduler::CBClick(int nSlot, bool bChecked) {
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

void TActionScheduler::BTNClick(int nSlot) {
    CheckSlot(nSlot, kSlotCount);
    if (nSlot == kWaKuangSlot) {
        InitKuang();
        Call(F_actions.WaKuang);
    } else {
        Start(nSlot);
    }
}

void TActionScheduler::SessionCaptured() {
    Call(F_actions.RefreshKuangWuList);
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

void TActionScheduler::Start(int nSlot) {
    switch (nSlot) {
        case 1:
            Call(F_actions.OpenBox);
            break;
        case 2:
            Call(F_actions.CleanBag);
            break;
        case 3:
            Call(F_actions.Battle);
            break;
        case 4:
            Call(F_actions.GongFang);
            break;
        case 5:
            Call(F_actions.UseFood);
            break;
        default:
            break;
    }
}

// The map is read afresh; the next re-reading comes twelve firings later.
void TActionScheduler::InitKuang() {
    Call(F_actions.InitKuang);
    F_nWaKuangTimes = 0;
}

void TActionScheduler::Changed(int nSlot) {
    if (OnSlotChanged) {
        OnSlotChanged(nSlot);
    }
}

}  // namespace mossbell
