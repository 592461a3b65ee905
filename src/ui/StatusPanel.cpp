#include "ui/StatusPanel.h"

#include "engine/Actions.h"
#include "settings/untIniOptions.h"
#include "ui/InventoryPanel.h"
#include "ui/SlotBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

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
static_assert(kGongFangLevels.size() == static_cast<std::size_t>(OptionRow(TOption::GongFangLevel).nMaximum) + 1);

QString SlotName(const char* szPrefix, int nSlot) {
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
        auto* pSwitch =
            new QCheckBox(QString::fromUtf8(szCaption.data(), static_cast<qsizetype>(szCaption.size())), this);
        pSwitch->setObjectName(SlotName("CB", nSlot));
        auto* pBar = new TSlotBar(this);
        pBar->setObjectName(SlotName("PB", nSlot));
        pBar->setMaximum(TActionScheduler::Threshold(nSlot));
        pBar->setFixedHeight(14);
        CB[n] = pSwitch;
        PB[n] = pBar;
        ShowBar(nSlot);
        connect(pSwitch, &QCheckBox::toggled, this, [this, nSlot](bool bOn) {
            ShowBar(nSlot);
            emit SwitchToggled(nSlot, bOn);
        });

        pSwitch->setProperty(kTag, nSlot);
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
    F_nBar[n] = nBar;
    CB[n]->setChecked(bOn);
    ShowBar(nSlot);
}

void TStatusPanel::ShowSession(bool bInitOK) {
    F_bInitOK = bInitOK;
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        ShowBar(nSlot);
    }
}

void TStatusPanel::ShowBar(int nSlot) {
    const auto n = static_cast<std::size_t>(nSlot);
    TSlotBar& Bar = *PB[n];
    if (!CB[n]->isChecked()) {
        Bar.Show(F_nBar[n], QString());
    } else if (!F_bInitOK) {
        Bar.Show(0, "等待登录");
    } else {
        // One count a second.
        Bar.Show(F_nBar[n], QString("%1 秒").arg(TActionScheduler::Threshold(nSlot) - F_nBar[n]));
    }
}

void TStatusPanel::RefreshKuangWuList(const RKuangWuList& KuangWu) {
    LsvKuangWu->RefreshKuangWuList(KuangWu);
}

int TStatusPanel::GongFangLevel() const {
    return CobGongfang->currentIndex();
}

void TStatusPanel::SetGongFangLevel(int nLevel) {
    CobGongfang->setCurrentIndex(OptionRow(TOption::GongFangLevel).Clamp(nLevel));
}

void TStatusPanel::ClickSwitch(int nSlot, bool bOn) {
    QCheckBox* pSwitch = CB[static_cast<std::size_t>(nSlot)];
    if (pSwitch->isChecked() != bOn) {
        pSwitch->click();
    }
}

QString TStatusPanel::SlotCaption(int nSlot) const {
    return CB[static_cast<std::size_t>(nSlot)]->text();
}

void TStatusPanel::ClickRunNow(int nSlot) {
    findChild<QPushButton*>(SlotName("BTN", nSlot))->click();
}

void TStatusPanel::ClickGetGifts() {
    findChild<QPushButton*>("BtnGetGifts")->click();
}

void TStatusPanel::CBClick(const QCheckBox* Sender) {
    emit SwitchClicked(Sender->property(kTag).toInt(), Sender->isChecked());
}

}  // namespace mossbell
