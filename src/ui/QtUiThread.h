#pragma once

#include "threading/HandOffQueue.h"
#include "threading/UiThread.h"

#include <QObject>

#include <thread>

namespace mossbell {

// The hand-off to Qt's main thread: a run's procedure waits in a queue that the main thread's event loop
// drains, and the run blocks until it has run. Once shutdown has begun, waiting and later hand-offs are
// refused, so a run can never hang the exit by waiting for an event loop that no longer turns.
class QtUiThread final : public QObject, public UiThread {
    Q_OBJECT
  public:
    // Must be created on the thread that will run Qt's event loop.
    QtUiThread();

    void runSync(std::function<void()> fn) override;
    bool isUiThread() const override;
    // Runs fn on the main thread later, without waiting; dropped once shutdown has begun. Any thread.
    void post(std::function<void()> fn);

    // Refuses every waiting and later hand-off with TUiShutdown. Called on the main thread when the
    // application is about to leave its event loop.
    void shutdown() { F_queue.Shutdown(); }
    bool isShuttingDown() const { return F_queue.IsShutDown(); }

  private:
    Q_INVOKABLE void drain() { F_queue.Drain(); }

    const std::thread::id F_uiThread;
    THandOffQueue F_queue;
};

}  // namespace mossbell
