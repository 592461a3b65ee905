#include "app/CliHistory.h"

#include "app/CliOptions.h"
#include "records/RecordFile.h"
#include "records/RecordTable.h"
#include "settings/Profile.h"
#include "text/TextDecode.h"

#include <array>
#include <atomic>
#include <csignal>

namespace mossbell {

namespace {

std::atomic<int> g_nInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int nSignal) {
    g_nInterrupt.store(nSignal);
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

void CatchInterrupts() {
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
