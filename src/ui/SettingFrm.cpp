/*
 * Builds the settings page at fixed pixel positions on a panel inside a scroll area, and carries
 * values between its fields, the options, the engine and the settings file. The Show methods copy
 * the options into the fields, and the save button copies them back once every rule of play can be
 * read. The gift and bag controls tell the options and the engine as soon as they change, while
 * the mining thresholds go to the engine at once and to the options on a save. Ore rows, notices
 * and rule fields are matched to their options by index alone, so building, showing and saving
 * must keep one order.
 */
#include "ui/SettingFrm.h"

#include "engine/Actions.h"
#include "engine/GameAction.h"
#include "rules/PlayRules.h"
#include "settings/untIniOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mossbell {

// ---------------------------------------------------------------------------------------------------------
// TFrmSetting

namespace {

// A field that holds its option's range, showing the option's default until told otherwise.
TSpinEdit* FieldFor(TOption Option, QWidget* pParent) {
    const ROptionRow& Row = OptionRow(Option);
    return new TSpinEdit(Row.nMinimum, Row.nMaximum, Row.nDefault, pParent);
}

// Returns the widget with its own type, so that a member can be created, named and placed in a
// single initialiser.
template <typename W>
W* Place(W* pWidget, const char* szName, int nLeft, int nTop, int nWidth, int nHeight) {
    pWidget->setObjectName(szName);
    pWidget->setGeometry(nLeft, nTop, nWidth, nHeight);
    return pWidget;
}

QCheckBox* CheckBox(QWidget* pParent, const char* szName, const char* szCaption, int nLeft, int nTop, int nWidth,
                    int nHeight) {
    return Place(new QCheckBox(QString::fromUtf8(szCaption), pParent), szName, nLeft, nTop, nWidth, nHeight);
}

QLabel* Label(QWidget* pParent, const char* szName, const QStringList& Lines, int nLeft, int nTop, int nWidth,
              int nHeight) {
    auto* pLabel = Place(new QLabel(Lines.join(QLatin1Char('\n')), pParent), szName, nLeft, nTop, nWidth, nHeight);
    // Plain text keeps Qt from guessing that a caption is rich text, and the top alignment leaves
    // added height below the lines when Grow enlarges the label.
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return pLabel;
}

QFrame* Line(QWidget* pParent, const char* szName, int nLeft, int nTop, int nWidth, int nHeight) {
    auto* pLine = Place(new QFrame(pParent), szName, nLeft, nTop, nWidth, nHeight);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    return pLine;
}

// Makes room for all of a label's lines; returns by how much it grew, which is how far what lies below it
// moves.
int Grow(QLabel* pLabel) {
    // The labels made by Label do not wrap, so the size hint counts the lines as given. A label 76
    // high whose lines need 90 grows by 14; one with room to spare keeps its height and returns 0.
    const int nGrowth = std::max(0, pLabel->sizeHint().height() - pLabel->height());
    pLabel->resize(pLabel->width(), pLabel->height() + nGrowth);
    return nGrowth;
}

// The rules of play: the columns of each action's four, and the keys of the whole day.
struct RRuleColumn {
    const char* szCaption;
    const char* szEmpty;  // what an empty field means
};
// The order is that of TSlotRule: BuildRules casts the column's index to it, so swapping two rows
// here would put each caption over the other rule's fields.
constexpr std::array<RRuleColumn, 4> kRuleColumns = {{
    {"时段", "全天"},
    {"星期", "每天"},
    {"每日上限", "不限"},
    {"停止条件", "无"},
}};
// Four fields a slot and the three of kDayRules must cover the rule options exactly. Save and show
// go through EdtRules by index for all of them, so an option without a field would leave an unset
// entry there.
static_assert(kRuleColumns.size() * kRuleSlots + 3 == kRuleOptionCount);
struct RDayRule {
    TOption Option;
    const char* szCaption;
    const char* szEmpty;
    int nWidth;
};
constexpr std::array<RDayRule, 3> kDayRules = {{
    {TOption::DayStart, "每日开始", "00:00", 50},
    {TOption::Jitter, "抖动(%)", "0", 40},
    {TOption::MaxCommandsPerMinute, "每分钟指令上限", "不限", 50},
}};

QString FromView(std::string_view sz) {
    // A string_view need not end in a zero byte, so the length goes along.
    return QString::fromUtf8(sz.data(), static_cast<qsizetype>(sz.size()));
}

void MoveDown(std::initializer_list<QWidget*> Widgets, int nBy) {
    for (QWidget* pWidget : Widgets) {
        pWidget->move(pWidget->x(), pWidget->y() + nBy);
    }
}

}  // namespace

