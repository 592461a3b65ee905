/*
 * Builds one row of controls per scheduler slot and turns clicks on them into signals. What the
 * slots are doing comes in through ShowSlot, ShowState and ShowSession, which store their part in
 * arrays indexed by slot; ShowBar then combines these parts with the switch into the bar's text,
 * fill and tooltip. The three may therefore arrive in any order, and each redraws from what the
 * others left.
 */
#include "ui/StatusPanel.h"

#include "engine/Actions.h"
#include "settings/untIniOptions.h"
#include "ui/InventoryPanel.h"
#include "ui/SlotBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace mossbell {

namespace {

constexpr int kStatusPanelWidth = 200;
constexpr const char* kTag = "tag";

constexpr std::array<const char*, 12> kGongFangLevels = {
    "浅表Lv1", "浅表Lv2", "浅表Lv3", "中层Lv1", "中层Lv2", "中层Lv3",
    "深层Lv1", "深层Lv2", "深层Lv3", "地心Lv1", "地心Lv2", "地心Lv3",
};
// The list's index is the level the engine is given, so the list covers the option's range exactly.
static_assert(OptionRow(TOption::GongFangLevel).nMinimum == 0);
// Twelve captions thus need an option maximum of 11; a level added on one side alone stops the
// build.
static_assert(kGongFangLevels.size() == static_cast<std::size_t>(OptionRow(TOption::GongFangLevel).nMaximum) + 1);

QDateTime LocalDateTime(TPlayClock::time_point Time) {
    // Whole seconds, rounded down, shown in the local time zone.
    return QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(Time.time_since_epoch()).count());
}

QDate LocalDate(TPlayClock::time_point Time) {
    return LocalDateTime(Time).date();
}

QString SlotName(const char* szPrefix, int nSlot) {
    // Slot 3 with the prefix "CB" gives "CB03". ClickRunNow finds its button by such a name, so
    // both must build it here.
    return szPrefix + QString::number(nSlot).rightJustified(2, '0');
}

}  // namespace

TStatusPanel::TStatusPanel(QWidget* pParent) : QWidget(pParent) {
    setObjectName("PlStatus");
    setFixedWidth(kStatusPanelWidth);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#PlStatus { background-color: #f6f8f6; border-left: 1px solid #c8d6c8; }");
    auto* pColumn = new QVBoxLayout(this);
    pColumn->setContentsMargins(6, 6, 6, 6);
    pColumn->setSpacing(3);

    LsvKuangWu = new TInventoryPanel(this);
    pColumn->addWidget(LsvKuangWu);
    pColumn->addSpacing(6);

    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        const auto n = static_cast<std::size_t>(nSlot);
        const std::string_view szCaption = SlotAction(nSlot)->szCaption;
        // The caption is a view with its own length, so the length is passed along instead of
        // relying on a terminating zero.
        auto* pSwitch =
            new QCheckBox(QString::fromUtf8(szCaption.data(), static_cast<qsizetype>(szCaption.size())), this);
        pSwitch->setObjectName(SlotName("CB", nSlot));
        auto* pBar = new TSlotBar(this);
        pBar->setObjectName(SlotName("PB", nSlot));
        // The scheduler's own threshold serves until ShowState brings the one of the slot's run.
        F_nMaximum[n] = TActionScheduler::Threshold(nSlot);
        pBar->setMaximum(F_nMaximum[n]);
        pBar->setFixedHeight(14);
        // ShowBar reads both arrays, so they are filled before its first call.
        CB[n] = pSwitch;
        PB[n] = pBar;
        ShowBar(nSlot);
        // Fires on every change of the tick, from code too. The bar is redrawn first, so a
        // listener finds it already matching the switch.
        connect(pSwitch, &QCheckBox::toggled, this, [this, nSlot](bool bOn) {
            ShowBar(nSlot);
            emit SwitchToggled(nSlot, bOn);
        });

        pSwitch->setProperty(kTag, nSlot);
        // Unlike toggled, clicked is not emitted by setChecked, so ShowSlot causes no
        // SwitchClicked.
        connect(pSwitch, &QCheckBox::clicked, this, [this, pSwitch] { CBClick(pSwitch); });
        auto* pRun = new QPushButton("执行", this);
        pRun->setObjectName(SlotName("BTN", nSlot));
        pRun->setFixedSize(40, 20);
        connect(pRun, &QPushButton::clicked, this, [this, nSlot] { emit RunNowClicked(nSlot); });

        auto* pRow = new QHBoxLayout;
        pRow->setSpacing(4);
        pRow->addWidget(pSwitch, 1);
        pRow->addWidget(pRun);
        pColumn->addLayout(pRow);
        pColumn->addWidget(pBar);
        pColumn->addSpacing(4);
    }

    CobGongfang = new QComboBox(this);
    CobGongfang->setObjectName("CobGongfang");
    for (const char* szLevel : kGongFangLevels) {
        CobGongfang->addItem(QString::fromUtf8(szLevel));
    }
    // Chosen before the signal is connected, so the default is not announced as a change.
    CobGongfang->setCurrentIndex(OptionRow(TOption::GongFangLevel).nDefault);
    connect(CobGongfang, &QComboBox::currentIndexChanged, this,
            [this](int nIndex) { emit GongFangLevelChanged(nIndex); });
    pColumn->addWidget(CobGongfang);
    pColumn->addSpacing(6);

    auto* pGifts = new QPushButton("批量收礼", this);
    pGifts->setObjectName("BtnGetGifts");
    pGifts->setFixedHeight(28);
    connect(pGifts, &QPushButton::clicked, this, &TStatusPanel::GetGiftsClicked);
    pColumn->addWidget(pGifts);
    pColumn->addStretch(1);
}

