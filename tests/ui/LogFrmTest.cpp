// The log page's text box as the engine's log container: lines, the clear limit, and detaching.

#include "ui/LogFrm.h"

#include "engine/GameAction.h"
#include "logging/UntTIO.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "ui/QtUiThread.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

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

TEST_F(LogFrmTest, APageThatGoesTakesItsBoxAlong) {
    pPage.reset();
    // No dangling box: the log output now has none, which it reports.
    EXPECT_THROW(pEngine->AddBrowserLog("[SYSTEM]x"), TLogError);
}

}  // namespace
}  // namespace mossbell
