#pragma once

#include "settings/Profile.h"

#include <filesystem>
#include <memory>
#include <ostream>

namespace mossbell {

struct RCliOptions;
class TGameAction;
class TIniOptions;
class TRemoteServer;
class UiThread;

// Where the status server's token is kept: in a named profile's folder, else beside the options file in use
// (for the default profile, that is its folder).
std::filesystem::path RemoteTokenFile(const RProfilePlaces& Profile, const std::filesystem::path& SettingsFile);

// Whether standard error goes to the system journal, as under a service manager: the stream it connected
// there is named in JOURNAL_STREAM ("device:inode"). Whoever may read the system's logs reads what goes there.
bool StderrIsTheJournal();

// The status server of `schedule`, when --api-port or the options file's [Remote] Enabled asks for it
// (pServer stays null otherwise). Prints "token: <token>" on err when it made the token ("token-file: <file>"
// instead when err is the journal, which others may read), and always
// "api: <address>" once it listens; a server that listens beyond loopback says so in the log. Returns 0, or
// 1 with one line on err when the token file cannot be used or the address cannot be listened on.
int StartCliRemote(const RCliOptions& Args, const TIniOptions& Options, const std::filesystem::path& TokenFile,
                   TGameAction& Engine, std::shared_ptr<UiThread> pUi, std::ostream& Err,
                   std::unique_ptr<TRemoteServer>& pServer);

}  // namespace mossbell