// F_pPanel must be declared in the class ahead of the controls: members are initialised in order
// of declaration, whatever the order of this list, and each control takes the panel as its parent.
TFrmSetting::TFrmSetting(TGameAction& Engine, TIniOptions& Options, std::filesystem::path SettingsFile,
                         QWidget* pParent)
    : QWidget(pParent),
      F_pPanel(new QWidget(this)),
      CBGetGiftMax(CheckBox(F_pPanel, "CBGetGiftMax", "每次收礼限制数量", 11, 6, 121, 17)),
      SEGetGiftMax(Place(FieldFor(TOption::GetGiftLimitNum, F_pPanel), "SEGetGiftMax", 138, 3, 79, 26)),
      CBCleanBagNoKuang(CheckBox(F_pPanel, "CBCleanBagNoKuang", "自动清包不清理锄头包", 11, 29, 150, 17)),
      CBOpenAllTimerOnCreate(
          CheckBox(F_pPanel, "CBOpenAllTimerOnCreate", "软件开启后默认开启所有功能", 11, 52, 190, 17)),
      SEMinKuangChu(Place(FieldFor(TOption::MinKuangChu, F_pPanel), "SEMinKuangChu", 93, 166, 62, 22)),
      SEMaxDiaoXiang(Place(FieldFor(TOption::MaxDiaoXiang, F_pPanel), "SEMaxDiaoXiang", 93, 194, 62, 22)),
      EdtWebhookUrl(Place(new QLineEdit(F_pPanel), "EdtWebhookUrl", 88, 268, 215, 22)),
      CobWebhookFormat(Place(new QComboBox(F_pPanel), "CobWebhookFormat", 88, 294, 90, 22)),
      CBRemoteEnabled(CheckBox(F_pPanel, "CBRemoteEnabled", "启用", 11, 392, 60, 17)),
      SERemotePort(Place(FieldFor(TOption::RemotePort, F_pPanel), "SERemotePort", 138, 389, 79, 22)),
      EdtRemoteBind(Place(new QLineEdit(F_pPanel), "EdtRemoteBind", 88, 415, 215, 22)),
      EdtRemoteToken(Place(new QLineEdit(F_pPanel), "EdtRemoteToken", 88, 441, 160, 22)),
      BtnCopyRemoteToken(
          Place(new QPushButton(QString::fromUtf8("复制"), F_pPanel), "BtnCopyRemoteToken", 252, 441, 51, 22)),
      BtnSave(Place(new QPushButton(QString::fromUtf8("保存设置"), F_pPanel), "BtnSave", 112, 480, 75, 27)),
      LsvWaKuangOrder(Place(new QTreeWidget(F_pPanel), "LsvWaKuangOrder", 309, 3, 153, 390)),
      F_engine(Engine),
      F_options(Options),
      F_settingsFile(std::move(SettingsFile)) {
    setObjectName("FrmSetting");
    setWindowTitle("Setting");
    // A child widget paints no background of its own unless this is set, so the white palette
    // needs it here and on the panel.
    setAutoFillBackground(true);
    QPalette White = palette();
    White.setColor(QPalette::Window, Qt::white);
    setPalette(White);

    F_pPanel->setObjectName("Panel");
    F_pPanel->setAutoFillBackground(true);
    F_pPanel->setPalette(White);
    // The panel keeps the size its controls need; a window too short for it shows a scroll bar.
    auto* pScroll = new QScrollArea(this);
    pScroll->setObjectName("PanelScroll");
    pScroll->setFrameShape(QFrame::NoFrame);
    pScroll->setWidgetResizable(false);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pScroll);

    Line(F_pPanel, "MlSkinLine1", 11, 75, 292, 3);
    QLabel* pNotes =
        Label(F_pPanel, "MlSkinLabel6",
              {"挖矿说明：", "    开启自动挖矿后，程序会自动寻找所有已开路径连",
               "接的矿，并按照优先程度按照顺序挖矿。相连矿脉只需", "要连接到其中一个即可自动挖其他的。因为可能在挖矿",
               "过程中发现雕像增加挖矿成本，可设置一个当矿锄大于", "一定数量后开始挖矿，当石像到一定数量后停止挖矿。"},
              11, 84, 292, 76);
    QLabel* pPickaxes = Label(F_pPanel, "MlSkinLabel8", {"开启矿锄数："}, 11, 169, 76, 16);
    QLabel* pStatues = Label(F_pPanel, "MlSkinLabel9", {"停止雕像数："}, 11, 197, 76, 16);
    QLabel* pPriorityNotes =
        Label(F_pPanel, "MlSkinLabel7", {"优先级(0-65535)：", "数值越大越优先挖。", "", "双击设置优先级 →"}, 174, 166,
              112, 64);
    QFrame* pLine2 = Line(F_pPanel, "MlSkinLine2", 19, 236, 292, 3);

    // The webhook, between the mining thresholds and the save button that stores it too.
    QLabel* pNotify = Label(F_pPanel, "LblNotify", {"网络通知（离开电脑时提醒）："}, 11, 245, 292, 16);
    QLabel* pUrl = Label(F_pPanel, "LblWebhookUrl", {"通知地址："}, 11, 271, 76, 16);
    EdtWebhookUrl->setPlaceholderText(QString::fromUtf8("http:// 或 https:// 地址，留空不通知"));
    QLabel* pFormat = Label(F_pPanel, "LblWebhookFormat", {"通知格式："}, 11, 297, 76, 16);
    // Items go in the order of kAllWebhookFormats, since ShowNotifyOptions selects a format by its
    // position in that array.
    for (TWebhookFormat Format : kAllWebhookFormats) {
        const std::string_view szName = WebhookFormatName(Format);
        CobWebhookFormat->addItem(QString::fromLatin1(szName.data(), static_cast<qsizetype>(szName.size())));
    }
    // Everything below the mining thresholds that moves down as one when the notes above need more
    // room. Despite the name, the status page and the rules join it further on; the save button is
    // moved separately.
    std::vector<QWidget*> NotifyWidgets{pNotify, pUrl, EdtWebhookUrl, pFormat, CobWebhookFormat};
    for (std::size_t i = 0; i < kAllNotices.size(); ++i) {
        // Captioned with the notice's own title; three to a row.
        const std::string szTitle = MakeNotice(kAllNotices[i], "").szTitle;
        const std::string szName = "CBNotify_" + std::string(NoticeName(kAllNotices[i]));
        // Index 4 is column 1 of row 1: left 11 + 97 = 108, top 322 + 20 = 342. The line at 362
        // leaves room for two rows, so a seventh notice would run into it.
        CBNotifyEvents[i] = CheckBox(F_pPanel, szName.c_str(), szTitle.c_str(), 11 + static_cast<int>(i % 3) * 97,
                                     322 + static_cast<int>(i / 3) * 20, 95, 17);
        // Every notice is on until ShowNotifyOptions shows what the options hold.
        CBNotifyEvents[i]->setChecked(true);
        NotifyWidgets.push_back(CBNotifyEvents[i]);
    }
    QFrame* pLine3 = Line(F_pPanel, "MlSkinLine3", 19, 362, 292, 3);
    NotifyWidgets.push_back(pLine3);

    // The status page, between the webhook and the save button, laid out as the webhook.
    QLabel* pRemote = Label(F_pPanel, "LblRemote", {"远程状态页："}, 11, 371, 292, 16);
    QLabel* pPort = Label(F_pPanel, "LblRemotePort", {"端口："}, 93, 392, 44, 16);
    QLabel* pBind = Label(F_pPanel, "LblRemoteBind", {"监听地址："}, 11, 418, 76, 16);
    const std::string_view szDefaultBind = OptionRow(TOption::RemoteBind).szDefault;
    // The default is only a hint here: a field left empty is saved as an empty text.
    EdtRemoteBind->setPlaceholderText(
        QString::fromUtf8(szDefaultBind.data(), static_cast<qsizetype>(szDefaultBind.size())));
    QLabel* pToken = Label(F_pPanel, "LblRemoteToken", {"令牌："}, 11, 444, 76, 16);
    // The token is shown for copying and is not among the values the save button stores; it comes
    // in through ShowRemoteToken.
    EdtRemoteToken->setReadOnly(true);
    QFrame* pLine4 = Line(F_pPanel, "MlSkinLine4", 19, 471, 292, 3);
    for (QWidget* pWidget :
         std::initializer_list<QWidget*>{pRemote, CBRemoteEnabled, pPort, SERemotePort, pBind, EdtRemoteBind, pToken,
                                         EdtRemoteToken, BtnCopyRemoteToken, pLine4}) {
        NotifyWidgets.push_back(pWidget);
    }

    // The rules of play, between the status page and the save button, as wide as the page.
    QWidget* pRules = BuildRules(480);
    NotifyWidgets.push_back(pRules);
    // The rules take the place at 480 where the button was drawn, so the button goes 9 pixels
    // below them: with rules 200 high it lands at 689, before the shifts that follow.
    MoveDown({BtnSave}, pRules->height() + 9);

    // The page was drawn for a font with little leading; the CJK fonts at hand need more room for the notes.
    const int nBelowNotes = Grow(pNotes);
    MoveDown({pPickaxes, SEMinKuangChu, pStatues, SEMaxDiaoXiang, pPriorityNotes}, nBelowNotes);
    // The two growths add up for what lies below both labels. If the notes grow by 14 and the
    // priority notes by 10, the threshold fields move by 14, but the line, the webhook, the status
    // page, the rules and the button by 24. The ore list stands to the right and stays.
    const int nBelowPriorityNotes = nBelowNotes + Grow(pPriorityNotes);
    MoveDown({pLine2, BtnSave}, nBelowPriorityNotes);
    for (QWidget* pWidget : NotifyWidgets) {
        MoveDown({pWidget}, nBelowPriorityNotes);
    }

    LsvWaKuangOrder->setColumnCount(2);
    LsvWaKuangOrder->setHeaderLabels({"矿物种类", "优先级"});
    LsvWaKuangOrder->header()->setFixedHeight(25);
    LsvWaKuangOrder->header()->setSectionResizeMode(QHeaderView::Fixed);
    LsvWaKuangOrder->header()->setStretchLastSection(false);
    LsvWaKuangOrder->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LsvWaKuangOrder->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    LsvWaKuangOrder->setColumnWidth(0, 100);
    LsvWaKuangOrder->setColumnWidth(1, 50);
    LsvWaKuangOrder->setRootIsDecorated(false);
    LsvWaKuangOrder->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LsvWaKuangOrder->setSelectionBehavior(QAbstractItemView::SelectRows);
    LsvWaKuangOrder->setSelectionMode(QAbstractItemView::SingleSelection);
    // All 22 rows fit the list's height, so neither scroll bar is needed.
    LsvWaKuangOrder->setUniformRowHeights(true);
    // At 16 pixels a row, 22 rows take 352, and the header's 25 make it 377 of the list's 390. The
    // columns take 100 + 50 of its 153 in width. A taller row or a wider column has to be weighed
    // against these.
    LsvWaKuangOrder->setStyleSheet("QTreeView::item { height: 16px; padding: 0px; }");
    LsvWaKuangOrder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row i is kind i of KuangKinds, and both the save and ShowPlayOptions rely on it, so the list
    // must not be sorted or have rows inserted.
    for (const RKuangKind& Kind : KuangKinds) {
        auto* pRow = new QTreeWidgetItem(LsvWaKuangOrder);
        pRow->setText(0, QString::fromUtf8(Kind.szCaption.data(), static_cast<qsizetype>(Kind.szCaption.size())));
        pRow->setText(1, "0");
        pRow->setTextAlignment(1, Qt::AlignCenter);
        // The flags leave out ItemIsEditable: the check box is changed in place, the priority only
        // through the dialog.
        pRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        pRow->setCheckState(0, Qt::Unchecked);
    }
    // A double click anywhere on the list asks for the selected row's priority, as the notes beside it say.
    LsvWaKuangOrder->viewport()->installEventFilter(this);

    // The clicked signal comes from a click and not from setChecked, so these three handlers do
    // not run when ShowPlayOptions sets the boxes, and the engine hears nothing from them then.
    connect(CBGetGiftMax, &QCheckBox::clicked, this, &TFrmSetting::CBGetGiftMaxClick);
    connect(CBCleanBagNoKuang, &QCheckBox::clicked, this, &TFrmSetting::CBCleanBagNoKuangClick);
    connect(CBOpenAllTimerOnCreate, &QCheckBox::clicked, this, &TFrmSetting::CBOpenAllTimerOnCreateClick);
    connect(SEGetGiftMax, &TSpinEdit::valueChanged, this, &TFrmSetting::SEGetGiftMaxChange);
    // The two thresholds are the mining run's, kept by the engine; the options get them when saved.
    const auto SendThresholds = [this] {
        F_engine.SetMiningThresholds(SEMinKuangChu->value(), SEMaxDiaoXiang->value());
    };
    connect(SEMinKuangChu, &TSpinEdit::valueChanged, this, SendThresholds);
    connect(SEMaxDiaoXiang, &TSpinEdit::valueChanged, this, SendThresholds);
    // No field has changed yet, so this first call gives the engine the thresholds the fields
    // start with.
    SendThresholds();
    connect(BtnSave, &QPushButton::clicked, this, &TFrmSetting::BtnSaveClick);
    connect(BtnCopyRemoteToken, &QPushButton::clicked, this, &TFrmSetting::BtnCopyRemoteTokenClick);
    // Until a token is given, the field is empty and the copy button is disabled.
    ShowRemoteToken({});

    QRect Used;
    // Measured only after all the moves above. Direct children alone count, because the fields
    // inside the rules box have positions relative to that box.
    for (const QWidget* pChild : F_pPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        Used |= pChild->geometry();
    }
    // QRect's right() is the last pixel inside, so adding 12 leaves a margin of 11. The list and
    // the rules box both end at pixel 461, which makes the panel 473 wide with the same margin as
    // on the left.
    F_pPanel->resize(Used.right() + 12, Used.bottom() + 12);
    // The scroll area becomes the panel's parent and owner. The panel has its final size by now,
    // which matters because the area was told not to resize it.
    pScroll->setWidget(F_pPanel);
}

