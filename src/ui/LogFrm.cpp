#include "ui/LogFrm.h"

#include "engine/GameAction.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace mossbell {

int TPlainTextMemo::AddLine(std::string_view szLine) {
    const int nIndex = F_nLines;
    QString szText = QString::fromUtf8(szLine.data(), static_cast<qsizetype>(szLine.size()));
    szText.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    QScrollBar* pBar = F_edit.verticalScrollBar();
    const bool bFollow = pBar->value() == pBar->maximum();
    // Every message starts a block of its own, an empty one included, so the box's line count is the
    // number of lines written since it was emptied.
    QTextCursor Cursor(F_edit.document());
    Cursor.movePosition(QTextCursor::End);
    if (F_nLines > 0) {
        Cursor.insertBlock();
    }
    Cursor.insertText(szText);
    F_nLines = F_edit.document()->blockCount();
    if (bFollow) {
        pBar->setValue(pBar->maximum());
    }
    return nIndex;
}

void TPlainTextMemo::Clear() {
    F_edit.clear();
    F_nLines = 0;
}

TFrmLog::TFrmLog(TGameAction& Engine, QWidget* pParent)
    : QWidget(pParent), mmoLog(new QPlainTextEdit(this)), F_engine(Engine), F_memo(*mmoLog) {
    setObjectName("FrmLog");
    setWindowTitle("Log");
    mmoLog->setObjectName("mmoLog");
    mmoLog->setReadOnly(true);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(mmoLog);
    F_engine.SetLogComp(&F_ring);
}

TFrmLog::~TFrmLog() {
    F_engine.SetLogComp(nullptr);
}

}  // namespace mossbell
