#pragma once

#include "settings/untIniOptions.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mossbell {

// Everything the command line can say. Defaults are those of the window at start-up.
struct RCliOptions {
    enum class TCommand { Run, Schedule, Capture, History, Plan };
    TCommand Command = TCommand::Run;
    std::vector<std::string> Actions;

    // capture
    std::string szCaptureUrl;

    // schedule
    std::optional<int> nTicks;  // unset: until SIGINT or SIGTERM
    int nTickMs = 1000;
    std::optional<std::vector<int>> Switches;  // slots switched on (also plan's); unset: as the window's start-up does
    // The status server: given a port, it serves for this run (0: a port the system chooses); unset, the
    // options file's [Remote] section says whether, where and on which port.
    std::optional<int> nApiPort;
    std::optional<std::string> szApiBind;

    // plan
    int nPlanHours = 24;

    // history
    int nHistoryDays = 7;
    bool bHistoryCsv = false;

    // The session: from the command line, else the session file, else the environment (MOSSBELL_UID, …).
    std::string szServiceUrl;
    std::string szReferer;
    std::string szUid;
    std::string szSid;
    std::optional<std::string> szSessionFile;

    // Unset: the default profile, whose files lie beside the executable.
    std::optional<std::string> szProfile;
    std::optional<std::string> szSettingsFile;
    // Unset: the options file's value, held to the field's range, as the window shows it at start.
    std::optional<int> nGongFangLevel;
    std::optional<int> nMinPickaxes;
    std::optional<int> nMaxStatues;
    int nReadTimeoutMs = 20000;
    bool bLogTime = false;  // hh:nn:ss before each log line, on stdout and in the log file
    // Unset: the options file's [Notify] values. An empty address turns the webhook off. The address may come
    // from the session file or the environment as the session does.
    std::optional<std::string> szNotifyUrl;
    std::optional<std::string> szNotifyFormat;
    // Unset: the named profile's history.db, else history.db beside the options file that is loaded.
    std::optional<std::string> szHistoryFile;
    bool bNoHistory = false;
};

// Parses the command line, and reads the session file and the environment for what it leaves out. Returns
// the exit status when the program is to stop at once: 0 after --help, 2 after a usage error, 1 when the
// session file cannot be used (a one-line message on err). Action names are checked against ValidActions. A
// session id or a webhook address with a secret given on the command line is a warning on err.
std::optional<int> ParseCliOptions(int argc, const char* const* argv, const std::vector<std::string>& ValidActions,
                                   RCliOptions& Options, std::ostream& out, std::ostream& err);

}  // namespace mossbell
