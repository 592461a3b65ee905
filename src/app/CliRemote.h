#pragma once

#include "settings/Profile.h"

#include <filesystem>
#include <ostream>

namespace mossbell {

struct RCliOptions;
class TGameAction;
class TIniOptions;
class TRemoteKeeper;

// Where the status server's token is kept: in a named profile's folder, else beside the options file in use
// (for the default profile, that is its folder).
std::filesystem::path RemoteTokenFile(const RProfilePlaces& Profile, const std::filesystem::path& SettingsFile);

// Whether standard error goes to the system journal, as under a service manager: the stream it connected
// there is named in JOURNAL_STREAM ("device:inode"). Whoever may read the system's logs reads what goes there.
bool StderrIsTheJournal();

// Starts the status server of `schedule` in Remote, when --api-port or the options file's [Remote] Enabled
// asks for it (Remote.Server() stays null otherwise). Prints "token: <token>" on err when it made the token
// ("token-file: <file>" instead when err is the journal, which others may read), and always "api: <address>" once it
// listens; a server that listens beyond loopback says so in the log. Returns 0, or 1 with one line on err when the
// token file cannot be used or the address cannot be listened on.
int StartCliRemote(const RCliOptions& Args, const TIniOptions& Options, TGameAction& Engine, std::ostream& Err,
                   TRemoteKeeper& Remote);

}  // namespace mossbell
