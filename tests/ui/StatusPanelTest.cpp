// The status panel on its own: the slot each switch and button reports, the scheduler's state shown without
// looking like a click (a click restarts a countdown), and what the countdown bars say.

#include "ui/StatusPanel.h"

#include "scheduler/ActionScheduler.h"
#include "ui/SlotBar.h"

#include <QCheckBox>
#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace mossbell {
namespace {

// The tests drive a TStatusPanel that is never shown, with no scheduler object behind it. Controls
// are found by object name, a prefix plus the slot number padded to two digits, such as PB01.
// Input goes in through clicks or through ShowSession, ShowSlot and ShowState, and the results are
// read from signal spies and from the widgets. The panel remembers what it was last told, so the
// order of calls within a test matters.
QString SlotName(const char* szPrefix, int nSlot) {
    return QString("%1%2").arg(szPrefix).arg(nSlot, 2, 10, QChar('0'));
}

// The name and the type T must both match. A missing control throws, which fails the test with the
// control's name instead of dereferencing null, and lets callers use the reference without a
// check.
template <typename T>
T& Find(const TStatusPanel& Panel, const QString& szName) {
    T* pWidget = Panel.findChild<T*>(szName);
    if (!pWidget) {
        throw std::runtime_error("no control " + szName.toStdString());
    }
    return *pWidget;
}

// A moment of the local day.
TPlayClock::time_point Local(int nDay, int nHour, int nMinute = 0) {
    // QDateTime reads the date and time in the machine's own zone, so 8 means eight o'clock there,
    // whichever zone the test runs in.
    return TPlayClock::time_point(
        std::chrono::seconds(QDateTime(QDate(2026, 12, nDay), QTime(nHour, nMinute)).toSecsSinceEpoch()));
}

// Pass std::nullopt as NextAt for a slot that has no next start; the tooltip is then expected to
// be empty.
RSlotVerdict Verdict(TSlotState State, std::string szReason, std::optional<TPlayClock::time_point> NextAt) {
    RSlotVerdict Said;
    Said.State = State;
    Said.szReason = std::move(szReason);
    Said.NextAt = NextAt;
    return Said;
}

// The (slot, on) arguments of the spied signal's emission i.
std::pair<int, bool> SlotArgs(const QSignalSpy& Spy, int i) {
    return {Spy.at(i).at(0).toInt(), Spy.at(i).at(1).toBool()};
}

TEST(StatusPanelTest, EachSlotMiningIncludedReportsItsOwnNumber) {
    TStatusPanel Panel;
    QSignalSpy Toggled(&Panel, &TStatusPanel::SwitchToggled);
    QSignalSpy Clicked(&Panel, &TStatusPanel::SwitchClicked);
    QSignalSpy RunNow(&Panel, &TStatusPanel::RunNowClicked);
    // Slots are numbered from 1, so the last one is kSlotCount itself. The spies are cleared each
    // round so that the counts below belong to one slot.
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        SCOPED_TRACE(nSlot);
        Toggled.clear();
        Clicked.clear();
        RunNow.clear();
        auto& Switch = Find<QCheckBox>(Panel, SlotName("CB", nSlot));
        // isHidden is asked rather than isVisible because the panel is never shown: isVisible
        // would be false for every child, while isHidden tells whether the control itself was
        // hidden.
        EXPECT_FALSE(Switch.isHidden());
        EXPECT_FALSE(Find<TSlotBar>(Panel, SlotName("PB", nSlot)).isHidden());
        // The first click switches the slot on and the second off again. Each must give one
        // emission of both signals, in that order.
        Switch.click();
        Switch.click();
        // ASSERT, not EXPECT, since the lines below index into the emissions and would read past
        // the end if one were missing.
        ASSERT_EQ(Toggled.count(), 2);
        EXPECT_EQ(SlotArgs(Toggled, 0), std::make_pair(nSlot, true));
        EXPECT_EQ(SlotArgs(Toggled, 1), std::make_pair(nSlot, false));
        ASSERT_EQ(Clicked.count(), 2);
        EXPECT_EQ(SlotArgs(Clicked, 0), std::make_pair(nSlot, true));
        EXPECT_EQ(SlotArgs(Clicked, 1), std::make_pair(nSlot, false));

        Find<QPushButton>(Panel, SlotName("BTN", nSlot)).click();
        ASSERT_EQ(RunNow.count(), 1);
        EXPECT_EQ(RunNow.at(0).at(0).toInt(), nSlot);
        EXPECT_EQ(Find<TSlotBar>(Panel, SlotName("PB", nSlot)).maximum(), TActionScheduler::Threshold(nSlot));
    }
    EXPECT_EQ(Find<QCheckBox>(Panel, SlotName("CB", TActionScheduler::kWaKuangSlot)).text(), "自动挖矿");
}

