#pragma once

#include "engine/UiThread.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace mossbell {

// The hand-off to Qt's main thread. A run's procedure waits in a queue that the main thread's event loop
// drains; the run blocks until it has run. Once shutdown has begun, waiting and later hand-offs are
// refused, so a run can never hang the exit by waiting for an event loop that no longer turns.
class QtUiThread final : public QObject, public UiThread {
    Q_OBJECT
public:
    // Must be created on the thread that will run Qt's event loop.
    QtUiThread();
    ~QtUiThread() override;

    void runSync(std::function<void()> fn) override;
    bool isUiThread() const override;

    // Refuses every waiting and later hand-off with TUiShutdown. Called on the main thread when the
    // application is about to leave its event loop.
    void shutdown();
    bool isShuttingDown() const;

private:
    struct RTask;
    Q_INVOKABLE void drain();

    const std::thread::id F_uiThread;
    mutable std::mutex F_mutex;
    std::deque<std::shared_ptr<RTask>> F_queue;
    bool F_shutdown = false;
};

}  // namespace mossbell
