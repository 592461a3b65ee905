#include "app/CliCommands.h"

#include "app/CliHistory.h"
#include "app/CliWindowSide.h"
#include "autoplay/AutoPlay.h"
#include "capture/CheckTick.h"
#include "capture/PageScan.h"
#include "engine/Actions.h"
#include "engine/GameAction.h"
#include "net/WebClient.h"
#include "remote/LogRing.h"
#include "remote/RemoteServer.h"
#include "settings/untIniOptions.h"
#include "text/TextDecode.h"
#include "threading/EventLoopUiThread.h"
#include "threading/RunTracker.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace mossbell {

namespace {

// A message box of the window, as a line.
void PrintMessage(std::ostream& Err, const RMessageBox& Message) {
    Err << "message: " << Message.szCaption << ": " << Message.szText << std::endl;
}

void WaitForRuns(RCliContext& c) {
    const std::shared_ptr<TRunTracker> pRuns = c.Engine.Runs();
    c.Ui.runUntil([&] { return pRuns->Idle(); });
    // Their threads end completely before the runner goes on, and perhaps exits.
    pRuns->JoinFinished();
}

// The browser as the command-line runner has it: one page fetched over HTTP, never busy. A navigation is
// only remembered, for the caller to follow.
class TFetchedPage final : public TBrowserView {
  public:
    explicit TFetchedPage(std::shared_ptr<const TDocumentView> pDocument) : F_pDocument(std::move(pDocument)) {}

    bool Busy() const override { return false; }
    std::shared_ptr<const TDocumentView> CurrentDocument() const override { return F_pDocument; }
    void Navigate(const std::string& szUrl) override { szNavigatedTo = szUrl; }

    std::string szNavigatedTo;

  private:
    std::shared_ptr<const TDocumentView> F_pDocument;
};

// When to fetch the capture page again after the session was lost: 5 s after the loss was seen, then after
// 10, 20, 40 … seconds, at most 300 apart.
class TRecapture {
  public:
    bool Due(std::chrono::steady_clock::time_point Now) {
        if (!F_next) {
            F_next = Now + F_wait;
            return false;
        }
        if (Now < *F_next) {
            return false;
        }
        F_wait = std::min(F_wait * 2, std::chrono::steady_clock::duration(std::chrono::seconds(300)));
        F_next = Now + F_wait;
        return true;
    }

  private:
    std::optional<std::chrono::steady_clock::time_point> F_next;
    std::chrono::steady_clock::duration F_wait = std::chrono::seconds(5);
};

// The error line of a failed capture. Addresses stay out of it: a page's may carry the session.
int CaptureFailed(RCliContext& c, std::string_view szWhat, const THttpError& e) {
    c.Err << "mossbell-cli: " << szWhat << ": " << WithoutControls(e.what()) << std::endl;
    return 1;
}

}  // namespace

std::vector<std::string> CliActionNames() {
    std::vector<std::string> names;
    for (const RActionRow& Row : ActionRows()) {
        names.emplace_back(Row.szName);
    }
    return names;
}

bool StartCliAction(RCliContext& Context, const std::string& szAction) {
    const RActionRow* pRow = FindAction(szAction);
    if (pRow == nullptr) {
        return false;
    }
    // The batch-gift button is refused with a notice while the options keep pickaxe packs.
    if (const std::optional<RMessageBox> Message = pRow->Start(Context.Engine, Context.Options)) {
        PrintMessage(Context.Err, *Message);
    }
    return true;
}

int RunCliActions(RCliContext& Context, const std::vector<std::string>& Actions) {
    if (!Context.Engine.Session().IsComplete()) {
        // The start rule holds (nothing runs), but a script is told why nothing happened.
        Context.Err << "warning: no complete session: actions need --service-url, --referer, --uid and --sid"
                    << std::endl;
    }
    for (const std::string& action : Actions) {
        StartCliAction(Context, action);
        WaitForRuns(Context);
        if (Context.Engine.SessionLost()) {
            return kSessionLostStatus;
        }
    }
    return 0;
}