// Lays the rules out with Qt layouts inside one box, which the constructor then treats like any
// other fixed control. It fills EdtRules and F_ruleNames, so it must have run before anything
// shows or saves the rules.
QWidget* TFrmSetting::BuildRules(int nTop) {
    auto* pBox = new QWidget(F_pPanel);
    pBox->setObjectName("PlRules");
    auto* pColumn = new QVBoxLayout(pBox);
    pColumn->setContentsMargins(0, 0, 0, 0);
    pColumn->setSpacing(4);
    auto* pTitle = new QLabel(QString::fromUtf8("运行规则："), pBox);
    pTitle->setObjectName("LblRules");
    pColumn->addWidget(pTitle);

    // A field shows its option's default until told otherwise, so that a save writes what a new file holds.
    const auto Field = [this, pBox](TOption Option, const QString& szName, const char* szEmpty) {
        auto* pField = new QLineEdit(pBox);
        pField->setObjectName("Edt" + FromView(OptionRow(Option).szKey));
        pField->setPlaceholderText(QString::fromUtf8(szEmpty));
        pField->setText(FromView(OptionRow(Option).szDefault));
        // Filed by option rather than by order of creation, so that the save and ShowRuleOptions
        // find the field by index. The name beside it, such as an action's caption followed by its
        // column's, tells the player which field a message is about.
        EdtRules[RuleField(Option)] = pField;
        F_ruleNames[RuleField(Option)] = szName;
        return pField;
    };
    auto* pGrid = new QGridLayout;
    pGrid->setHorizontalSpacing(4);
    pGrid->setVerticalSpacing(3);
    for (std::size_t c = 0; c < kRuleColumns.size(); ++c) {
        auto* pHeader = new QLabel(QString::fromUtf8(kRuleColumns[c].szCaption), pBox);
        pGrid->addWidget(pHeader, 0, static_cast<int>(c) + 1);
    }
    // Slots count from 1, which leaves grid row 0 to the headers and column 0 to the action
    // captions: slot 2 with rule column 3 goes to row 2, column 4. SlotAction has to know every
    // slot up to kRuleSlots, since its answer is used directly.
    for (int nSlot = 1; nSlot <= kRuleSlots; ++nSlot) {
        const QString szAction = FromView(SlotAction(nSlot)->szCaption);
        auto* pCaption = new QLabel(szAction, pBox);
        pCaption->setObjectName(QString("LblRuleAction%1").arg(nSlot));
        pGrid->addWidget(pCaption, nSlot, 0);
        for (std::size_t c = 0; c < kRuleColumns.size(); ++c) {
            const auto Option = RuleOption(nSlot, static_cast<TSlotRule>(c));
            pGrid->addWidget(
                Field(Option, szAction + " " + QString::fromUtf8(kRuleColumns[c].szCaption), kRuleColumns[c].szEmpty),
                nSlot, static_cast<int>(c) + 1);
        }
    }
    // The windows and the conditions take the room; a day list or a cap is short.
    pGrid->setColumnStretch(1, 3);
    pGrid->setColumnStretch(2, 1);
    pGrid->setColumnStretch(3, 1);
    pGrid->setColumnStretch(4, 3);
    pColumn->addLayout(pGrid);

    auto* pDay = new QHBoxLayout;
    pDay->setSpacing(4);
    for (const RDayRule& Rule : kDayRules) {
        pDay->addWidget(new QLabel(QString::fromUtf8(Rule.szCaption) + QString::fromUtf8("："), pBox));
        QLineEdit* pField = Field(Rule.Option, QString::fromUtf8(Rule.szCaption), Rule.szEmpty);
        pField->setFixedWidth(Rule.nWidth);
        pDay->addWidget(pField);
        pDay->addSpacing(8);
    }
    // Takes up the spare width, so that the three fields stay together on the left.
    pDay->addStretch(1);
    pColumn->addLayout(pDay);
    auto* pNotes = new QLabel(QString::fromUtf8("时段如 08:00-12:00,22:00-02:00；星期如 1-5 或 6,7；"
                                                "停止条件如 铜>=500;未知1<3，满足任一条即停止。"),
                              pBox);
    pNotes->setObjectName("LblRuleNotes");
    pNotes->setTextFormat(Qt::PlainText);
    pNotes->setWordWrap(true);
    pColumn->addWidget(pNotes);

    // From 11 the box reaches 462, the right edge of the ore list (309 + 153).
    constexpr int kWidth = 451;
    // The notes wrap, so the height depends on the width and has to be asked for at exactly this
    // one. No layout of the panel places the box, hence the geometry set by hand; the constructor
    // needs this height to place the save button.
    const int nHeight = pColumn->hasHeightForWidth() ? pColumn->heightForWidth(kWidth) : pColumn->sizeHint().height();
    pBox->setGeometry(11, nTop, kWidth, nHeight);
    return pBox;
}

