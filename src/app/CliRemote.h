#pragma once

#include "app/CliCommands.h"
#include "remote/RemoteHost.h"
#include "settings/Profile.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace mossbell {

struct RCliOptions;
class TActionScheduler;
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

// The command-line runner as the status server's host: the schedule's switches and run-now buttons, `run`'s
// actions, the engine's state and the panel's counts. User-interface thread, as every host call.
class TCliRemoteHost final : public TRemoteHost {
  public:
    TCliRemoteHost(RCliContext& Context, TActionScheduler& Scheduler, const RCliRemote& Remote,
                   std::chrono::milliseconds Tick);

    RRemoteStatus Status() override;
    std::optional<std::filesystem::path> RecordsFile() const override { return F_remote.RecordsFile; }
    void SetSwitch(int nSlot, bool bOn) override;
    bool Run(const std::string& szAction) override;
    void Pause() override;
    void Resume() override;

  private:
    RCliContext& F_context;
    TActionScheduler& F_scheduler;
    const RCliRemote& F_remote;
    std::chrono::milliseconds F_tick;
};

}  // namespace mossbell