void TStatusPanel::ShowSlot(int nSlot, bool bOn, int nBar) {
    const auto n = static_cast<std::size_t>(nSlot);
    // Stored before the tick changes: setChecked may run the toggled handler at once, and that
    // draws the bar from this count.
    F_nBar[n] = nBar;
    CB[n]->setChecked(bOn);
    // Needed as well when the tick stayed the same, since no toggled signal comes then.
    ShowBar(nSlot);
}

void TStatusPanel::ShowState(int nSlot, int nMaximum, const RSlotVerdict& State, TPlayClock::time_point Now) {
    const auto n = static_cast<std::size_t>(nSlot);
    F_nMaximum[n] = std::max(nMaximum, 1);
    // The bar holds values to its current maximum, so the new maximum must be in place before
    // ShowBar hands it the count.
    PB[n]->setMaximum(F_nMaximum[n]);
    F_state[n] = State.State;
    // ShowBar builds its own text while counting, so the stored reason is left alone and not read
    // then.
    if (State.State != TSlotState::Counting) {
        F_szReason[n] = QString::fromStdString(State.szReason);
    }
    // A count runs on with the clock, so its next start mostly stays put: the tooltip is made afresh only when
    // the moment changed, or the day it is seen on.
    if (!State.NextAt) {
        F_nextAt[n].reset();
        F_szNextAt[n].clear();
    } else if (const QDate Today = LocalDate(Now); State.NextAt != F_nextAt[n] || Today != F_seenOn[n]) {
        // The day matters as well as the moment: a start at 08:00 tomorrow carries its date before
        // midnight and only the time after it.
        F_nextAt[n] = State.NextAt;
        F_seenOn[n] = Today;
        F_szNextAt[n] = NextStartText(*State.NextAt, Now);
    }
    ShowBar(nSlot);
}

QString TStatusPanel::NextStartText(TPlayClock::time_point NextAt, TPlayClock::time_point Now) {
    const QDateTime At = LocalDateTime(NextAt);
    const bool bToday = At.date() == LocalDate(Now);
    return "下次开始：" + At.toString(bToday ? "HH:mm:ss" : "yyyy-MM-dd HH:mm:ss");
}

void TStatusPanel::ShowSession(bool bInitOK) {
    // Set before the loop, because ShowBar reads it for each slot.
    F_bInitOK = bInitOK;
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        ShowBar(nSlot);
    }
}

void TStatusPanel::ShowBar(int nSlot) {
    const auto n = static_cast<std::size_t>(nSlot);
    TSlotBar& Bar = *PB[n];
    const bool bOn = CB[n]->isChecked();
    if (!bOn) {
        // A switched-off slot keeps its count in the fill but has no text.
        Bar.Show(F_nBar[n], QString());
    } else if (!F_bInitOK) {
        // Comes ahead of the state, so without a session even a held slot shows this text. The
        // stored count is kept and returns with the session.
        Bar.Show(0, "等待登录");
    } else if (F_state[n] == TSlotState::Counting) {
        // One count a second. Right after a run the bar still shows the last run's full count, which a new
        // threshold drawn within the jitter may fall short of.
        Bar.Show(F_nBar[n], QString("%1 秒").arg(std::max(F_nMaximum[n] - F_nBar[n], 0)));
    } else {
        Bar.Show(F_nBar[n], F_szReason[n]);
    }
    // The stored tooltip survives switching off and shows again when the slot is ticked.
    const QString szTip = bOn ? F_szNextAt[n] : QString();
    if (Bar.toolTip() != szTip) {
        Bar.setToolTip(szTip);
    }
}

void TStatusPanel::RefreshKuangWuList(const RKuangWuList& KuangWu) {
    LsvKuangWu->RefreshKuangWuList(KuangWu);
}

int TStatusPanel::GongFangLevel() const {
    return CobGongfang->currentIndex();
}

void TStatusPanel::SetGongFangLevel(int nLevel) {
    // The combo box signals only when the index really changes, so setting the level already
    // chosen emits nothing.
    CobGongfang->setCurrentIndex(OptionRow(TOption::GongFangLevel).Clamp(nLevel));
}

void TStatusPanel::ClickSwitch(int nSlot, bool bOn) {
    QCheckBox* pSwitch = CB[static_cast<std::size_t>(nSlot)];
    // A click flips the tick, so clicking a switch that already stands as wanted would undo it.
    if (pSwitch->isChecked() != bOn) {
        pSwitch->click();
    }
}

QString TStatusPanel::SlotCaption(int nSlot) const {
    return CB[static_cast<std::size_t>(nSlot)]->text();
}

void TStatusPanel::ClickRunNow(int nSlot) {
    // The slot must be in 1..kSlotCount; no button is named for others, and the result is used
    // unchecked.
    findChild<QPushButton*>(SlotName("BTN", nSlot))->click();
}

void TStatusPanel::ClickGetGifts() {
    findChild<QPushButton*>("BtnGetGifts")->click();
}

void TStatusPanel::CBClick(const QCheckBox* Sender) {
    // By the time clicked arrives the box has already flipped, so isChecked gives the new state;
    // the slot number comes from the property set in the constructor.
    emit SwitchClicked(Sender->property(kTag).toInt(), Sender->isChecked());
}

}  // namespace mossbell