std::size_t TFrmSetting::RuleField(TOption Option) {
    // The first rule option gives 0, the next one 1. The option must be a rule option: one before
    // kFirstRuleOption would wrap round to a huge unsigned index.
    return static_cast<std::size_t>(Option) - static_cast<std::size_t>(kFirstRuleOption);
}

int TFrmSetting::PriorityFromText(const QString& szText) {
    bool bOk = false;
    const int nValue = szText.toInt(&bOk);
    // Text that is not a whole number gives 0, and so does one too large for an int; other numbers
    // are held to the option's range. With the range 0-65535 that the dialog names, 70000 becomes
    // 65535 while 99999999999 becomes 0.
    return bOk ? OptionRow(TOption::KuangOrder).Clamp(nValue) : 0;
}

void TFrmSetting::CBGetGiftMaxClick() {
    F_options.GetGiftLimit(CBGetGiftMax->isChecked());
    // Takes effect at once, without the save button; the settings file gets it on the next save.
    // Setting 2 carries the check as 1 or 0, and setting 3 the number from SEGetGiftMax.
    F_engine.SetSetting(2, CBGetGiftMax->isChecked() ? 1 : 0);
}

void TFrmSetting::CBCleanBagNoKuangClick() {
    F_options.CleanBagNoKuang(CBCleanBagNoKuang->isChecked());
    F_engine.SetSetting(1, CBCleanBagNoKuang->isChecked() ? 1 : 0);
}