TEST(StatusPanelTest, ABarSaysTheTimeLeftOrThatItWaitsForTheSession) {
    TStatusPanel Panel;
    const int nMining = TActionScheduler::kWaKuangSlot;
    auto& OpenBox = Find<TSlotBar>(Panel, SlotName("PB", 1));
    auto& Mining = Find<TSlotBar>(Panel, SlotName("PB", nMining));
    const struct {
        const char* szWhat;
        bool bSession;
        int nSlot;
        bool bOn;
        int nBar;
        QString szText;
        int nValue;
    } cases[] = {
        {"switched off", true, 1, false, 0, "", 0},
        {"just switched on", true, 1, true, 0, "30 秒", 0},
        {"counting", true, 1, true, 7, "23 秒", 7},
        {"full: starts now", true, 1, true, 30, "0 秒", 30},
        {"mining", true, nMining, true, 2, "3 秒", 2},
        {"no session", false, 1, true, 7, "等待登录", 0},
        {"no session, mining", false, nMining, true, 4, "等待登录", 0},
        {"no session, switched off", false, 1, false, 0, "", 0},
    };
    // The text is the maximum less the count: 30 - 7 gives 23 for slot 1, and 5 - 2 gives 3 for
    // mining. Without a session a slot that is on shows an empty bar whatever its count, so 7 is
    // expected as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Panel.ShowSession(c.bSession);
        Panel.ShowSlot(c.nSlot, c.bOn, c.nBar);
        TSlotBar& Bar = c.nSlot == 1 ? OpenBox : Mining;
        EXPECT_EQ(Bar.text(), c.szText);
        EXPECT_EQ(Bar.value(), c.nValue);
    }

    // The session comes and goes under a running countdown: the bar follows without a tick.
    Panel.ShowSession(true);
    Panel.ShowSlot(1, true, 12);
    EXPECT_EQ(OpenBox.text(), "18 秒");
    // No ShowSlot follows, so the panel has to keep the count of 12 while the bar shows the
    // waiting text; the value and 30 - 12 = 18 must both return with the session.
    Panel.ShowSession(false);
    EXPECT_EQ(OpenBox.text(), "等待登录");
    Panel.ShowSession(true);
    EXPECT_EQ(OpenBox.text(), "18 秒");
    EXPECT_EQ(OpenBox.value(), 12);
}

