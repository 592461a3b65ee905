#include "capture/PageScan.h"

#include "capture/CaptureRules.h"
#include "capture/ConfiguredValues.h"

#include <curl/curl.h>

#include <utility>

namespace mossbell {

namespace {

// Fills Res from Document. An error of the view leaves here with Res holding what was found before it.
void Scan(const TDocumentView& Document, RHtmlRes& Res) {
    Res.nRes = kHtmlResNothing;
    const std::string szHtml = Document.GetDocumentHtml();
    const std::u32string Html = ToCodePoints(szHtml);

    if (Find(kGameMarker, Html) > 0) {
        std::string szUrl = Document.Url();
        std::string szHostName = Document.HostName();
        Res = {kHtmlResGamePage, szHtml, std::move(szUrl), std::move(szHostName)};
    }
    // The forum page wins over everything; what the game marker set stays, bar the address.
    if (Find(ToCodePoints(ForumPageMarker), Html) > 0) {
        Res.nRes = kHtmlResForumPage;
        Res.szUrl = PercentDecode(GetForumGameUrl(szHtml));
        return;
    }

    const int nFrames = Document.FrameCount();
    for (int i = 0; i < nFrames; ++i) {
        const std::shared_ptr<const TDocumentView> pFrame = Document.FrameDocument(i);
        if (!pFrame) {
            continue;
        }
        RHtmlRes Frame;
        try {
            Scan(*pFrame, Frame);
        } catch (...) {
            // A frame's game page counts even when one of its own frames fails after it was found.
            if (Frame.nRes != kHtmlResNothing) {
                Res = std::move(Frame);
            }
            throw;
        }
        if (Frame.nRes != kHtmlResNothing) {
            Res = std::move(Frame);
            return;
        }
    }
}

struct TUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct TCurlTextDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using TCurlText = std::unique_ptr<char, TCurlTextDeleter>;

}  // namespace

RHtmlRes ScanHtmlRes(const TDocumentView& Document) {
    RHtmlRes Res;
    try {
        Scan(Document, Res);
    } catch (...) {
        // A document that goes away while it is read is no game page yet; the next tick looks again.
    }
    return Res;
}

std::string HostOfUrl(const std::string& szUrl) {
    const std::unique_ptr<CURLU, TUrlDeleter> pUrl(curl_url());
    if (!pUrl || curl_url_set(pUrl.get(), CURLUPART_URL, szUrl.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return {};
    }
    char* pHost = nullptr;
    if (curl_url_get(pUrl.get(), CURLUPART_HOST, &pHost, 0) != CURLUE_OK) {
        return {};
    }
    const TCurlText Host(pHost);
    char* pPort = nullptr;
    if (curl_url_get(pUrl.get(), CURLUPART_PORT, &pPort, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) {
        return Host.get();  // no port, or the scheme's default
    }
    const TCurlText Port(pPort);
    return std::string(Host.get()) + ':' + Port.get();
}

TTextDocument::TTextDocument(std::string szUrl, std::string szHtml,
                             std::vector<std::shared_ptr<const TDocumentView>> Frames)
    : F_szUrl(std::move(szUrl)), F_szHtml(std::move(szHtml)), F_Frames(std::move(Frames)) {}

std::shared_ptr<const TDocumentView> TTextDocument::FrameDocument(int i) const {
    return F_Frames.at(static_cast<std::size_t>(i));
}

}  // namespace mossbell