void TFrmSetting::CBOpenAllTimerOnCreateClick() {
    // Kept in the options alone; the engine is not told.
    F_options.OpenAllTimerOnCreate(CBOpenAllTimerOnCreate->isChecked());
}

void TFrmSetting::SEGetGiftMaxChange() {
    F_options.GetGiftLimitNum(SEGetGiftMax->value());
    F_engine.SetSetting(3, SEGetGiftMax->value());
}

void TFrmSetting::LsvWaKuangOrderDblClick() {
    const QList<QTreeWidgetItem*> Asked = LsvWaKuangOrder->selectedItems();
    // A double click on the empty part of a list with nothing selected asks nothing.
    if (Asked.isEmpty()) {
        return;
    }
    QInputDialog Dialog(this);
    Dialog.setObjectName("PriorityDialog");
    Dialog.setInputMode(QInputDialog::TextInput);
    Dialog.setWindowTitle(QString::fromUtf8("请输入优先级"));
    Dialog.setLabelText(QString::fromUtf8("请输入优先级(0-65535)："));
    // The row's own priority, to be changed or kept: Cancel leaves the row as it was.
    Dialog.setTextValue(Asked.front()->text(1));
    if (Dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The row selected now: the dialog was modal, but the list may have changed its mind meanwhile.
    const QList<QTreeWidgetItem*> Selected = LsvWaKuangOrder->selectedItems();
    if (!Selected.isEmpty()) {
        // Changes only the text in the list. The options and the engine get the priority when the
        // save button reads the rows.
        Selected.front()->setText(1, QString::number(PriorityFromText(Dialog.textValue())));
    }
}

void TFrmSetting::BtnSaveClick() {
    // A rule that cannot be read would be off while the player believes it holds: nothing is saved until each is.
    std::array<std::string, kRuleOptionCount> Rules;
    for (std::size_t i = 0; i < kRuleOptionCount; ++i) {
        const auto Option = static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + i);
        // The trimmed text is kept, so that what was checked is exactly what is stored below.
        Rules[i] = EdtRules[i]->text().trimmed().toStdString();
        // The first rule that cannot be read ends the save before any option is touched. Its field
        // gets the focus with its text selected, ready to be typed over.
        if (const std::optional<std::string> szError = RuleValueError(OptionRow(Option).szKey, Rules[i])) {
            EdtRules[i]->setFocus();
            EdtRules[i]->selectAll();
            QMessageBox::warning(this, QApplication::applicationDisplayName(),
                                 F_ruleNames[i] + QString::fromUtf8("：") + QString::fromStdString(*szError));
            return;
        }
    }
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        const QTreeWidgetItem* pRow = LsvWaKuangOrder->topLevelItem(static_cast<int>(i));
        bool bOk = false;
        const int nOrder = pRow->text(1).toInt(&bOk);
        F_options.KuangSettingKuangOrder[i] = bOk ? nOrder : 0;
        F_options.KuangSettingKuangOpen[i] = pRow->checkState(0) == Qt::Checked;
    }
    F_options.KuangSettingMinKuangChu(SEMinKuangChu->value());
    F_options.KuangSettingMaxDiaoXiang(SEMaxDiaoXiang->value());
    F_options.NotifyWebhookUrl(EdtWebhookUrl->text().trimmed().toStdString());
    // The text rather than the index, so that a format known only from the file, added by
    // ShowNotifyOptions, survives a save.
    F_options.NotifyWebhookFormat(CobWebhookFormat->currentText().toStdString());
    TNoticeSet Events;
    for (std::size_t i = 0; i < kAllNotices.size(); ++i) {
        if (CBNotifyEvents[i]->isChecked()) {
            Events.Add(kAllNotices[i]);
        }
    }
    F_options.NotifyEvents(NoticeEventsText(Events));
    F_options.RemoteEnabled(CBRemoteEnabled->isChecked());
    F_options.RemotePort(SERemotePort->value());
    F_options.RemoteBind(EdtRemoteBind->text().trimmed().toStdString());
    for (std::size_t i = 0; i < kRuleOptionCount; ++i) {
        // The texts are moved out, so Rules must not be read after this loop.
        F_options.Rule(static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + i), std::move(Rules[i]));
    }
    // The next initialisation mines by the list as saved, whether or not the file could be written.
    F_engine.SetKuangSetting(KuangSettingOf(F_options));
    try {
        // A failure arrives as an exception. The options and the engine keep the new values then,
        // but Saved() is not emitted, so its listeners hear only of saves that reached the file.
        F_options.SaveToFile(F_settingsFile);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()));
        return;
    }
    emit Saved();
}

