#pragma once

// Helpers of the window tests: turning the Qt event loop until something happens, answering modal dialogs
// from inside their own event loop, and running a page's scripts for their value.

#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>

class QWebEnginePage;
class QWidget;

namespace mossbell::test {

// Turns the event loop until done() holds or the time is up; false when the time ran out. The bound is
// a generous one for a busy machine, never a time that a verdict depends on.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Turns the event loop until what is queued now has run, and what that queued in turn. Afterwards what the
// last step deferred (a zero-time timer, a queued call, the platform's answer to a window change) has
// happened, so that a check that something did not happen means it.
void Settle();

// Runs a script in the page's own world, as the page's scripts would, and waits for its value.
QVariant RunScript(QWebEnginePage& Page, const QString& szScript,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// While it lives, answers the next modal dialog from inside the dialog's own event loop.
class ModalAnswer {
  public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer);
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool Seen() const { return F_bSeen; }

  private:
    std::function<void(QWidget*)> F_answer;
    QTimer F_timer;
    bool F_bSeen = false;
};

}  // namespace mossbell::test
