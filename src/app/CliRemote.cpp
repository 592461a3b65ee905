#include "app/CliRemote.h"

#include "app/CliOptions.h"
#include "app/CliWindowSide.h"
#include "engine/Actions.h"
#include "engine/GameAction.h"
#include "remote/LogRing.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteToken.h"
#include "scheduler/ActionScheduler.h"
#include "settings/untIniOptions.h"
#include "text/TextDecode.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace mossbell {

bool StderrIsTheJournal() {
    // The service manager names the stream it connects to the journal as "device:inode".
    const char* szStream = std::getenv("JOURNAL_STREAM");
    struct stat Stat {};
    if (szStream == nullptr || ::fstat(STDERR_FILENO, &Stat) != 0) {
        return false;
    }
    unsigned long long nDevice = 0;
    unsigned long long nInode = 0;
    char cEnd = 0;
    return std::sscanf(szStream, "%llu:%llu%c", &nDevice, &nInode, &cEnd) == 2 && nDevice == Stat.st_dev &&
           nInode == Stat.st_ino;
}

std::filesystem::path RemoteTokenFile(const RProfilePlaces& Profile, const std::filesystem::path& SettingsFile) {
    return Profile.szName.empty() ? SettingsFile.parent_path() / "remote-token" : Profile.TokenFile;
}

int StartCliRemote(const RCliOptions& Args, const TIniOptions& Options, const std::filesystem::path& TokenFile,
                   TGameAction& Engine, std::shared_ptr<UiThread> pUi, std::ostream& Err,
                   std::unique_ptr<TRemoteServer>& pServer) {
    if (!Args.nApiPort && !Options.RemoteEnabled()) {
        return 0;
    }
    RRemoteServerSetup Setup;
    Setup.nPort = Args.nApiPort.value_or(OptionRow(TOption::RemotePort).Clamp(Options.RemotePort()));
    Setup.szBind = Args.szApiBind.value_or(Options.RemoteBind());
    if (Setup.szBind.empty()) {
        Setup.szBind = OptionRow(TOption::RemoteBind).szDefault;
    }
    try {
        RRemoteToken Token = LoadOrCreateRemoteToken(TokenFile);
        if (Token.bCreated && StderrIsTheJournal()) {
            // The journal keeps it for whoever may read the system's logs: they learn only where it lies.
            Err << "token-file: " << WithoutControls(std::filesystem::absolute(TokenFile).string()) << std::endl;
        } else if (Token.bCreated) {
            Err << "token: " << Token.szHex << std::endl;
        }
        Setup.szToken = std::move(Token.szHex);
        pServer = std::make_unique<TRemoteServer>(Setup, std::move(pUi));
    } catch (const TRemoteTokenError& e) {
        Err << "mossbell-cli: the status server stays off: " << e.what() << std::endl;
        return 1;
    } catch (const TRemoteServerError& e) {
        Err << "mossbell-cli: the status server " << WithoutControls(e.what()) << std::endl;
        return 1;
    }
    const std::string szUrl = pServer->Url();
    Err << "api: " << WithoutControls(szUrl) << std::endl;
    if (!pServer->Loopback()) {
        // "http://ADDR:PORT/" without its scheme and slash.
        const std::string szWhere = szUrl.substr(7, szUrl.size() - 8);
        Engine.AddBrowserLog("[SYSTEM]远程状态页监听 " + WithoutControls(szWhere) + "，需要令牌");
    }
    return 0;
}

TCliRemoteHost::TCliRemoteHost(RCliContext& Context, TActionScheduler& Scheduler, const RCliRemote& Remote,
                               std::chrono::milliseconds Tick)
    : F_context(Context), F_scheduler(Scheduler), F_remote(Remote), F_tick(Tick) {}

RRemoteStatus TCliRemoteHost::Status() {
    RRemoteStatus Status;
    Status.szProfile = F_remote.szProfile;
    Status.szCharacter = F_context.Engine.CharacterName();
    Status.szUid = F_context.Engine.Session().szUid;
    Status.Session = RemoteSessionOf(F_context.Engine);
    Status.bPaused = F_scheduler.Paused();
    Status.Slots = RemoteSlotsOf(F_scheduler, F_tick);
    Status.Inventory = F_context.Window.Inventory();
    Status.Log = F_remote.Log.Lines();
    return Status;
}

void TCliRemoteHost::SetSwitch(int nSlot, bool bOn) {
    F_scheduler.SwitchClicked(nSlot, bOn);
}

bool TCliRemoteHost::Run(const std::string& szAction) {
    if (const RActionRow* pRow = FindAction(szAction); pRow != nullptr && pRow->nSlot != 0) {
        F_scheduler.RunNowClicked(pRow->nSlot);
        return true;
    }
    return StartCliAction(F_context, szAction);
}

void TCliRemoteHost::Pause() {
    F_scheduler.SetPaused(true);
}

void TCliRemoteHost::Resume() {
    F_scheduler.SetPaused(false);
}

}  // namespace mossbell
