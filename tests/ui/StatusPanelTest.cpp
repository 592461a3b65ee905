// The status panel on its own: the slot each switch and button reports, the mining slot out of sight, and the
// scheduler's state shown without looking like a click (a click restarts a countdown).

#include "ui/StatusPanel.h"

#include "scheduler/ActionScheduler.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace mossbell {
namespace {

QString SlotName(const char* szPrefix, int nSlot) {
    return QString("%1%2").arg(szPrefix).arg(nSlot, 2, 10, QChar('0'));
}

template <typename T>
T& Find(const TStatusPanel& Panel, const QString& szName) {
    T* pWidget = Panel.findChild<T*>(szName);
    if (!pWidget) {
        throw std::runtime_error("no control " + szName.toStdString());
    }
    return *pWidget;
}

// The (slot, on) arguments of the spied signal's emission i.
std::pair<int, bool> SlotArgs(const QSignalSpy& Spy, int i) {
    return {Spy.at(i).at(0).toInt(), Spy.at(i).at(1).toBool()};
}

TEST(StatusPanelTest, EachRunNowSlotReportsItsOwnNumberAndTheMiningSlotIsOutOfSight) {
    TStatusPanel Panel;
    QSignalSpy Toggled(&Panel, &TStatusPanel::SwitchToggled);
    QSignalSpy Clicked(&Panel, &TStatusPanel::SwitchClicked);
    QSignalSpy RunNow(&Panel, &TStatusPanel::RunNowClicked);
    for (int nSlot = 1; nSlot <= TActionScheduler::kRunNowSlots; ++nSlot) {
        SCOPED_TRACE(nSlot);
        Toggled.clear();
        Clicked.clear();
        RunNow.clear();
        auto& Switch = Find<QCheckBox>(Panel, SlotName("CB", nSlot));
        Switch.click();
        Switch.click();
        ASSERT_EQ(Toggled.count(), 2);
        EXPECT_EQ(SlotArgs(Toggled, 0), std::make_pair(nSlot, true));
        EXPECT_EQ(SlotArgs(Toggled, 1), std::make_pair(nSlot, false));
        ASSERT_EQ(Clicked.count(), 2);
        EXPECT_EQ(SlotArgs(Clicked, 0), std::make_pair(nSlot, true));
        EXPECT_EQ(SlotArgs(Clicked, 1), std::make_pair(nSlot, false));

        Find<QPushButton>(Panel, SlotName("BTN", nSlot)).click();
        ASSERT_EQ(RunNow.count(), 1);
        EXPECT_EQ(RunNow.at(0).at(0).toInt(), nSlot);
        EXPECT_EQ(Find<QProgressBar>(Panel, SlotName("PB", nSlot)).maximum(), TActionScheduler::Threshold(nSlot));
    }

    const int nMining = TActionScheduler::kWaKuangSlot;
    EXPECT_TRUE(Find<QCheckBox>(Panel, SlotName("CB", nMining)).isHidden());
    EXPECT_TRUE(Find<QProgressBar>(Panel, SlotName("PB", nMining)).isHidden());
    EXPECT_EQ(Find<QProgressBar>(Panel, SlotName("PB", nMining)).maximum(), TActionScheduler::Threshold(nMining));
    EXPECT_EQ(Panel.findChild<QPushButton*>(SlotName("BTN", nMining)), nullptr);
}

TEST(StatusPanelTest, ShowingTheSchedulersSlotsIsNoClick) {
    TStatusPanel Panel;
    QSignalSpy Toggled(&Panel, &TStatusPanel::SwitchToggled);
    QSignalSpy Clicked(&Panel, &TStatusPanel::SwitchClicked);
    for (const int nSlot : {2, TActionScheduler::kWaKuangSlot}) {
        SCOPED_TRACE(nSlot);
        Toggled.clear();
        auto& Switch = Find<QCheckBox>(Panel, SlotName("CB", nSlot));
        auto& Bar = Find<QProgressBar>(Panel, SlotName("PB", nSlot));
        const int nFull = TActionScheduler::Threshold(nSlot);

        Panel.ShowSlot(nSlot, true, nFull);
        EXPECT_TRUE(Switch.isChecked());
        EXPECT_EQ(Bar.value(), nFull);
        Panel.ShowSlot(nSlot, true, 1);  // a tick: the switch stays as it was
        EXPECT_EQ(Bar.value(), 1);
        Panel.ShowSlot(nSlot, false, 0);
        EXPECT_FALSE(Switch.isChecked());
        EXPECT_EQ(Bar.value(), 0);

        ASSERT_EQ(Toggled.count(), 2);
        EXPECT_EQ(SlotArgs(Toggled, 0), std::make_pair(nSlot, true));
        EXPECT_EQ(SlotArgs(Toggled, 1), std::make_pair(nSlot, false));
    }
    EXPECT_EQ(Clicked.count(), 0);
}

}  // namespace
}  // namespace mossbell
