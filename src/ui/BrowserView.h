#pragma once

#include "capture/CheckTick.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QWebEnginePage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mossbell {

class TDocumentView;
class TWebPage;

// The visible browser as the capture timer sees it.
//
// Qt WebEngine reads a page's documents only asynchronously, and its frames not at all: the page's
// snapshot script gathers the documents of every frame on request and announces when it is done; the
// result is then fetched with a second script call and kept. The capture scans the documents kept last.
// A page that does not change is not read again: while every frame answered the last gathering and no
// document has told of a change since, the documents fetched then are kept once more without asking the
// page; and a gathering that finds the documents exactly as they were fetched last says so instead of
// sending them again.
// Every navigation event makes them stale, and a gathering begun before it is thrown away when it comes
// in, so a scan never sees a document that the browser has begun to leave.
//
// The browser counts as busy from the request of a top-level navigation until its load has finished, while
// a frame that was sent somewhere has not finished loading, and until the current documents have been
// gathered. A navigation may also end in nothing (a 204, a download, an address handed to another
// program): a request that has not started loading within kNavigationLimitMs no longer counts.
class TWebBrowserView final : public QObject, public TBrowserView {
    Q_OBJECT
  public:
    explicit TWebBrowserView(TWebPage& Page, QObject* pParent = nullptr);
    ~TWebBrowserView() override;

    bool Busy() const override;
    // The documents gathered last, or null when the top-level document has none that scripts can reach.
    std::shared_ptr<const TDocumentView> CurrentDocument() const override;
    void Navigate(const std::string& szUrl) override;

    // Gathers the documents anew, unless the browser is loading, a gathering is under way, the documents
    // kept are still current or those fetched last still stand for the page. Loads that finish ask for it
    // themselves.
    void RequestSnapshot();
    // The documents kept have been scanned: the next scan needs newer ones.
    void DropSnapshot();

    static constexpr int kNavigationLimitMs = 10000;
    // Longer than the script gives itself to hear from every frame.
    static constexpr int kSnapshotLimitMs = 4000;

  signals:
    // A frame has committed a new document. The top level's own commits are the page's urlChanged.
    void FrameNavigated();

  private:
    void BeforeNavigate(QWebEnginePage::NavigationType Type, bool bMainFrame);
    void LoadStarted();
    void LoadFinished();
    void ScriptNotice(const QString& szKind, const QString& szText);
    void SnapshotDone(std::uint64_t nId, bool bSame);
    void Keep(std::shared_ptr<const TDocumentView> pDocument);
    bool IsCurrent(std::uint64_t nId, std::uint64_t nGeneration) const;
    bool Loading() const;
    void MakeStale();

    TWebPage& F_page;
    // Counts navigation events; a gathering carries the count of its start.
    std::uint64_t F_nGeneration = 0;
    bool F_bLoading = false;        // between loadStarted and loadFinished
    QDeadlineTimer F_mainDeadline;  // a top-level navigation requested and not yet started
    int F_nFramesLoading = 0;
    QDeadlineTimer F_framesDeadline;

    std::uint64_t F_nRequest = 0;  // id of the latest gathering
    std::uint64_t F_nRequestGeneration = 0;
    bool F_bRequestActive = false;
    QDeadlineTimer F_requestDeadline;

    // Engaged while the documents are current; may hold null (no document).
    std::optional<std::shared_ptr<const TDocumentView>> F_snapshot;
    // The documents fetched last and the gathering that they came from, until a navigation event. Scanned
    // or not, they stand for the page for as long as it has not changed: when every frame answered, until
    // the script tells of a change; otherwise until a gathering finds them different.
    struct RHeld {
        std::uint64_t nId;
        std::shared_ptr<const TDocumentView> pDocument;
        bool bWhole;
    };
    std::optional<RHeld> F_held;
    // A document has changed since the latest gathering began.
    bool F_bChanged = true;
};

}  // namespace mossbell
