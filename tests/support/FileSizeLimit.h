#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace mossbell::test {

// Lowers the largest file this process may write, the one limit that stops a write part-way even for
// root. The signal that would end the process is ignored meanwhile, so the write reports the error.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t nBytes) {
        struct sigaction Ignore {};
        Ignore.sa_handler = SIG_IGN;
        if (::getrlimit(RLIMIT_FSIZE, &FOldLimit) != 0 || ::sigaction(SIGXFSZ, &Ignore, &FOldAction) != 0) {
            return;
        }
        rlimit Limit = FOldLimit;
        Limit.rlim_cur = nBytes;
        FActive = ::setrlimit(RLIMIT_FSIZE, &Limit) == 0;
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOldLimit);
        ::sigaction(SIGXFSZ, &FOldAction, nullptr);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool Active() const { return FActive; }

  private:
    rlimit FOldLimit{};
    struct sigaction FOldAction {};
    bool FActive = false;
};

}  // namespace mossbell::test
