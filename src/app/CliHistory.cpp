#include "app/CliHistory.h"

#include "app/CliOptions.h"
#include "records/RecordFile.h"
#include "records/RecordTable.h"
#include "settings/Profile.h"
#include "text/TextDecode.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

namespace mossbell {

namespace {

std::atomic<int> g_nInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// The write end of the pipe whose reader wakes the loop; -1 while nobody listens.
std::atomic<int> g_nWakeFd{-1};

extern "C" void OnInterrupt(int nSignal) {
    g_nInterrupt.store(nSignal);
    if (const int fd = g_nWakeFd.load(); fd >= 0) {
        const int nErrno = errno;
        [[maybe_unused]] const ssize_t nWritten = ::write(fd, "!", 1);
        errno = nErrno;
    }
}

// A signal handler may only set the flag and write to a pipe, and the loop sleeps until something wakes it:
// a thread of its own waits on the pipe and wakes the loop. It stays blocked in read() for the rest of the
// process, costing nothing.
void WatchInterrupts(std::function<void()> fnWake) {
    static std::once_flag Once;
    std::call_once(Once, [&] {
        int Fds[2];
        if (::pipe2(Fds, O_CLOEXEC) != 0) {
            return;  // the loop then learns of the signal at its next tick
        }
        ::fcntl(Fds[1], F_SETFL, O_NONBLOCK);
        std::thread([nFd = Fds[0], fnWake = std::move(fnWake)] {
            char c = 0;
            for (;;) {
                const ssize_t n = ::read(nFd, &c, 1);
                if (n > 0) {
                    fnWake();
                } else if (n == 0 || errno != EINTR) {
                    return;
                }
            }
        }).detach();
        g_nWakeFd.store(Fds[1]);
    });
}

}  // namespace

std::filesystem::path CliHistoryFile(const RCliOptions& Options, const RProfilePlaces& Profile,
                                     const std::filesystem::path& SettingsFile) {
    if (Options.szHistoryFile) {
        return *Options.szHistoryFile;
    }
    if (!Profile.szName.empty()) {
        return Profile.HistoryFile;
    }
    return SettingsFile.parent_path() / "history.db";
}

int PrintCliHistory(const std::filesystem::path& File, const std::string& szUid, int nDays, bool bCsv,
                    std::ostream& out, std::ostream& err) {
    std::vector<RDayTotals> Days;
    try {
        TRecordReader Reader(File);
        Days = Reader.DailyTotals(Reader.CharacterToShow(szUid), nDays);
    } catch (const std::exception& e) {
        err << "mossbell-cli: cannot read the records: " << WithoutControls(e.what()) << std::endl;
        return 1;
    }
    const RDayTable Table = MakeDayTable(Days);
    out << (bCsv ? DayTableCsv(Table) : DayTableText(Table)) << std::flush;
    return 0;
}

void PrintCliSummary(const std::map<std::string, std::int64_t>& Achieved, std::ostream& err) {
    for (const auto& [szItem, nCount] : ItemsInColumnOrder(Achieved)) {
        err << "summary: " << szItem << ": " << nCount << '\n';
    }
    err << std::flush;
}

void CatchInterrupts(std::function<void()> fnWake) {
    if (fnWake) {
        WatchInterrupts(std::move(fnWake));
    }
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESETHAND;  // the second one is not caught
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

int InterruptSignal() {
    return g_nInterrupt.load();
}

}  // namespace mossbell
