// The log page's text box as the engine's log container: lines, the clear limit, detaching, and following the
// newest line.

#include "ui/LogFrm.h"

#include "WindowTestSupport.h"
#include "engine/GameAction.h"
#include "logging/UntTIO.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "ui/QtUiThread.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mossbell {
namespace {

class LogFrmTest : public ::testing::Test {
  protected:
    QStringList BoxLines() const {
        QStringList Lines;
        const QTextDocument* pDoc = pPage->mmoLog->document();
        if (pDoc->isEmpty()) {
            return Lines;
        }
        for (QTextBlock Block = pDoc->begin(); Block.isValid(); Block = Block.next()) {
            Lines << Block.text();
        }
        return Lines;
    }

    test::TempDir Logs;
    std::shared_ptr<QtUiThread> pUi = std::make_shared<QtUiThread>();
    std::unique_ptr<TGameAction> pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
    std::unique_ptr<TFrmLog> pPage = std::make_unique<TFrmLog>(*pEngine);
};

TEST_F(LogFrmTest, EngineLinesShowOnePerLineAndTheIndexesCountBoxLines) {
    EXPECT_TRUE(pPage->mmoLog->isReadOnly());
    EXPECT_EQ(pEngine->Gio().输出日志("", 日志类型_信息), 0);  // an empty first line is a line too
    EXPECT_EQ(pEngine->Gio().输出日志("[SYSTEM]获取用户信息", 日志类型_信息), 1);
    // A message is one line; the output's own separator is what makes it two.
    pEngine->Gio().是否需要分割字符(true);
    pEngine->Gio().分割字符串("b");
    EXPECT_EQ(pEngine->Gio().输出日志("a", 日志类型_信息), 2);
    pEngine->Gio().是否需要分割字符(false);
    EXPECT_EQ(pEngine->Gio().输出日志("c", 日志类型_信息), 4);
    EXPECT_EQ(BoxLines(), (QStringList{"", "[SYSTEM]获取用户信息", "a", "b", "c"}));
}

TEST_F(LogFrmTest, TheThousandAndFirstLineEmptiesTheBox) {
    for (int i = 0; i < 1000; ++i) {
        pEngine->AddBrowserLog("[SYSTEM]" + std::to_string(i));
    }
    EXPECT_EQ(BoxLines().size(), 1000);
    EXPECT_EQ(pEngine->Gio().输出日志("[SYSTEM]1000", 日志类型_信息), 1000);
    EXPECT_TRUE(BoxLines().isEmpty());
    EXPECT_EQ(pEngine->Gio().输出日志("[SYSTEM]1001", 日志类型_信息), 0);
    EXPECT_EQ(BoxLines(), QStringList{"[SYSTEM]1001"});
    const std::string file = test::LogFolderText(Logs.path());
    EXPECT_NE(file.find("[SYSTEM]999\r\n[SYSTEM]1000\r\n[SYSTEM]1001\r\n"), std::string::npos);
}

TEST_F(LogFrmTest, AtTheBottomTheBoxFollowsWhateverShrinksItScrolledUpItStaysAndCtrlEndFollowsAgain) {
    QPlainTextEdit& Box = *pPage->mmoLog;
    QScrollBar& Bar = *Box.verticalScrollBar();
    pPage->resize(400, 300);
    pPage->show();
    const auto Press = [&](Qt::Key Key) {
        QKeyEvent Event(QEvent::KeyPress, Key, Qt::ControlModifier);
        QApplication::sendEvent(&Box, &Event);
    };
    int nNext = 0;
    const auto Add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            pEngine->AddBrowserLog("[SYSTEM]第 " + std::to_string(nNext++) + " 行");
        }
        test::Settle();
    };
    // The newest line whole in the box's sight, not cut by its lower edge.
    const auto NewestLineWhole = [&] {
        QTextCursor End(Box.document());
        End.movePosition(QTextCursor::End);
        const QRect Line = Box.cursorRect(End);
        return Line.top() >= 0 && Line.bottom() < Box.viewport()->height();
    };
    const auto AtTheEnd = [&] { return Bar.value() == Bar.maximum() && NewestLineWhole(); };

    Add(60);
    ASSERT_GT(Bar.maximum(), 0);
    EXPECT_TRUE(AtTheEnd());

    // A banner line above the page takes some of its height; lines keep coming.
    for (const int nHeight : {270, 250}) {
        SCOPED_TRACE(nHeight);
        pPage->resize(400, nHeight);
        test::Settle();
        EXPECT_TRUE(AtTheEnd());
        Add(15);
        EXPECT_TRUE(AtTheEnd()) << Bar.value() << " of " << Bar.maximum();
    }

    // The player turns the wheel back: the box stays where the player left it, though the page shrinks.
    QWheelEvent Wheel(QPointF(50, 50), Box.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Box.viewport(), &Wheel);
    const int nLeftAt = Bar.value();
    ASSERT_LT(nLeftAt, Bar.maximum());
    EXPECT_FALSE(pPage->bFollowing());
    Add(15);
    pPage->resize(400, 230);
    test::Settle();
    EXPECT_EQ(Bar.value(), nLeftAt);
    EXPECT_FALSE(pPage->bFollowing());

    // Ctrl+End: to the end, and following again.
    Press(Qt::Key_End);
    EXPECT_TRUE(AtTheEnd());
    EXPECT_TRUE(pPage->bFollowing());
    Add(15);
    EXPECT_TRUE(AtTheEnd());
    // And back to the top with Ctrl+Home, where it stays.
    Press(Qt::Key_Home);
    EXPECT_EQ(Bar.value(), 0);
    Add(5);
    EXPECT_EQ(Bar.value(), 0);
}

TEST_F(LogFrmTest, APageThatGoesTakesItsBoxAlong) {
    pPage.reset();
    // No dangling box: the log output now has none, which it reports.
    EXPECT_THROW(pEngine->AddBrowserLog("[SYSTEM]x"), TLogError);
}

}  // namespace
}  // namespace mossbell
