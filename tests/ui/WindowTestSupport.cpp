#include "WindowTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace mossbell::test {

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) {
        return true;
    }
    const QDeadlineTimer Deadline(timeout);
    QEventLoop Loop;
    // What done() watches may change on another thread without an event for this loop: look again often,
    // while the loop sleeps between events rather than spinning.
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, &Loop, [&] {
        if (done() || Deadline.hasExpired()) {
            Loop.quit();
        }
    });
    Poll.start(5);
    Loop.exec();
    return done();
}

void Settle() {
    // Twice: the first marker runs after everything queued before it, the platform's events among them,
    // whose handlers may queue more; the second runs after that.
    for (int nRound = 0; nRound < 2; ++nRound) {
        bool bRan = false;
        QTimer::singleShot(0, [&bRan] { bRan = true; });
        EXPECT_TRUE(Pump([&] { return bRan; })) << "the event loop did not turn";
    }
}

QVariant RunScript(QWebEnginePage& Page, const QString& szScript, std::chrono::milliseconds timeout) {
    // Shared: a late answer must still find its place.
    auto pResult = std::make_shared<std::optional<QVariant>>();
    Page.runJavaScript(szScript, QWebEngineScript::MainWorld, [pResult](const QVariant& v) { *pResult = v; });
    EXPECT_TRUE(Pump([&] { return pResult->has_value(); }, timeout)) << szScript.toStdString();
    return pResult->value_or(QVariant());
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> answer) : F_answer(std::move(answer)) {
    QObject::connect(&F_timer, &QTimer::timeout, [this] {
        if (QWidget* pModal = QApplication::activeModalWidget()) {
            F_timer.stop();
            F_bSeen = true;
            F_answer(pModal);
        }
    });
    F_timer.start(5);
}

}  // namespace mossbell::test
