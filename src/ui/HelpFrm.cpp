/*
 * Builds the help page from string lists compiled into the program. Memo joins each list into one
 * read-only text box, and the constructor places the three boxes in tabs under the hint label.
 * Nothing changes after construction.
 */
#include "ui/HelpFrm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mossbell {

namespace {

const QStringList kReleaseNotes = {
    "版本更新历史：",
    "V1.03 [20150425]",
    "1、增加了自动挖矿：设置好矿石和优先级后勾选“自动挖矿”，雕像数达到上限时自动停止。",
    "2、调整了设置信息需要手动保存。",
    "3、增加了最小化到托盘功能。",
    "",
    "V1.02 [20150424]",
    "1、增加了帮助文件。",
    "2、过滤了部分平台页面框架出错时弹出的错误提示（例如本地框架游戏页）。",
    "3、增加操作倒计时显示，使其更为直观。",
    "4、设置默认显示状态面板。",
    "5、增加一键手里允许设置收礼次数。",
    "6、增加选项可设置清包不清理3种收礼用矿锄包。",
    "",
    "V1.01 [20150423]",
    "1、使用新的界面风格。",
    "2、调整辅助激活方式，使其可以更为便捷锁定正确的游戏。",
    "3、修正了本地游戏页中无法识别游戏的问题。",
    "4、增加了对本地论坛入口的特别支持。",
};

// Each entry becomes one line of the box. Where an indent literal has no comma after it, the
// compiler joins it to the next literal, so the two form a single entry; adding a comma there
// would put the indent on a line of its own.
const QStringList kQuestions = {
    "1、任务物品一直打不到怎么办？",
    "    "
    "如果开启了自动清理背包功能，会自动使用掉包囊内任何东西。这时候你需要暂时停止自动清理背包功能。等交了任",
    "务后再开启。就可以正常完成任务了。",
    "",
    "2、想一次性只收100个礼物，不想收多怎么办？",
    "    V1.02版本之后增加了设置功能，可设置一次性收礼次数。",
    "",
    "3、我想自动清理背包的时候不清理掉矿锄包怎么处理？",
    "    "
    "V1.02版本之后增加了设置功能，可设置不清理指定道具。但是需要注意的是，如果开启了不清理矿锄包，那么一键收",
    "礼功能也会无法使用，是为了防止出现无限收礼而无法清理背包导致收礼道具超出包囊大小浪费礼品。",
};

const QStringList kBeginnersGuide = {
    "[广告]游戏平台推荐：",
    "本地游戏世界门户 ——《苔铃矿工》，网址：http://127.0.0.1:8090/",
    "每日签到即送矿锄礼包，连续签到七天再送雕像一座。",
    "每周都有挖矿竞赛、竞技场排位赛等精彩活动。",
    "新人注册即领冒险宝箱钥匙和工坊加速卡。",
    "本辅助完美支持该平台，登录游戏后自动识别，无需任何设置。",
    "欢迎加入辅助QQ群交流心得！",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// The box is created without a parent; the tab widget takes ownership when addTab receives it.
QPlainTextEdit* Memo(const char* szName, const QStringList& Lines) {
    auto* pMemo = new QPlainTextEdit(Lines.join(QLatin1Char('\n')));
    pMemo->setObjectName(szName);
    pMemo->setReadOnly(true);
    pMemo->setFrameShape(QFrame::NoFrame);
    pMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The texts carry their own line breaks, some in the middle of a sentence: wrapping them again to the
    // page's width would break lines mid-word. A page narrower than a line scrolls sideways instead.
    pMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    pMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return pMemo;
}

}  // namespace

// Members are initialized in the order of their declaration in the class, so the list should keep
// that order.
TFrmHelp::TFrmHelp(QWidget* pParent)
    : QWidget(pParent),
      lbl1(new QLabel("↑↑↑\n此部分点击后可以在右侧显示状态面板，可用于控制辅助。", this)),
      PC(new QTabWidget(this)),
      mmoVersion(Memo("mmoVersion", kReleaseNotes)),
      Memo1(Memo("Memo1", kQuestions)),
      Memo2(Memo("Memo2", kBeginnersGuide)) {
    setObjectName("FrmHelp");
    setWindowTitle("Help");
    // Without this the widget may not paint its own background, and the white set below would not
    // show. The palette starts as a copy, so only the Window colour differs.
    setAutoFillBackground(true);
    QPalette White = palette();
    White.setColor(QPalette::Window, Qt::white);
    setPalette(White);

    lbl1->setObjectName("lbl1");
    PC->setObjectName("PC");
    PC->addTab(mmoVersion, "版本更新");
    PC->addTab(Memo1, "常见问题");
    PC->addTab(Memo2, "新手指导");
    PC->setCurrentIndex(0);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(8, 4, 8, 8);
    pLayout->addWidget(lbl1);
    // The stretch factor gives the spare height to the tabs, while the label keeps its own.
    pLayout->addWidget(PC, 1);
}

}  // namespace mossbell
