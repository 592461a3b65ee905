#include "ui/LogFrm.h"

#include "engine/GameAction.h"

#include <QKeyEvent>
#include <QKeySequence>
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

    // Every message starts a block of its own, an empty one included, so the box's line count is the
    // number of lines written since it was emptied.
    QTextCursor Cursor(F_edit.document());
    Cursor.movePosition(QTextCursor::End);
    if (F_nLines > 0) {
        Cursor.insertBlock();
    }
    Cursor.insertText(szText);
    F_nLines = F_edit.document()->blockCount();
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

    // The range changes with every line and with every change of the box's height: a box that follows goes
    // to its new end. Only the player's own scrolling (wheel, bar, keys) decides whether it follows.
    QScrollBar* pBar = mmoLog->verticalScrollBar();
    connect(pBar, &QScrollBar::actionTriggered, this,
            [this, pBar] { F_bFollow = pBar->sliderPosition() >= pBar->maximum(); });
    connect(pBar, &QScrollBar::rangeChanged, this, [this, pBar](int, int nMaximum) {
        if (F_bFollow) {
            pBar->setValue(nMaximum);
        }
    });
    mmoLog->installEventFilter(this);
    F_engine.SetLogComp(&F_ring);
}

bool TFrmLog::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // A read-only box has no text cursor to take to the end: Ctrl+End and Ctrl+Home move the view.
    if (pWatched == mmoLog && pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bEnd = pKey->matches(QKeySequence::MoveToEndOfDocument);
        if (bEnd || pKey->matches(QKeySequence::MoveToStartOfDocument)) {
            mmoLog->verticalScrollBar()->triggerAction(bEnd ? QAbstractSlider::SliderToMaximum
                                                            : QAbstractSlider::SliderToMinimum);
            return true;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

TFrmLog::~TFrmLog() {
    F_engine.SetLogComp(nullptr);
}

}  // namespace mossbell