void TFrmSetting::ShowPlayOptions() {
    CBCleanBagNoKuang->setChecked(F_options.CleanBagNoKuang());
    CBGetGiftMax->setChecked(F_options.GetGiftLimit());
    // The field keeps its range; a stored number beyond it comes back clamped through its change handler.
    SEGetGiftMax->setValue(F_options.GetGiftLimitNum());
    // So do the thresholds, whose handler tells the engine; the options get them back when saved.
    SEMinKuangChu->setValue(F_options.KuangSettingMinKuangChu());
    SEMaxDiaoXiang->setValue(F_options.KuangSettingMaxDiaoXiang());
    // The rows exist since the constructor, one a kind, and are only rewritten here, so the method
    // can be called again at any time.
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        QTreeWidgetItem* pRow = LsvWaKuangOrder->topLevelItem(static_cast<int>(i));
        pRow->setText(1, QString::number(F_options.KuangSettingKuangOrder[i]));
        pRow->setCheckState(0, F_options.KuangSettingKuangOpen[i] ? Qt::Checked : Qt::Unchecked);
    }
}

void TFrmSetting::ShowNotifyOptions() {
    EdtWebhookUrl->setText(QString::fromStdString(F_options.NotifyWebhookUrl()));
    // A format the list does not know is shown as the file has it: the log has said why no notice goes out.
    const std::optional<TWebhookFormat> Format = ParseWebhookFormat(F_options.NotifyWebhookFormat());
    if (Format) {
        CobWebhookFormat->setCurrentIndex(static_cast<int>(
            std::find(kAllWebhookFormats.begin(), kAllWebhookFormats.end(), *Format) - kAllWebhookFormats.begin()));
    } else {
        const QString szUnknown = QString::fromStdString(F_options.NotifyWebhookFormat());
        // Added once only, however often the options are shown. It has to be in the list before it
        // is chosen, because setCurrentText on a box that cannot be edited selects nothing but
        // existing items.
        if (CobWebhookFormat->findText(szUnknown) < 0) {
            CobWebhookFormat->addItem(szUnknown);
        }
        CobWebhookFormat->setCurrentText(szUnknown);
    }
    const TNoticeSet Events = ParseNoticeEvents(F_options.NotifyEvents()).Events;
    for (std::size_t i = 0; i < kAllNotices.size(); ++i) {
        CBNotifyEvents[i]->setChecked(Events.Has(kAllNotices[i]));
    }
}