TEST(StatusPanelTest, ABarHeldByTheRulesSaysWhyAndItsTooltipTheNextStart) {
    TStatusPanel Panel;
    Panel.ShowSession(true);
    // ShowState carries no count, so the 30 set here is the value each case below expects. The
    // slot must also be on.
    Panel.ShowSlot(1, true, 30);
    auto& Bar = Find<TSlotBar>(Panel, SlotName("PB", 1));
    const struct {
        const char* szWhat;
        int nMaximum;
        RSlotVerdict State;
        TPlayClock::time_point Now;
        const char* szText;
        const char* szTip;
    } Cases[] = {
        {"outside its window", 30, Verdict(TSlotState::OutsideWindow, "08:00 开始", Local(14, 8)), Local(14, 7, 30),
         "08:00 开始", "下次开始：08:00:00"},
        {"a later day has its date", 30, Verdict(TSlotState::NotToday, "周二开始", Local(15, 8)), Local(14, 7, 30),
         "周二开始", "下次开始：2026-12-15 08:00:00"},
        {"the same start seen on its day", 30, Verdict(TSlotState::NotToday, "周二开始", Local(15, 8)), Local(15, 0, 1),
         "周二开始", "下次开始：08:00:00"},
        {"stopped: no next start", 30, Verdict(TSlotState::StopCondition, "铜 ≥ 500", std::nullopt), Local(14, 9),
         "铜 ≥ 500", ""},
        // A threshold drawn within the jitter: the full count of 30 is not yet the end of a bar of 36.
        {"counting to a drawn threshold", 36, Verdict(TSlotState::Counting, "6 秒", Local(14, 9, 1)), Local(14, 9),
         "6 秒", "下次开始：09:01:00"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szWhat);
        // The current moment is passed in, so the choice between a bare time and a dated one does
        // not depend on the real clock. The start on the 15th at 08:00 has its date when seen from
        // the 14th, and only 08:00:00 when seen from 00:01 on the 15th.
        Panel.ShowState(1, c.nMaximum, c.State, c.Now);
        EXPECT_EQ(Bar.text(), QString::fromUtf8(c.szText));
        EXPECT_EQ(Bar.toolTip(), QString::fromUtf8(c.szTip));
        // The maximum follows each call: in the last case it grows to 36 while the value stays 30,
        // leaving the 6 seconds that the text names.
        EXPECT_EQ(Bar.maximum(), c.nMaximum);
        EXPECT_EQ(Bar.value(), 30);
    }
    Panel.ShowSlot(1, false, 30);
    EXPECT_EQ(Bar.text(), "");
    EXPECT_EQ(Bar.toolTip(), "") << "a slot switched off starts at no time";
}

TEST(StatusPanelTest, ShowingTheSchedulersSlotsIsNoClick) {
    TStatusPanel Panel;
    Panel.ShowSession(true);
    QSignalSpy Toggled(&Panel, &TStatusPanel::SwitchToggled);
    // Unlike Toggled, this spy is not cleared in the loop, so the final check covers both slots.
    QSignalSpy Clicked(&Panel, &TStatusPanel::SwitchClicked);
    for (const int nSlot : {2, TActionScheduler::kWaKuangSlot}) {
        SCOPED_TRACE(nSlot);
        Toggled.clear();
        auto& Switch = Find<QCheckBox>(Panel, SlotName("CB", nSlot));
        auto& Bar = Find<TSlotBar>(Panel, SlotName("PB", nSlot));
        const int nFull = TActionScheduler::Threshold(nSlot);

        Panel.ShowSlot(nSlot, true, nFull);
        EXPECT_TRUE(Switch.isChecked());
        EXPECT_EQ(Bar.value(), nFull);
        Panel.ShowSlot(nSlot, true, 1);  // a tick: the switch stays as it was
        EXPECT_EQ(Bar.value(), 1);
        Panel.ShowSlot(nSlot, false, 0);
        EXPECT_FALSE(Switch.isChecked());
        EXPECT_EQ(Bar.value(), 0);

        // Three ShowSlot calls give two emissions: the middle one repeats the state already shown,
        // and a check box reports a toggle only when its state changes.
        ASSERT_EQ(Toggled.count(), 2);
        EXPECT_EQ(SlotArgs(Toggled, 0), std::make_pair(nSlot, true));
        EXPECT_EQ(SlotArgs(Toggled, 1), std::make_pair(nSlot, false));
    }
    EXPECT_EQ(Clicked.count(), 0);
}

}  // namespace
}  // namespace mossbell
