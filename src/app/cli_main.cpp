// mossbell-cli: the automatic play without a window, over the same engine as the window.

#include "app/CliCommands.h"
#include "app/CliHistory.h"
#include "app/CliNotices.h"
#include "app/CliOptions.h"
#include "app/CliPlan.h"
#include "app/CliRemote.h"
#include "app/CliWindowSide.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "httpserver/DescriptorLimit.h"
#include "logging/LogContainers.h"
#include "logging/UntTIO.h"
#include "records/RecordEvents.h"
#include "remote/LogRing.h"
#include "remote/RemoteKeeper.h"
#include "replies/GameJson.h"
#include "settings/Profile.h"
#include "settings/untIniOptions.h"
#include "text/TextDecode.h"
#include "threading/EventLoopUiThread.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using namespace mossbell;

namespace {

// Descriptors 0..2 that were closed at start are opened onto /dev/null, so that no file this program opens
// takes their place and receives what is meant for the terminal.
void KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int nNull = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (nNull >= 0 && nNull != fd) {
                ::dup2(nNull, fd);
                ::close(nNull);
            }
        }
    }
}

// Takes the lock of a place the runner writes (named as the refusal names it: "profile NAME", "the default
// profile", "folder DIR"); the exit status when another program holds it, with one line on stderr. A lock
// that cannot be taken at all refuses only a named profile: elsewhere the records file says for itself
// whether it can be written.
std::optional<int> TakeCliPlace(const std::filesystem::path& LockFile, const std::string& szPlace, bool bNamedProfile,
                                TProfileLock& Lock) {
    Lock = TProfileLock(LockFile);
    switch (Lock.State()) {
        case TProfileLock::TState::Held:
            return std::nullopt;
        case TProfileLock::TState::InUse:
            std::cerr << "mossbell-cli: " << WithoutControls(szPlace) << " is in use by another instance"
                      << (Lock.HolderPid() > 0 ? " (pid " + std::to_string(Lock.HolderPid()) + ")" : std::string())
                      << std::endl;
            return 1;
        case TProfileLock::TState::Failed:
            break;
    }
    if (!bNamedProfile) {
        return std::nullopt;
    }
    std::cerr << "mossbell-cli: cannot lock " << szPlace << ": " << WithoutControls(Lock.Error()) << std::endl;
    return 1;
}

std::filesystem::path SameFolderForm(const std::filesystem::path& Folder) {
    std::error_code Error;
    const std::filesystem::path Canonical =
        std::filesystem::weakly_canonical(Folder.empty() ? std::filesystem::path(".") : Folder, Error);
    return Error ? Folder : Canonical;
}