void TFrmSetting::ShowRemoteOptions() {
    CBRemoteEnabled->setChecked(F_options.RemoteEnabled());
    // The field holds the port to its range, as the server will.
    SERemotePort->setValue(F_options.RemotePort());
    EdtRemoteBind->setText(QString::fromStdString(F_options.RemoteBind()));
}

void TFrmSetting::ShowRuleOptions() {
    for (std::size_t i = 0; i < kRuleOptionCount; ++i) {
        // Shown as stored, without a check: a rule in the file that cannot be read appears in its
        // field, and the next save stops at it.
        EdtRules[i]->setText(QString::fromStdString(
            F_options.Rule(static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + i))));
    }
}

void TFrmSetting::ShowRemoteToken(const QString& szToken) {
    EdtRemoteToken->setText(szToken);
    BtnCopyRemoteToken->setEnabled(!szToken.isEmpty());
}

void TFrmSetting::BtnCopyRemoteTokenClick() {
    QGuiApplication::clipboard()->setText(EdtRemoteToken->text());
    emit TokenCopied();
}

bool TFrmSetting::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // A scroll area's mouse events arrive at its viewport, not at the list itself. The first press
    // of the double click has already selected the row under the pointer, so the handler can go by
    // the selection. Returning true keeps the list from handling the double click as well.
    if (pWatched == LsvWaKuangOrder->viewport() && pEvent->type() == QEvent::MouseButtonDblClick) {
        LsvWaKuangOrderDblClick();
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

}  // namespace mossbell
