/*
 * Starts, replaces and shuts down the status server as the options change. Apply retires the
 * running server before it tries a new one; Retire leaves the slow destruction to another thread,
 * and Close waits for all such threads while still taking hand-offs, so that neither side waits
 * for the other for good.
 */
#include "remote/RemoteKeeper.h"

#include "settings/untIniOptions.h"

#include <chrono>
#include <utility>

namespace mossbell {

RRemoteOptions RemoteOptionsOf(const TIniOptions& Options) {
    RRemoteOptions Remote;
    Remote.bEnabled = Options.RemoteEnabled();
    Remote.nPort = OptionRow(TOption::RemotePort).Clamp(Options.RemotePort());
    Remote.szBind = Options.RemoteBind();
    if (Remote.szBind.empty()) {
        Remote.szBind = std::string(OptionRow(TOption::RemoteBind).szDefault);
    }
    return Remote;
}

TRemoteKeeper::TRemoteKeeper(std::shared_ptr<UiThread> pUi, std::filesystem::path TokenFile, TRemoteHost* pHost,
                             std::function<void()> fnTakeHandOffs)
    : F_pUi(std::move(pUi)),
      F_tokenFile(std::move(TokenFile)),
      F_pHost(pHost),
      F_fnTakeHandOffs(std::move(fnTakeHandOffs)) {}

TRemoteKeeper::~TRemoteKeeper() {
    Close();
}

RRemoteApplied TRemoteKeeper::Apply(const RRemoteOptions& Options) {
    RRemoteApplied Applied;
    // Equal options are skipped only if the server runs or is meant to be off. After a refused
    // token or bind there is no server, so applying the same options tries again.
    if (F_applied == Options && (F_pServer || !Options.bEnabled)) {
        return Applied;
    }
    F_applied = Options;
    Retire();
    if (!Options.bEnabled) {
        Applied.Outcome = RRemoteApplied::TOutcome::Off;
        return Applied;
    }
    try {
        Applied.Token = LoadOrCreateRemoteToken(F_tokenFile);
    } catch (const TRemoteTokenError& e) {
        Applied.Outcome = RRemoteApplied::TOutcome::TokenRefused;
        Applied.szError = e.what();
        return Applied;
    }
    RRemoteServerSetup Setup;
    Setup.szBind = Options.szBind;
    Setup.nPort = Options.nPort;
    Setup.szToken = Applied.Token.szHex;
    try {
        F_pServer = std::make_unique<TRemoteServer>(Setup, F_pUi);
    } catch (const TRemoteServerError& e) {
        Applied.Outcome = RRemoteApplied::TOutcome::BindRefused;
        Applied.szError = e.what();
        return Applied;
    }
    F_pServer->SetHost(F_pHost);
    Applied.Outcome = RRemoteApplied::TOutcome::Listening;
    return Applied;
}

void TRemoteKeeper::Retire() {
    if (!F_pServer) {
        return;
    }
    F_pServer->Stop();
    // Destroying the server waits for its workers, and one may be waiting for this thread: it goes on a thread
    // of its own while this one takes the hand-offs.
    std::erase_if(F_retired, [](const std::future<void>& Retired) {
        return Retired.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The move leaves F_pServer empty, so a second Retire does nothing.
    F_retired.push_back(
        std::async(std::launch::async, [pServer = std::move(F_pServer)]() mutable { pServer.reset(); }));
}

void TRemoteKeeper::Close() {
    Retire();
    for (std::future<void>& Retired : F_retired) {
        // Waits in steps of 5 ms, so a worker's hand-off is taken soon after it comes.
        while (Retired.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (F_fnTakeHandOffs) {
                F_fnTakeHandOffs();
            }
        }
    }
    F_retired.clear();
}

}  // namespace mossbell
