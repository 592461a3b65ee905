#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace mossbell {

struct RCliOptions;
struct RProfilePlaces;

// The records file of a command line: --history, else the named profile's, else history.db beside the
// options file that is loaded.
std::filesystem::path CliHistoryFile(const RCliOptions& Options, const RProfilePlaces& Profile,
                                     const std::filesystem::path& SettingsFile);

// `history`: the per-day table of the last nDays days of the character szUid (--uid; without it the one that
// recorded last) on out, aligned or as CSV. Returns 0, or 1 with one line on err when the file cannot be read.
int PrintCliHistory(const std::filesystem::path& File, const std::string& szUid, int nDays, bool bCsv,
                    std::ostream& out, std::ostream& err);

// "summary: <item>: <count>" lines: the fixed items always, the detailed ones that occurred.
void PrintCliSummary(const std::map<std::string, std::int64_t>& Achieved, std::ostream& err);

// Ctrl-C and SIGTERM end `schedule` early but cleanly; a second one ends the program at once. fnWake is
// called (on a thread of its own) after each, so that a sleeping loop looks at InterruptSignal().
void CatchInterrupts(std::function<void()> fnWake = {});
// The signal that asked the program to stop, 0 while none did.
int InterruptSignal();

}  // namespace mossbell
