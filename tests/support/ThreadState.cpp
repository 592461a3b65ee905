#include "support/ThreadState.h"

#include "support/FileText.h"

#include <unistd.h>

#include <string>
#include <thread>

namespace mossbell::test {

namespace {

// The one-letter state of /proc/self/task/<id>/stat, or 0 when the thread is gone. The name in
// parentheses before it may hold anything, so the state is found after the last ')'.
char ThreadStateLetter(int nThreadId) {
    const std::string szStat = ReadFileText("/proc/self/task/" + std::to_string(nThreadId) + "/stat");
    const std::size_t nClose = szStat.rfind(')');
    if (nClose == std::string::npos || nClose + 2 >= szStat.size()) {
        return 0;
    }
    return szStat[nClose + 2];
}

}  // namespace

int CurrentThreadId() {
    return static_cast<int>(gettid());
}

bool WaitUntilAsleep(int nThreadId, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const char cState = ThreadStateLetter(nThreadId);
        if (cState == 'S') {
            return true;
        }
        if (cState == 0 || cState == 'Z' || cState == 'X' || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
}

}  // namespace mossbell::test
