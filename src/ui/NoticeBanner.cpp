/*
 * Keeps a column of coloured message lines, one slot per topic, and builds a line's widgets only
 * when its topic is first shown. The topic's number indexes the look table and four parallel
 * arrays holding the line, its label, its action button and its callback. ShowNotice turns an
 * event into a ShowLine or Clear call, and the close button ends in Clear too. Clear empties the
 * slot at once but leaves the widgets to the event loop, so a topic can be shown again straight
 * away.
 */
#include "ui/NoticeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "text/TextDecode.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace mossbell {

namespace {

// One row per topic, in the order of TBannerTopic, because the enum's value picks the row: Mining
// is 3 and takes the fourth. A reordered enum needs its rows moved as well.
struct RTopicLook {
    const char* szName;
    const char* szBackground;
    const char* szBorder;
    const char* szText;
};

// Red where play has stopped, orange where it waits, amber where one part of it stopped, green for news.
constexpr std::array<RTopicLook, kBannerTopicCount> kLooks = {{
    {"Session", "#fdecea", "#e57373", "#b71c1c"},
    {"Network", "#fff4e5", "#ffb74d", "#8a4b00"},
    {"Loader", "#fdecea", "#e57373", "#b71c1c"},
    {"Mining", "#fffbe6", "#ffd54f", "#6d5300"},
    {"Summary", "#e8f5e9", "#81c784", "#1b5e20"},
    {"GamePage", "#fff4e5", "#ffb74d", "#8a4b00"},
}};

}  // namespace

TNoticeBanner::TNoticeBanner(QWidget* pParent) : QWidget(pParent) {
    setObjectName("NoticeBanner");
    auto* pColumn = new QVBoxLayout(this);
    pColumn->setContentsMargins(0, 0, 0, 0);
    pColumn->setSpacing(0);
    hide();
}

// The first call for a topic builds its line at the bottom of the column; later calls reuse the
// widgets, so the line keeps its place until it is cleared.
void TNoticeBanner::ShowLine(TBannerTopic Topic, const QString& szTitle, const QString& szText, const QDateTime& Time,
                             RBannerAction Action) {
    const std::size_t i = Index(Topic);
    const RTopicLook& Look = kLooks[i];
    if (!F_lines[i]) {
        auto* pLine = new QWidget(this);
        pLine->setObjectName(QStringLiteral("Banner") + Look.szName);
        pLine->setAttribute(Qt::WA_StyledBackground);
        // The selector names this one widget, for example #BannerMining, so the border and
        // background are not repeated on the label and buttons inside it.
        pLine->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border-bottom: 1px solid %3; }")
                                 .arg(pLine->objectName(), Look.szBackground, Look.szBorder));
        auto* pRow = new QHBoxLayout(pLine);
        pRow->setContentsMargins(10, 3, 4, 3);
        auto* pLabel = new QLabel(pLine);
        pLabel->setObjectName("LblBanner");
        pLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Look.szText));
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setWordWrap(true);
        pRow->addWidget(pLabel, 1);
        auto* pClose = new QToolButton(pLine);
        pClose->setObjectName("BtnBannerClose");
        pClose->setText("×");
        pClose->setToolTip("关闭");
        pClose->setAutoRaise(true);
        pClose->setFocusPolicy(Qt::NoFocus);
        connect(pClose, &QToolButton::clicked, this, [this, Topic] {
            // Cleared before the signal, so a directly connected slot already finds HasLine false.
            // Clear itself emits nothing.
            Clear(Topic);
            emit LineClosed(Topic);
        });
        pRow->addWidget(pClose);
        layout()->addWidget(pLine);
        F_lines[i] = pLine;
        F_labels[i] = pLabel;
    }
    F_labels[i]->setText(Time.toString("hh:mm:ss") + "  " + szTitle + (szText.isEmpty() ? QString() : "：" + szText));
    // The click handler looks this up at each click, so a reused button runs the newest action
    // without being reconnected.
    F_actions[i] = std::move(Action.fnClicked);
    if (Action.szCaption.isEmpty()) {
        // The slot is emptied first, so a later call with a caption builds a new button instead of
        // reusing one due for deletion.
        if (QToolButton* pButton = std::exchange(F_actionButtons[i], nullptr)) {
            pButton->hide();
            pButton->deleteLater();  // it may be the button being clicked
        }
    } else {
        if (!F_actionButtons[i]) {
            auto* pButton = new QToolButton(F_lines[i]);
            pButton->setObjectName("BtnBannerAction");
            pButton->setFocusPolicy(Qt::NoFocus);
            connect(pButton, &QToolButton::clicked, this, [this, i] {
                // A copy: the action may clear the line, and with it the one kept here.
                if (const std::function<void()> fnAction = F_actions[i]) {
                    fnAction();
                }
            });
            // Before the close button.
            auto* pRow = static_cast<QHBoxLayout*>(F_lines[i]->layout());
            // With the label and close button in the row, count is 2 and the button goes in at 1,
            // between them.
            pRow->insertWidget(pRow->count() - 1, pButton);
            F_actionButtons[i] = pButton;
        }
        F_actionButtons[i]->setText(Action.szCaption);
    }
    show();
}

void TNoticeBanner::Clear(TBannerTopic Topic) {
    const std::size_t i = Index(Topic);
    if (!F_lines[i]) {
        return;
    }
    // Later: the line may be the one whose close button is being clicked.
    F_lines[i]->hide();
    // The label and buttons are children of the line and go with it, so their pointers are only
    // reset below.
    F_lines[i]->deleteLater();
    F_lines[i] = nullptr;
    F_labels[i] = nullptr;
    F_actionButtons[i] = nullptr;
    F_actions[i] = {};
    if (std::all_of(F_lines.begin(), F_lines.end(), [](const QWidget* p) { return p == nullptr; })) {
        hide();
    }
}

QString TNoticeBanner::LineText(TBannerTopic Topic) const {
    const QLabel* pLabel = F_labels[Index(Topic)];
    return pLabel ? pLabel->text() : QString();
}

std::optional<bool> TNoticeBanner::ShowNotice(const RNotice& Notice) {
    const auto Open = [&](TBannerTopic Topic) {
        const QDateTime Time = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(Notice.Time.time_since_epoch()).count());
        // No action is passed, so a notice also removes a button that an earlier ShowLine gave the
        // same topic.
        ShowLine(Topic, QString::fromStdString(WithoutControls(Notice.szTitle)),
                 QString::fromStdString(WithoutControls(Notice.szText)), Time);
    };
    switch (Notice.Event) {
        case TNotice::SessionLost:
            Open(TBannerTopic::Session);
            return true;
        case TNotice::SessionRestored:
            Clear(TBannerTopic::Session);
            return false;
        case TNotice::NetworkDown:
            Open(TBannerTopic::Network);
            return true;
        case TNotice::NetworkRestored:
            Clear(TBannerTopic::Network);
            return false;
        case TNotice::MiningStopped:
            Open(TBannerTopic::Mining);
            return true;
        case TNotice::DailySummary:
            // News rather than trouble: it stays until the player closes it or the next day's replaces it.
            Open(TBannerTopic::Summary);
            return false;
        case TPlayEvent::RunEnded:
        case TPlayEvent::InventoryRead:
        case TPlayEvent::SessionCaptured:
            break;  // events, never notices
    }
    return std::nullopt;
}

}  // namespace mossbell
