#pragma once

// Helpers of the window tests: turning the Qt event loop until something happens, and answering modal
// dialogs from inside their own event loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace mossbell::test {

// Turns the event loop until done() or the time is up; false when the time ran out.
inline bool Pump(const std::function<bool()>& done, int msTimeout = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > msTimeout) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void PumpFor(int msTime) {
    Pump([] { return false; }, msTime);
}

// While it lives, answers the next modal dialog from inside the dialog's own event loop.
class ModalAnswer {
  public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : F_answer(std::move(answer)) {
        QObject::connect(&F_timer, &QTimer::timeout, [this] {
            if (QWidget* pModal = QApplication::activeModalWidget()) {
                F_timer.stop();
                F_bSeen = true;
                F_answer(pModal);
            }
        });
        F_timer.start(5);
    }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool Seen() const { return F_bSeen; }

  private:
    std::function<void(QWidget*)> F_answer;
    QTimer F_timer;
    bool F_bSeen = false;
};

}  // namespace mossbell::test
