#include "capture/CheckTick.h"

#include "capture/PageScan.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "engine/WindowSide.h"
#include "net/WebClient.h"
#include "text/TextDecode.h"
#include "threading/RunTracker.h"
#include "threading/UiThread.h"

#include <exception>
#include <utility>

namespace mossbell {

namespace {

RHtmlRes ScanCurrentDocument(const TBrowserView& Browser) {
    try {
        if (const std::shared_ptr<const TDocumentView> pDocument = Browser.CurrentDocument()) {
            return ScanHtmlRes(*pDocument);
        }
    } catch (...) {
        // No document to be had this time; the next tick asks again.
    }
    return {};
}

TCheckOutcome NothingFound(TWindowSide& Window, const TGameAction& Engine) {
    // While a lost session waits for a fresh one, the status line says so; the recovery has the last word.
    if (!Engine.SessionLost()) {
        Window.SetStatusText(std::string(kFirstLoginText));
    }
    return TCheckOutcome::NothingFound;
}

}  // namespace

TCheckOutcome ScanForCapture(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine, RLoaderRequest& Request) {
    if (Browser.Busy() || Window.bInitOK()) {
        return TCheckOutcome::Rested;
    }
    const RHtmlRes Res = ScanCurrentDocument(Browser);
    switch (Res.nRes) {
        case kHtmlResGamePage: {
            // Ids that are not what a game page holds are no capture: nothing is stored or sent, and the
            // page counts as no game page. Text rules cut from a malformed page can put part of the
            // session id where the user id belongs.
            RSessionIds Ids = ParseSessionIds(Res.szHtml);
            if (!IsValidUid(Ids.szUid) || !IsValidSid(Ids.szSid)) {
                return NothingFound(Window, Engine);
            }
            if (Engine.IsLostSession(Ids.szSid)) {
                return TCheckOutcome::Rested;  // the page still shows the session that was lost: wait for a new one
            }
            Request = {BuildLoaderUrl(Res.szHtml, Res.szHostName), std::move(Ids)};
            return TCheckOutcome::Fetching;
        }
        case kHtmlResForumPage:
            Browser.Navigate(Res.szUrl);
            return TCheckOutcome::Forwarded;
        default:
            return NothingFound(Window, Engine);
    }
}

RLoaderReply FetchLoader(const std::string& szLoaderUrl) {
    auto pClient = CreateWebClient(true);
    pClient->SetTimeLimit(DefaultReadTimeout());
    pClient->SetSameOriginRedirects(true);  // the loader's address may carry the session
    const std::string szReply = DecodeText(pClient->Get(szLoaderUrl), TEncoding::Utf8);
    RLoaderReply Loader = ParseLoaderReply(szReply);
    if (!IsValidAddress(Loader.szReferer) || !IsValidAddress(Loader.szServiceUrl)) {
        throw THttpError("Game loader reply refused: an address holds a control character");
    }
    return Loader;
}

TCheckOutcome ApplyLoaderReply(TGameAction& Engine, const RSessionIds& Ids, const RLoaderReply& Reply) {
    // Referer, service address and ids are stored as one, so no command mixes them with an earlier capture's.
    if (!Engine.SetCapturedSession({Ids.szUid, Ids.szSid, Reply.szServiceUrl, Reply.szReferer})) {
        return TCheckOutcome::Rested;
    }
    Engine.DoGetNowUserInfo();
    return TCheckOutcome::Captured;
}

TCheckOutcome CheckCodeTick(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine) {
    RLoaderRequest Request;
    const TCheckOutcome Outcome = ScanForCapture(Browser, Window, Engine, Request);
    if (Outcome != TCheckOutcome::Fetching) {
        return Outcome;
    }
    // A failure leaves before anything is stored, so the session stays unset and the next tick asks again.
    return ApplyLoaderReply(Engine, Request.Ids, FetchLoader(Request.szLoaderUrl));
}

// ---------------------------------------------------------------------------------------------------------
// TAsyncCheckTick

// What a loader run shares with the tick that started it; read and written on the user-interface thread only.
struct TAsyncCheckTick::RShared {
    TAsyncCheckTick* pOwner = nullptr;
};

TAsyncCheckTick::TAsyncCheckTick(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine, RHooks Hooks)
    : F_browser(Browser),
      F_window(Window),
      F_engine(Engine),
      F_hooks(std::move(Hooks)),
      F_pShared(std::make_shared<RShared>(RShared{this})) {}

TAsyncCheckTick::~TAsyncCheckTick() {
    F_pShared->pOwner = nullptr;
}

TCheckOutcome TAsyncCheckTick::Tick() {
    if (F_bFetching) {
        return TCheckOutcome::Rested;
    }
    RLoaderRequest Request;
    const TCheckOutcome Outcome = ScanForCapture(F_browser, F_window, F_engine, Request);
    if (Outcome != TCheckOutcome::Fetching) {
        return Outcome;
    }
    // The run holds the hand-off and the shared part, never this object: the answer finds out on the
    // user-interface thread whether anyone still waits for it.
    F_engine.Runs()->Start(
        [pShared = F_pShared, pUi = F_engine.Ui(), nGeneration = F_nGeneration, Request = std::move(Request)] {
            RLoaderReply Reply;
            std::string szError;
            try {
                Reply = FetchLoader(Request.szLoaderUrl);
            } catch (const std::exception& e) {
                szError = *e.what() ? e.what() : "Game loader request failed";
            }
            try {
                pUi->runSync([&] {
                    if (pShared->pOwner) {
                        pShared->pOwner->Answered(nGeneration, Request.Ids, Reply, szError);
                    }
                });
            } catch (...) {
                // The program is ending, or a report of the answer failed: the tick's state is already settled, and
                // a session not taken is asked for again by a later tick.
            }
        });
    F_bFetching = true;
    return TCheckOutcome::Fetching;
}

void TAsyncCheckTick::Navigated() {
    ++F_nGeneration;
    // The page that follows may ask the loader at once; the answer still out will be dropped.
    F_bFetching = false;
}

void TAsyncCheckTick::Answered(std::uint64_t nGeneration, const RSessionIds& Ids, const RLoaderReply& Reply,
                               const std::string& szError) {
    if (nGeneration != F_nGeneration) {
        return;  // the browser has navigated since: the session belongs to a page that is gone
    }
    F_bFetching = false;
    if (!szError.empty()) {
        if (F_nFailures++ == 0) {
            ++F_nStreaks;
            if (F_hooks.LoaderFailed) {
                F_hooks.LoaderFailed(szError, F_nStreaks);
            }
        }
        return;
    }
    if (std::exchange(F_nFailures, 0) > 0 && F_hooks.LoaderAnswered) {
        F_hooks.LoaderAnswered();
    }
    ApplyLoaderReply(F_engine, Ids, Reply);
}

}  // namespace mossbell
