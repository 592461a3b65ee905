#include "ui/QtUiThread.h"

#include <QMetaObject>

#include <utility>

namespace mossbell {

QtUiThread::QtUiThread() : F_uiThread(std::this_thread::get_id()) {}

bool QtUiThread::isUiThread() const {
    return std::this_thread::get_id() == F_uiThread;
}

void QtUiThread::post(std::function<void()> fn) {
    F_queue.Post(std::move(fn));
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void QtUiThread::runSync(std::function<void()> fn) {
    if (!isUiThread()) {
        // Queued to this object, which lives on the main thread: the event loop calls drain() there.
        F_queue.RunAndWait(std::move(fn), [this] { QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection); });
        return;
    }
    if (isShuttingDown()) {
        throw TUiShutdown();
    }
    fn();
}

}  // namespace mossbell
