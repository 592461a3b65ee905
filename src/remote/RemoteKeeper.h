#pragma once

#include "remote/RemoteServer.h"
#include "remote/RemoteToken.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mossbell {

class TIniOptions;
class TRemoteHost;
class UiThread;

// What the [Remote] options ask of the status server: whether it runs, its port and the address it listens
// on.
struct RRemoteOptions {
    bool bEnabled = false;
    int nPort = 8095;
    std::string szBind = "127.0.0.1";

    bool operator==(const RRemoteOptions&) const = default;
};

// The options file's [Remote]: the port held to its range, an empty address the default one.
RRemoteOptions RemoteOptionsOf(const TIniOptions& Options);

// What Apply made of the options.
struct RRemoteApplied {
    enum class TOutcome {
        Unchanged,     // the server runs, or stays off, as the options already asked
        Off,           // the options keep the server off (one that ran was retired)
        Listening,     // a server listens now
        TokenRefused,  // the token file cannot be used; szError says why, in the user's words
        BindRefused,   // the address cannot be listened on; szError is the server's own line
    };
    TOutcome Outcome = TOutcome::Unchanged;
    std::string szError;
    // The token the server checks, loaded (or made) for Listening and BindRefused.
    RRemoteToken Token;
};

// Keeps the status server as the options ask, for the window and the command-line runner alike: starts,
// moves and stops it, and retires a stopped one. A retired server is stopped at once (no hand-off reaches a
// host any more) and destroyed on a thread of its own, since a worker of its own may be waiting for the
// user-interface thread, which goes on taking the hand-offs; the keeper waits for those threads only when
// it closes.
//
// User-interface thread only.
class TRemoteKeeper {
  public:
    // pHost: the host each new server gets (null: none until the caller sets one). fnTakeHandOffs: called
    // while Close waits for a retired server, so that a worker waiting for the user-interface thread gets
    // its answer; empty where the hand-offs are shut down by then.
    TRemoteKeeper(std::shared_ptr<UiThread> pUi, std::filesystem::path TokenFile, TRemoteHost* pHost = nullptr,
                  std::function<void()> fnTakeHandOffs = {});
    // Closes.
    ~TRemoteKeeper();
    TRemoteKeeper(const TRemoteKeeper&) = delete;
    TRemoteKeeper& operator=(const TRemoteKeeper&) = delete;

    // Starts, stops or restarts the server as Options now ask. Options unchanged since the last call leave
    // a running server, or a stopped one, as it is; a server that could not start is tried again.
    RRemoteApplied Apply(const RRemoteOptions& Options);

    const std::filesystem::path& TokenFile() const { return F_tokenFile; }
    // The server while it runs; null while it is off, refused or retired.
    TRemoteServer* Server() const { return F_pServer.get(); }

    // Stops the running server and destroys it off this thread; never waits. The next Apply starts anew.
    void Retire();
    // Retires the running server and waits until every retired one has gone.
    void Close();

  private:
    std::shared_ptr<UiThread> F_pUi;
    const std::filesystem::path F_tokenFile;
    TRemoteHost* const F_pHost;
    const std::function<void()> F_fnTakeHandOffs;
    std::unique_ptr<TRemoteServer> F_pServer;
    // The options the server was last started (or left off) by.
    std::optional<RRemoteOptions> F_applied;
    std::vector<std::future<void>> F_retired;
};

}  // namespace mossbell
