#include "app/CliRemote.h"

#include "app/CliOptions.h"
#include "engine/GameAction.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteToken.h"
#include "settings/untIniOptions.h"
#include "text/TextDecode.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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
    if (const std::optional<std::string> szLine = pServer->ListenLogLine()) {
        Engine.AddBrowserLog(*szLine);
    }
    return 0;
}

}  // namespace mossbell
