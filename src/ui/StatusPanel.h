#pragma once

#include "replies/GameRecord.h"
#include "scheduler/ActionScheduler.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;

namespace mossbell {

class TInventoryPanel;
class TSlotBar;

// The status panel beside the pages: the mineral inventory, a switch, a run-now button and a countdown bar
// per scheduler slot, the workshop level list and the batch-gift button. It decides nothing: the window
// connects its signals to the scheduler and the engine, and shows the scheduler's slots in it.
//
// A bar of a switched-on slot says how long until its action starts ("23 秒"), or, while no game session is
// set, that it waits for one: its action would start and do nothing. A slot that the rules of play (or the
// pause, or the network) hold shows why instead ("08:00 开始", "今日已满 20 次"), and the bar's tooltip tells
// when the action starts next.
class TStatusPanel final : public QWidget {
    Q_OBJECT
  public:
    explicit TStatusPanel(QWidget* pParent = nullptr);

    // Shows a slot as the scheduler has it. Ticking the switch this way is no click.
    void ShowSlot(int nSlot, bool bOn, int nBar);
    // What the automatic play says of a slot at Now (TAutoPlay::SlotState): the bar's maximum is the threshold
    // of the slot's run, a state other than counting shows its reason, and the tooltip the next start.
    void ShowState(int nSlot, int nMaximum, const RSlotVerdict& State, TPlayClock::time_point Now);
    // The tooltip of a next start seen at Now: "下次开始：08:00:00", with the date when it is not today.
    static QString NextStartText(TPlayClock::time_point NextAt, TPlayClock::time_point Now);
    // Whether a game session is set; none at first.
    void ShowSession(bool bInitOK);
    void RefreshKuangWuList(const RKuangWuList& KuangWu);
    // The caption on a slot's switch, which names its action.
    QString SlotCaption(int nSlot) const;
    // The workshop level index chosen in the list.
    int GongFangLevel() const;
    // Chooses a level in the list, held to its range; a change is told as a choice of the user's is.
    void SetGongFangLevel(int nLevel);

    // Clicks, as the user would: a slot's switch (only when it is not ticked so already), its run-now button,
    // the batch-gift button. Their signals follow as from a real click.
    void ClickSwitch(int nSlot, bool bOn);
    void ClickRunNow(int nSlot);
    void ClickGetGifts();

  signals:
    // A slot's switch was ticked or unticked, by a click or not.
    void SwitchToggled(int nSlot, bool bOn);
    // A click on the switch of a slot with a run-now button; comes after its SwitchToggled.
    void SwitchClicked(int nSlot, bool bChecked);
    void RunNowClicked(int nSlot);
    void GongFangLevelChanged(int nLevel);
    void GetGiftsClicked();

  private:
    void CBClick(const QCheckBox* Sender);
    void ShowBar(int nSlot);

    TInventoryPanel* LsvKuangWu = nullptr;
    // Index n is slot n; slot 0 is unused.
    std::array<QCheckBox*, TActionScheduler::kSlotCount + 1> CB{};
    std::array<TSlotBar*, TActionScheduler::kSlotCount + 1> PB{};
    // The scheduler's counts as last shown; a bar waiting for the session shows none.
    std::array<int, TActionScheduler::kSlotCount + 1> F_nBar{};
    // What the automatic play said of each slot last; a slot it has not told of counts.
    std::array<int, TActionScheduler::kSlotCount + 1> F_nMaximum{};
    std::array<TSlotState, TActionScheduler::kSlotCount + 1> F_state{};
    std::array<QString, TActionScheduler::kSlotCount + 1> F_szReason;
    std::array<std::optional<TPlayClock::time_point>, TActionScheduler::kSlotCount + 1> F_nextAt;
    std::array<QString, TActionScheduler::kSlotCount + 1> F_szNextAt;  // the tooltip of F_nextAt
    std::array<QDate, TActionScheduler::kSlotCount + 1> F_seenOn;      // the day F_szNextAt was made on
    bool F_bInitOK = false;
    QComboBox* CobGongfang = nullptr;
};

}  // namespace mossbell
