/*
 * Follows a page's navigation signals and script notices to know when its documents can be read,
 * and keeps the result for the capture. A gathering runs in steps: RequestSnapshot starts the
 * script, a "snapshot" notice leads to SnapshotDone, which fetches the JSON, builds a tree of
 * documents from it and hands that to Keep. Navigation events go through MakeStale, which raises
 * the generation; IsCurrent compares generation and request id, so that an answer arriving late is
 * dropped. F_snapshot is what the next scan reads, while F_held outlives the scan so that an
 * unchanged page can be served again.
 */
#include "ui/BrowserView.h"

#include "capture/PageScan.h"
#include "ui/BrowserPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>

#include <utility>
#include <vector>

namespace mossbell {

namespace {

// Declared ahead because the two call each other: the constructor below converts its frames with
// it, and it constructs documents in turn.
std::shared_ptr<const TDocumentView> DocumentFromAnswer(const QJsonValue& Answer);

// One frame's answer to the snapshot script: its markup, URL and location.host, and its frames' answers in
// window.frames order (null for a frame that gave none).
class TSnapshotDocument final : public TDocumentView {
  public:
    // Values missing from the answer turn into empty strings or an empty frame list. Null frames
    // are stored too, so that an index still matches the position in window.frames.
    explicit TSnapshotDocument(const QJsonObject& Answer)
        : F_szUrl(Answer.value(QLatin1String("url")).toString().toStdString()),
          F_szHost(Answer.value(QLatin1String("host")).toString().toStdString()),
          F_szHtml(Answer.value(QLatin1String("html")).toString().toStdString()) {
        for (const QJsonValue Frame : Answer.value(QLatin1String("frames")).toArray()) {
            F_Frames.push_back(DocumentFromAnswer(Frame));
        }
    }

    std::string GetDocumentHtml() const override { return F_szHtml; }
    std::string Url() const override { return F_szUrl; }
    std::string HostName() const override { return F_szHost; }
    int FrameCount() const override { return static_cast<int>(F_Frames.size()); }
    // The result may be null; an index outside 0..FrameCount()-1 throws std::out_of_range.
    std::shared_ptr<const TDocumentView> FrameDocument(int i) const override { return F_Frames.at(i); }

