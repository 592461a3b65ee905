#pragma once

#include <functional>
#include <stdexcept>

namespace mossbell {

// Thrown by a hand-off once the program has begun to shut down. A run that meets it ends quietly.
class TUiShutdown : public std::runtime_error {
  public:
    TUiShutdown() : std::runtime_error("the user interface is shutting down") {}
};

// The user-interface thread as background runs see it. Every log write and window change of a run
// goes through runSync, so widgets and the log file are only ever touched by one thread.
class UiThread {
  public:
    virtual ~UiThread() = default;

    // Runs fn on the user-interface thread and blocks until it has run; an exception thrown by fn
    // reaches the caller. Called on the user-interface thread itself, fn runs at once.
    // Throws TUiShutdown once shutdown has begun; fn then never runs.
    virtual void runSync(std::function<void()> fn) = 0;

    virtual bool isUiThread() const = 0;

    // Tells the thread's loop that something it may wait for besides a hand-off has happened (a run ended),
    // so that it looks again. Any thread. A loop that never waits for such things ignores it.
    virtual void wake() {}
};

}  // namespace mossbell
