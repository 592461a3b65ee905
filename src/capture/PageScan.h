#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mossbell {

// What a page scan found.
inline constexpr int kHtmlResNothing = 0;
inline constexpr int kHtmlResGamePage = 1;
inline constexpr int kHtmlResForumPage = 2;

struct RHtmlRes {
    int nRes = kHtmlResNothing;
    std::string szHtml;      // game page: the markup of the document that holds it
    std::string szUrl;       // game page: that document's URL; forum page: the decoded game address
    std::string szHostName;  // game page: the host of that document's location (see TDocumentView::HostName)
    bool operator==(const RHtmlRes&) const = default;
};

// A document as the scan sees it. The browser page implements it over the browser's documents; the
// command-line runner and tests over text. Any operation may throw; the scan then ends.
class TDocumentView {
  public:
    virtual ~TDocumentView() = default;

    // The outer markup of the document's HTML elements, concatenated in document order; empty when there
    // is no document.
    virtual std::string GetDocumentHtml() const = 0;
    virtual std::string Url() const = 0;
    // The host of the document's location, with ":port" when the port is not the scheme's default, so
    // that a loader named by a page is fetched from the server that served the page.
    virtual std::string HostName() const = 0;
    // The embedded frames that hold a browser, and the document of frame i (from 0), or null when it has
    // none.
    virtual int FrameCount() const = 0;
    virtual std::shared_ptr<const TDocumentView> FrameDocument(int i) const = 0;
};

// Looks for the game page in a document and its frames. The forum page wins over everything (its frames
// are not visited); otherwise the first frame, in frame order and at any depth, that yields a result; and
// only then the document's own game page. An error of the view ends the scan; what was found before it
// stands, a frame's result included. Never throws.
RHtmlRes ScanHtmlRes(const TDocumentView& Document);

// The host of a URL as a document location gives it: "host", or "host:port" for a port other than the
// scheme's default. Empty when the URL cannot be read.
std::string HostOfUrl(const std::string& szUrl);

// A document made of text: a page fetched over HTTP (without frames), or a test's tree of documents.
// Its host comes from its URL. A null frame stands for a frame without a document.
class TTextDocument final : public TDocumentView {
  public:
    TTextDocument(std::string szUrl, std::string szHtml, std::vector<std::shared_ptr<const TDocumentView>> Frames = {});

    std::string GetDocumentHtml() const override { return F_szHtml; }
    std::string Url() const override { return F_szUrl; }
    std::string HostName() const override { return HostOfUrl(F_szUrl); }
    int FrameCount() const override { return static_cast<int>(F_Frames.size()); }
    std::shared_ptr<const TDocumentView> FrameDocument(int i) const override;

  private:
    std::string F_szUrl;
    std::string F_szHtml;
    std::vector<std::shared_ptr<const TDocumentView>> F_Frames;
};

}  // namespace mossbell
