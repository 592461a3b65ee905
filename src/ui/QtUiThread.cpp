#include "ui/QtUiThread.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace mossbell {

struct QtUiThread::RTask {
    std::function<void()> fn;
    bool bDone = false;
    bool bRefused = false;
    std::exception_ptr error;
    std::condition_variable done;
};

QtUiThread::QtUiThread() : F_uiThread(std::this_thread::get_id()) {}

QtUiThread::~QtUiThread() { shutdown(); }

bool QtUiThread::isUiThread() const { return std::this_thread::get_id() == F_uiThread; }

void QtUiThread::runSync(std::function<void()> fn) {
    if (isUiThread()) {
        if (isShuttingDown()) {
            throw TUiShutdown();
        }
        fn();
        return;
    }
    auto task = std::make_shared<RTask>();
    task->fn = std::move(fn);
    std::unique_lock lock(F_mutex);
    if (F_shutdown) {
        throw TUiShutdown();
    }
    F_queue.push_back(task);
    // Queued to this object, which lives on the main thread: the event loop calls drain() there.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    task->done.wait(lock, [&] { return task->bDone || task->bRefused; });
    if (task->bRefused) {
        throw TUiShutdown();
    }
    if (task->error) {
        std::rethrow_exception(task->error);
    }
}

void QtUiThread::drain() {
    for (;;) {
        std::shared_ptr<RTask> task;
        {
            std::lock_guard lock(F_mutex);
            if (F_queue.empty() || F_shutdown) {
                return;
            }
            task = std::move(F_queue.front());
            F_queue.pop_front();
        }
        std::exception_ptr error;
        try {
            task->fn();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(F_mutex);
        task->error = error;
        task->bDone = true;
        task->done.notify_all();
    }
}

void QtUiThread::shutdown() {
    std::lock_guard lock(F_mutex);
    F_shutdown = true;
    for (auto& task : F_queue) {
        task->bRefused = true;
        task->done.notify_all();
    }
    F_queue.clear();
}

bool QtUiThread::isShuttingDown() const {
    std::lock_guard lock(F_mutex);
    return F_shutdown;
}

}  // namespace mossbell