// A runner is the only program that writes its places: a named profile's folder, and the folder of the
// records file (the default profile's, or that of --settings or --history), so that two runners never mix
// one records file. The exit status when one is taken.
std::optional<int> TakeCliPlaces(const RProfilePlaces& Profile, const std::optional<std::filesystem::path>& HistoryFile,
                                 std::vector<TProfileLock>& Locks) {
    std::optional<std::filesystem::path> Held;
    if (!Profile.szName.empty()) {
        try {
            MakeProfileFolder(Profile);
        } catch (const std::exception& e) {
            std::cerr << "mossbell-cli: " << WithoutControls(e.what()) << std::endl;
            return 1;
        }
        if (auto status = TakeCliPlace(Profile.LockFile, "profile " + Profile.szName, true, Locks.emplace_back())) {
            return status;
        }
        Held = SameFolderForm(Profile.Folder);
    }
    if (!HistoryFile) {
        return std::nullopt;
    }
    const std::filesystem::path Folder = SameFolderForm(HistoryFile->parent_path());
    // A second lock of the same file would be refused by our own first one.
    if (Held && *Held == Folder) {
        return std::nullopt;
    }
    const std::string szPlace =
        Folder == SameFolderForm(Profile.Folder) ? std::string("the default profile") : "folder " + Folder.string();
    return TakeCliPlace(Folder / "mossbell.lock", szPlace, false, Locks.emplace_back());
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptors();
    // Room for the game's connections beside the status server's (which refuses connections long before
    // the limit).
    RaiseDescriptorLimit();
    RCliOptions Args;
    if (auto status = ParseCliOptions(argc, argv, CliActionNames(), Args, std::cout, std::cerr)) {
        return *status;
    }
    SetDefaultReadTimeout(std::chrono::milliseconds(Args.nReadTimeoutMs));

    // The profile's files, unless the command line names its own.
    std::filesystem::path DataFolder;
    if (Args.szProfile) {
        DataFolder = UserDataFolder();
        if (DataFolder.empty()) {
            std::cerr << "mossbell-cli: no folder for profiles: neither XDG_DATA_HOME nor HOME is an absolute path"
                      << std::endl;
            return 1;
        }
    }
    const RProfilePlaces Profile = ProfilePlaces(Args.szProfile.value_or(""), ExeDirectory(), DataFolder);
    const std::filesystem::path SettingsFile =
        Args.szSettingsFile ? std::filesystem::path(*Args.szSettingsFile) : Profile.SettingsFile;
    const std::filesystem::path HistoryFile = CliHistoryFile(Args, Profile, SettingsFile);
    if (Args.Command == RCliOptions::TCommand::History) {
        return PrintCliHistory(HistoryFile, Args.szUid, Args.nHistoryDays, Args.bHistoryCsv, std::cout, std::cerr);
    }
    if (Args.Command == RCliOptions::TCommand::Plan) {
        // Without the game and without writing anything: the options file is read, nothing else.
        TIniOptions Options;
        Options.LoadFromFile(SettingsFile);
        if (!Options.LoadWarning().empty()) {
            std::cerr << "warning: options file " << WithoutControls(Options.LoadWarning()) << "; using the defaults"
                      << std::endl;
        }
        return PrintCliPlan(Options, Args.Switches, Args.nPlanHours, std::chrono::system_clock::now(), std::cout,
                            std::cerr);
    }
    std::vector<TProfileLock> PlaceLocks;
    if (auto status = TakeCliPlaces(Profile, Args.bNoHistory ? std::nullopt : std::optional(HistoryFile), PlaceLocks)) {
        return *status;
    }

    // Read only: the command-line runner never writes the options file.
    TIniOptions Options;
    Options.LoadFromFile(SettingsFile);
    if (!Options.LoadWarning().empty()) {
        std::cerr << "warning: options file " << WithoutControls(Options.LoadWarning()) << "; using the defaults"
                  << std::endl;
    }

    auto pUi = std::make_shared<EventLoopUiThread>();
    std::unique_ptr<TGameAction> pEngine;
    try {
        pEngine = std::make_unique<TGameAction>(pUi, Profile.LogFolder.string(), std::make_shared<const TGameJSON>());
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }

    TStreamMemo Stdout(std::cout);
    // The last lines stay at hand for the status server.
    TLogRing Log(&Stdout);
    pEngine->SetLogComp(&Log);
    if (Args.bLogTime) {
        pEngine->Gio().是否添加时间(true);
        pEngine->Gio().时间格式(kLogTimeOfDay);
    }
    // A log file that cannot be written is told once; play goes on, and the exit status says so.
    bool bLogFailed = false;
    pEngine->Gio().SetFileErrorHandler([&bLogFailed](const std::string& szError) {
        bLogFailed = true;
        std::cerr << "mossbell-cli: " << WithoutControls(szError) << std::endl;
    });
    auto pWindow = std::make_shared<TCliWindowSide>(std::cerr);
    pEngine->SetWindowSide(pWindow);
    // As the window's start-up hands them over: the workshop level and the thresholds as its fields show the
    // stored values, unless the command line gives them.
    pEngine->ApplyOptions(Options);
    const auto FieldValue = [](const std::optional<int>& nGiven, TOption Option, std::int32_t nStored) {
        return nGiven.value_or(OptionRow(Option).Clamp(nStored));
    };
    pEngine->SetGongFangLevel(FieldValue(Args.nGongFangLevel, TOption::GongFangLevel, Options.GongFangLevel()));
    pEngine->SetMiningThresholds(
        FieldValue(Args.nMinPickaxes, TOption::MinKuangChu, Options.KuangSettingMinKuangChu()),
        FieldValue(Args.nMaxStatues, TOption::MaxDiaoXiang, Options.KuangSettingMaxDiaoXiang()));

    if (!Args.szUid.empty() || !Args.szSid.empty()) {
        pEngine->SetCapturedSession({Args.szUid, Args.szSid, Args.szServiceUrl, Args.szReferer});
    } else {
        TServiceGlobals::SetServiceUrl(Args.szServiceUrl);
        TServiceGlobals::SetReferer(Args.szReferer);
    }

    // Notices go to stderr, and to the webhook of the command line or else of the options file.
    TCliNotices Notices(*pEngine, *pUi, std::cerr, Args.szNotifyUrl.value_or(Options.NotifyWebhookUrl()),
                        Args.szNotifyFormat.value_or(Options.NotifyWebhookFormat()), Options.NotifyEvents());
    TEventSubscription Notifying =
        pEngine->Subscribe(NoticesOf([&Notices](const RNotice& Notice) { Notices.Tell(Notice); }));

    // Records of play; the store's own lines (a file it cannot use) go to the log like any other.
    std::shared_ptr<TRecordStore> pStore;
    TEventSubscription Recording;
    if (!Args.bNoHistory) {
        pStore = std::make_shared<TRecordStore>(HistoryFile, [pUi, pEngine = pEngine.get()](const std::string& szLine) {
            pUi->post([pEngine, szLine] { pEngine->AddBrowserLog(szLine); });
        });
        Recording = pEngine->Subscribe(RecordsListener(pStore));
    }

    RCliContext Context{*pEngine, *pUi, Options, *pWindow, std::cerr};
    // Outlives the hand-offs: a worker of the server may wait for the loop until they are shut down.
    TRemoteKeeper Remote(pUi, RemoteTokenFile(Profile, SettingsFile));
    int nStatus = 0;
    switch (Args.Command) {
        case RCliOptions::TCommand::Run:
            nStatus = RunCliActions(Context, Args.Actions);
            break;
        case RCliOptions::TCommand::Schedule: {
            CatchInterrupts([pWakeUi = std::weak_ptr<EventLoopUiThread>(pUi)] {
                if (const auto p = pWakeUi.lock()) {
                    p->wake();
                }
            });
            nStatus = StartCliRemote(Args, Options, *pEngine, std::cerr, Remote);
            if (nStatus != 0) {
                break;
            }
            std::optional<RCliRemote> Status;
            if (Remote.Server()) {
                Status.emplace(RCliRemote{*Remote.Server(), Log, Profile.szName,
                                          Args.bNoHistory ? std::nullopt : std::optional(HistoryFile)});
            }
            nStatus = RunCliSchedule(Context, RCliSchedule{Args.nTicks, Args.nTickMs, Args.Switches, Args.szCaptureUrl,
                                                           Status ? &*Status : nullptr});
            break;
        }
        case RCliOptions::TCommand::Capture:
            nStatus = RunCliCapture(Context, Args.szCaptureUrl, Args.Actions);
            break;
        case RCliOptions::TCommand::History:
        case RCliOptions::TCommand::Plan:
            break;  // answered before the engine was made
    }

    // What is still queued is written before the program ends; the store's last lines reach the log.
    Recording.Cancel();
    pStore.reset();
    pUi->processPending();

    Notices.Finish();
    Notifying.Cancel();
    pEngine.reset();
    pUi->shutdown();
    Remote.Close();
    return nStatus == 0 && bLogFailed ? 1 : nStatus;
}
