// The help page's texts keep the line breaks they were written with, however narrow the page.

#include "ui/HelpFrm.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace mossbell {
namespace {

TEST(HelpFrmTest, EveryLineOfTheTextsShowsAsOneLineAndANarrowPageScrollsSideways) {
    TFrmHelp Page;
    Page.resize(300, 400);  // far narrower than the longest line
    Page.show();
    for (QPlainTextEdit* pMemo : {Page.mmoVersion, Page.Memo1, Page.Memo2}) {
        SCOPED_TRACE(pMemo->objectName().toStdString());
        // Each tab's page gets its size when it is shown.
        Page.PC->setCurrentWidget(pMemo);
        QTextDocument& Text = *pMemo->document();
        auto* pLayout = qobject_cast<QPlainTextDocumentLayout*>(Text.documentLayout());
        ASSERT_NE(pLayout, nullptr);
        for (QTextBlock Block = Text.begin(); Block.isValid(); Block = Block.next()) {
            pLayout->ensureBlockLayout(Block);
            EXPECT_EQ(Block.layout()->lineCount(), 1) << Block.text().toStdString();
        }
        if (pMemo == Page.Memo1) {
            EXPECT_GT(pMemo->horizontalScrollBar()->maximum(), 0);
        }
    }
}

}  // namespace
}  // namespace mossbell
