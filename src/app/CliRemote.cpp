/*
 * Starts the status server for a command-line run and tells on the error stream how to reach it.
 * StartCliRemote lays the command line's port and address over the options file's values, has the
 * keeper apply them, and prints a newly made token or, if the stream is the journal, only the path
 * of its file. Status 0 also stands for a server that was not asked for.
 */
#include "app/CliRemote.h"

#include "app/CliOptions.h"
#include "engine/GameAction.h"
#include "remote/RemoteKeeper.h"
#include "settings/untIniOptions.h"
#include "text/TextDecode.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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
    // The %c must find nothing: "8:1234" converts two fields and can match, "8:1234x" converts
    // three and cannot. The numbers are compared because a process inherits the variable even when
    // its own stderr was redirected elsewhere.
    return std::sscanf(szStream, "%llu:%llu%c", &nDevice, &nInode, &cEnd) == 2 && nDevice == Stat.st_dev &&
           nInode == Stat.st_ino;
}

std::filesystem::path RemoteTokenFile(const RProfilePlaces& Profile, const std::filesystem::path& SettingsFile) {
    return Profile.szName.empty() ? SettingsFile.parent_path() / "remote-token" : Profile.TokenFile;
}

int StartCliRemote(const RCliOptions& Args, const TIniOptions& Options, TGameAction& Engine, std::ostream& Err,
                   TRemoteKeeper& Remote) {
    RRemoteOptions Asked = RemoteOptionsOf(Options);
    if (!Args.nApiPort && !Asked.bEnabled) {
        return 0;
    }
    // A port on the command line is enough to switch the server on; --api-bind alone is not.
    Asked.bEnabled = true;
    Asked.nPort = Args.nApiPort.value_or(Asked.nPort);
    if (Args.szApiBind) {
        Asked.szBind =
            Args.szApiBind->empty() ? std::string(OptionRow(TOption::RemoteBind).szDefault) : *Args.szApiBind;
    }
    const RRemoteApplied Applied = Remote.Apply(Asked);
    if (Applied.Outcome == RRemoteApplied::TOutcome::TokenRefused) {
        Err << "mossbell-cli: the status server stays off: " << Applied.szError << std::endl;
        return 1;
    }
    if (Applied.Token.bCreated && StderrIsTheJournal()) {
        // The journal keeps it for whoever may read the system's logs: they learn only where it lies.
        Err << "token-file: " << WithoutControls(std::filesystem::absolute(Remote.TokenFile()).string()) << std::endl;
    } else if (Applied.Token.bCreated) {
        Err << "token: " << Applied.Token.szHex << std::endl;
    }
    // This outcome is looked at only after the token lines, since a token may have been created
    // although the address was refused, and it is announced only on the run that creates it.
    if (Applied.Outcome == RRemoteApplied::TOutcome::BindRefused) {
        Err << "mossbell-cli: the status server " << WithoutControls(Applied.szError) << std::endl;
        return 1;
    }
    const std::string szUrl = Remote.Server()->Url();
    Err << "api: " << WithoutControls(szUrl) << std::endl;
    if (const std::optional<std::string> szLine = Remote.Server()->ListenLogLine()) {
        Engine.AddBrowserLog(*szLine);
    }
    return 0;
}

}  // namespace mossbell
