#pragma once

#include "settings/untIniOptions.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mossbell {

// Everything the command line can say. Defaults are those of the window at start-up.
struct RCliOptions {
    enum class TCommand { Run, Schedule, Capture, History };
    TCommand Command = TCommand::Run;
    std::vector<std::string> Actions;

    // capture
    std::string szCaptureUrl;

    // schedule
    std::optional<int> nTicks;  // unset: until SIGINT or SIGTERM
    int nTickMs = 1000;
    std::optional<std::vector<int>> Switches;  // slots switched on; unset: as the window's start-up does
    // The status server: given a port, it serves for this run (0: a port the system chooses); unset, the
    // options file's [Remote] section says whether, where and on which port.
    std::optional<int> nApiPort;
    std::optional<std::string> szApiBind;

    // history
    int nHistoryDays = 7;
    bool bHistoryCsv = false;

    std::string szServiceUrl;
    std::string szReferer;
    std::string szUid;
    std::string szSid;

    // Unset: the default profile, whose files lie beside the executable.
    std::optional<std::string> szProfile;
    std::optional<std::string> szSettingsFile;
    // Unset: the options file's value, held to the field's range, as the window shows it at start.
    std::optional<int> nGongFangLevel;
    std::optional<int> nMinPickaxes;
    std::optional<int> nMaxStatues;
    int nReadTimeoutMs = 20000;
    bool bLogTime = false;  // hh:nn:ss before each log line, on stdout and in the log file
    // Unset: the options file's [Notify] values. An empty address turns the webhook off.
    std::optional<std::string> szNotifyUrl;
    std::optional<std::string> szNotifyFormat;
    // Unset: the named profile's history.db, else history.db beside the options file that is loaded.
    std::optional<std::string> szHistoryFile;
    bool bNoHistory = false;
};

// Parses the command line. Returns the exit status when the program is to stop at once: 0 after --help,
// 2 after a usage error (a one-line message on err). Action names are checked against ValidActions.
std::optional<int> ParseCliOptions(int argc, const char* const* argv, const std::vector<std::string>& ValidActions,
                                   RCliOptions& Options, std::ostream& out, std::ostream& err);

}  // namespace mossbell