  private:
    std::string F_szUrl;
    std::string F_szHost;
    std::string F_szHtml;
    std::vector<std::shared_ptr<const TDocumentView>> F_Frames;
};

std::shared_ptr<const TDocumentView> DocumentFromAnswer(const QJsonValue& Answer) {
    if (!Answer.isObject()) {
        return nullptr;
    }
    return std::make_shared<TSnapshotDocument>(Answer.toObject());
}

// Every frame answered: none was left out for being slow or unreachable.
bool Whole(const TDocumentView& Document) {
    // Checks nested frames as well. A document without frames is whole; one unanswered frame at
    // any depth makes the entire tree incomplete.
    for (int i = 0; i < Document.FrameCount(); ++i) {
        const std::shared_ptr<const TDocumentView> pFrame = Document.FrameDocument(i);
        if (!pFrame || !Whole(*pFrame)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The view keeps a reference to the page and calls into it later, so the page must stay alive for
// as long as the view is used.
TWebBrowserView::TWebBrowserView(TWebPage& Page, QObject* pParent) : QObject(pParent), F_page(Page) {
    connect(&Page, &TWebPage::BeforeNavigate, this,
            [this](const QUrl&, QWebEnginePage::NavigationType Type, bool bMainFrame) {
                BeforeNavigate(Type, bMainFrame);
            });
    connect(&Page, &QWebEnginePage::loadStarted, this, &TWebBrowserView::LoadStarted);
    connect(&Page, &QWebEnginePage::loadFinished, this, &TWebBrowserView::LoadFinished);
    connect(&Page, &TWebPage::ScriptNotice, this, &TWebBrowserView::ScriptNotice);
}

TWebBrowserView::~TWebBrowserView() = default;

bool TWebBrowserView::Busy() const {
    // Tests whether F_snapshot is engaged, not its pointer: a finished gathering that found no
    // document holds null and no longer counts as busy.
    return Loading() || !F_snapshot;
}

std::shared_ptr<const TDocumentView> TWebBrowserView::CurrentDocument() const {
    // Null stands both for "not gathered yet" and for "gathered, no document"; Busy() tells the
    // two apart.
    return F_snapshot.value_or(nullptr);
}

void TWebBrowserView::Navigate(const std::string& szUrl) {
    F_page.load(QUrl(QString::fromStdString(szUrl)));
}

void TWebBrowserView::RequestSnapshot() {
    // A request past its deadline no longer blocks a new one. The new one takes a higher id, so a
    // late notice for the old one fails IsCurrent.
    if (Loading() || F_snapshot || (F_bRequestActive && !F_requestDeadline.hasExpired())) {
        return;
    }
    if (F_held && F_held->bWhole && !F_bChanged) {
        F_snapshot = F_held->pDocument;  // nothing has changed since they were gathered
        return;
    }
    // A change told from here on may have come too late for this gathering.
    F_bChanged = false;
    // Ids start at 1, which leaves 0 to mean that nothing is held. A first gathering sends
    // request(1, 0); once its documents are held, the next that has to ask sends request(2, 1),
    // and the script can answer "same".
    const std::uint64_t nId = ++F_nRequest;
    const std::uint64_t nGeneration = F_nRequestGeneration = F_nGeneration;
    F_bRequestActive = true;
    F_requestDeadline.setRemainingTime(kSnapshotLimitMs);
    QPointer<TWebBrowserView> pSelf(this);
    F_page.runJavaScript(QStringLiteral("window.mossbellSnapshot ? mossbellSnapshot.request(%1, %2) : false")
                             .arg(nId)
                             .arg(F_held ? F_held->nId : 0),
                         QWebEngineScript::ApplicationWorld, [pSelf, nId, nGeneration](const QVariant& Started) {
                             // Without the script the document is one that the browser made itself: nothing to scan.
                             if (pSelf && pSelf->IsCurrent(nId, nGeneration) && !Started.toBool()) {
                                 pSelf->F_held.reset();
                                 pSelf->Keep(nullptr);
                             }
                         });
}

void TWebBrowserView::DropSnapshot() {
    // F_held stays, so the next RequestSnapshot can restore the same documents if the page has not
    // changed.
    F_snapshot.reset();
}

void TWebBrowserView::BeforeNavigate(QWebEnginePage::NavigationType Type, bool bMainFrame) {
    MakeStale();
    if (bMainFrame) {
        // Busy from here, not only from loadStarted: the old document still answers in between.
        F_mainDeadline.setRemainingTime(kNavigationLimitMs);
        // The frames belong to the document being left, so their pending loads no longer count.
        F_nFramesLoading = 0;
    } else if (Type != QWebEnginePage::NavigationTypeRedirect) {
        // A redirect continues a navigation already counted. A frame sent somewhere and redirected
        // twice counts 1, which its single "frame-loaded" brings back to 0. All frames share one
        // deadline, restarted by each new frame navigation.
        ++F_nFramesLoading;
        F_framesDeadline.setRemainingTime(kNavigationLimitMs);
    }
}

void TWebBrowserView::LoadStarted() {
    MakeStale();
    // A default QDeadlineTimer has already expired, so from here F_bLoading alone marks the
    // top-level load.
    F_mainDeadline = QDeadlineTimer();
    F_bLoading = true;
}

// The success flag of loadFinished is not taken, so a failed load asks for a snapshot too. The
// loading state has to be cleared first, as RequestSnapshot returns at once while Loading() is
// true.
void TWebBrowserView::LoadFinished() {
    MakeStale();
    F_mainDeadline = QDeadlineTimer();
    F_bLoading = false;
    RequestSnapshot();
}

void TWebBrowserView::ScriptNotice(const QString& szKind, const QString& szText) {
    if (szKind == QLatin1String("snapshot")) {
        // "<id>", or "<id> same" when the documents are those held.
        const QStringList Words = szText.split(u' ');
        // An unreadable id becomes 0, which matches no gathering.
        SnapshotDone(Words.value(0).toULongLong(), Words.value(1) == QLatin1String("same"));
    } else if (szKind == QLatin1String("changed")) {
        // Only the reuse of F_held is affected; a snapshot already kept stays readable until it is
        // dropped or a navigation clears it.
        F_bChanged = true;
    } else if (szKind == QLatin1String("frame-navigated")) {
        MakeStale();
        emit FrameNavigated();
    } else if (szKind == QLatin1String("frame-loaded")) {
        MakeStale();
        // A notice may come from a frame whose count was reset by a top-level navigation, so the
        // count must not fall below 0. While other frames are still loading, the request below
        // does nothing; the last one to finish starts the gathering.
        if (F_nFramesLoading > 0) {
            --F_nFramesLoading;
        }
        RequestSnapshot();
    }
}

void TWebBrowserView::SnapshotDone(std::uint64_t nId, bool bSame) {
    const std::uint64_t nGeneration = F_nRequestGeneration;
    if (!IsCurrent(nId, nGeneration)) {
        return;
    }
    if (bSame) {
        if (F_held) {
            // F_held keeps its old id, the one under which these documents were fetched.
            Keep(F_held->pDocument);
        } else {
            F_bRequestActive = false;  // nothing held to compare with: the next request gathers anew
        }
        return;
    }
    QPointer<TWebBrowserView> pSelf(this);
    F_page.runJavaScript(QStringLiteral("mossbellSnapshot.take(%1)").arg(nId), QWebEngineScript::ApplicationWorld,
                         [pSelf, nId, nGeneration](const QVariant& Json) {
                             // Checked a second time, since a navigation or a newer request may
                             // have come between the notice and this answer.
                             if (!pSelf || !pSelf->IsCurrent(nId, nGeneration)) {
                                 return;
                             }
                             const QJsonDocument Answer = QJsonDocument::fromJson(Json.toString().toUtf8());
                             std::shared_ptr<const TDocumentView> pDocument =
                                 Answer.isObject() ? DocumentFromAnswer(Answer.object()) : nullptr;
                             if (pDocument) {
                                 // Filled before Keep, which takes the pointer by move; both then
                                 // share one tree.
                                 pSelf->F_held = RHeld{nId, pDocument, Whole(*pDocument)};
                             } else {
                                 pSelf->F_held.reset();
                             }
                             pSelf->Keep(std::move(pDocument));
                         });
}

void TWebBrowserView::Keep(std::shared_ptr<const TDocumentView> pDocument) {
    // Assigning engages the optional even for null, which is what ends the wait in Busy().
    F_snapshot = std::move(pDocument);
    F_bRequestActive = false;
}

bool TWebBrowserView::IsCurrent(std::uint64_t nId, std::uint64_t nGeneration) const {
    // For example, gathering 5 begun in generation 8 is dropped once a frame navigates and the
    // generation becomes 9, even though 5 is still the latest id.
    return F_bRequestActive && nId == F_nRequest && nGeneration == F_nGeneration;
}

bool TWebBrowserView::Loading() const {
    return F_bLoading || !F_mainDeadline.hasExpired() || (F_nFramesLoading > 0 && !F_framesDeadline.hasExpired());
}

void TWebBrowserView::MakeStale() {
    // Clearing F_held as well prevents documents from before the navigation being reused, and
    // ending the active request lets the next one start without waiting for its deadline.
    ++F_nGeneration;
    F_snapshot.reset();
    F_held.reset();
    F_bRequestActive = false;
}

}  // namespace mossbell
