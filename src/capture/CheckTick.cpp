#include "capture/CheckTick.h"

#include "capture/CaptureRules.h"
#include "capture/PageScan.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "engine/WindowSide.h"
#include "net/WebClient.h"
#include "text/TextDecode.h"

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

}  // namespace

TCheckOutcome CheckCodeTick(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine) {
    if (Browser.Busy() || Window.bInitOK()) {
        return TCheckOutcome::Rested;
    }
    const RHtmlRes Res = ScanCurrentDocument(Browser);
    switch (Res.nRes) {
        case kHtmlResGamePage: {
            // Ids that are not what a game page holds are no capture: nothing is stored or sent, and the
            // page counts as no game page. Text rules cut from a malformed page can put part of the
            // session id where the user id belongs.
            const RSessionIds Ids = ParseSessionIds(Res.szHtml);
            if (!IsValidUid(Ids.szUid) || !IsValidSid(Ids.szSid)) {
                Window.SetStatusText(std::string(kFirstLoginText));
                return TCheckOutcome::NothingFound;
            }
            if (Engine.IsLostSession(Ids.szSid)) {
                return TCheckOutcome::Rested;  // the page still shows the session that was lost: wait for a new one
            }
            // Blocks this thread for at most the client's read time-out, connecting included. A failure
            // leaves before anything is stored, so the session stays unset and the next tick asks again.
            const std::string szLoaderUrl = BuildLoaderUrl(Res.szHtml, Res.szHostName);
            auto pClient = CreateWebClient(true);
            pClient->SetTimeLimit(DefaultReadTimeout());
            pClient->SetSameOriginRedirects(true);  // the loader's address may carry the session
            const std::string szReply = DecodeText(pClient->Get(szLoaderUrl), TEncoding::Utf8);
            const RLoaderReply Loader = ParseLoaderReply(szReply);
            if (!IsValidAddress(Loader.szReferer) || !IsValidAddress(Loader.szServiceUrl)) {
                throw THttpError("Game loader reply refused: an address holds a control character");
            }
            // Referer, service address and ids are stored as one, so no command mixes them with an earlier
            // capture's.
            if (!Engine.SetCapturedSession({Ids.szUid, Ids.szSid, Loader.szServiceUrl, Loader.szReferer})) {
                return TCheckOutcome::Rested;
            }
            Engine.DoGetNowUserInfo();
            return TCheckOutcome::Captured;
        }
        case kHtmlResForumPage:
            Browser.Navigate(Res.szUrl);
            return TCheckOutcome::Forwarded;
        default:
            Window.SetStatusText(std::string(kFirstLoginText));
            return TCheckOutcome::NothingFound;
    }
}

}  // namespace mossbell