int CaptureCliSession(RCliContext& Context, const std::string& szUrl) {
    std::string szPageUrl = szUrl;
    for (int nPage = 1;; ++nPage) {
        // Every navigation of the browser clears the session first.
        Context.Engine.UnSetUserInfo();
        std::string szHtml;
        try {
            szHtml = DecodeText(CreateWebClient(true)->Get(szPageUrl), TEncoding::Utf8);
        } catch (const THttpError& e) {
            return CaptureFailed(Context, "cannot fetch the page", e);
        }
        TFetchedPage Page(std::make_shared<TTextDocument>(szPageUrl, std::move(szHtml)));
        TCheckOutcome outcome{};
        try {
            outcome = CheckCodeTick(Page, Context.Window, Context.Engine);
        } catch (const THttpError& e) {
            return CaptureFailed(Context, "cannot fetch the game loader", e);
        }

        switch (outcome) {
            case TCheckOutcome::Captured:
                WaitForRuns(Context);  // the name request
                return 0;
            case TCheckOutcome::Forwarded:
                if (nPage == 1) {
                    szPageUrl = Page.szNavigatedTo;
                    continue;
                }
                // A forum page is followed once; the next one ends the capture as a page without the game.
                Context.Window.SetStatusText(std::string(kFirstLoginText));
                return 1;
            default:
                return 1;  // the status line says why
        }
    }
}

int RunCliCapture(RCliContext& Context, const std::string& szUrl, const std::vector<std::string>& Actions) {
    if (const int nStatus = CaptureCliSession(Context, szUrl); nStatus != 0) {
        return nStatus;
    }
    return RunCliActions(Context, Actions);
}

int RunCliSchedule(RCliContext& Context, const RCliSchedule& Schedule) {
    RAutoPlaySetup Setup;
    Setup.Tick = std::chrono::milliseconds(Schedule.nTickMs);
    if (Schedule.pRemote) {
        Setup.szProfile = Schedule.pRemote->szProfile;
        Setup.RecordsFile = Schedule.pRemote->RecordsFile;
    }
    TAutoPlay Play(Context.Engine, Context.Options, std::move(Setup));
    Play.OnRemoteMessage = [&Context](const RMessageBox& Message) { PrintMessage(Context.Err, Message); };
    Context.Window.OnWaKuangOff = [&Play] { Play.MiningSwitchedOff(); };
    Context.Window.OnInventoryRead = [&Play](const TInventoryCounts& Counts) { Play.InventoryRead(Counts); };

    // The API reaches this schedule from its start to its end, and no longer: the auto-play goes with it.
    if (Schedule.pRemote) {
        Play.LogLines = [&Log = Schedule.pRemote->Log] { return Log.Lines(); };
        Schedule.pRemote->Server.SetHost(&Play);
    }
    const auto Finish = [&](int nStatus, bool bSummary) {
        if (Schedule.pRemote) {
            Schedule.pRemote->Server.Stop();
        }
        if (InterruptSignal() != 0) {
            // Runs end at once: none waits for its commands' turn under the cap.
            Context.Engine.EndCommandWaits();
        }
        WaitForRuns(Context);
        Context.Window.OnWaKuangOff = nullptr;
        Context.Window.OnInventoryRead = nullptr;
        if (bSummary) {
            PrintCliSummary(Context.Engine.Achieved(), Context.Err);
        }
        return nStatus;
    };

    if (!Schedule.szCaptureUrl.empty()) {
        if (const int nStatus = CaptureCliSession(Context, Schedule.szCaptureUrl); nStatus != 0) {
            return Finish(nStatus, false);
        }
    }

    Play.Begin(Schedule.Switches);
    TRecapture Recapture;
    int nStatus = 0;
    const std::chrono::milliseconds Tick(Schedule.nTickMs);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t nTick = 1; !Schedule.nTicks || nTick <= *Schedule.nTicks; ++nTick) {
        // Hand-offs of the runs (and of the API) are served while waiting for the tick.
        const auto due = start + nTick * Tick;
        if (Context.Ui.runUntil([] { return InterruptSignal() != 0; }, due - std::chrono::steady_clock::now())) {
            // A schedule without an end is ended this way, which is no failure.
            nStatus = Schedule.nTicks ? 128 + InterruptSignal() : 0;
            break;
        }
        if (Play.Tick()) {
            continue;
        }
        // The session is lost: captured again from the page, or the schedule ends.
        if (Schedule.szCaptureUrl.empty()) {
            nStatus = kSessionLostStatus;
            break;
        }
        if (Recapture.Due(std::chrono::steady_clock::now()) && CaptureCliSession(Context, Schedule.szCaptureUrl) == 0) {
            Recapture = {};
        }
    }
    return Finish(nStatus, true);
}

}  // namespace mossbell
