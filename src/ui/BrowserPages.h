#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace mossbell {

// The visible browser's page. It reports every navigation before it goes ahead, of the top-level document
// and of every frame, and lets it go ahead; it hands every window that its documents open to the pop-up
// page; and it carries the snapshot script (BrowserSnapshot.js) in every frame, whose notices it passes
// on. Every other console line keeps Qt's own handling, script errors included.
class TWebPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    // pProfile: the browser storage the page lives in, which must outlive it (null: Qt's default profile).
    TWebPage(QWebEnginePage* pPopupPage, QWebEngineProfile* pProfile, QObject* pParent);

  signals:
    void BeforeNavigate(const QUrl& Url, QWebEnginePage::NavigationType Type, bool bMainFrame);
    // A notice of the snapshot script: "snapshot" with a gathering's id (and "same" when it found the
    // documents as they were fetched last), "changed" when a document or an address has changed,
    // "frame-navigated" and "frame-loaded" with a frame's URL.
    void ScriptNotice(const QString& szKind, const QString& szText);

  protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool bMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType Type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& szMessage, int nLine,
                                  const QString& szSource) override;

  private:
    QPointer<QWebEnginePage> F_pPopupPage;
    // Known to the injected script alone: it marks the script's notices and proves its questions to frames.
    const QString F_szKey;
};

// The hidden browser's page. It only ever receives pop-ups: it reports the address that each is about to
// open and refuses to open it, so it never loads a page.
class TPopupPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    // pProfile: the visible page's, as a pop-up page must share its opener's (null: Qt's default profile).
    TPopupPage(QWebEngineProfile* pProfile, QObject* pParent);

  signals:
    void BeforeNavigate(const QUrl& Url);

  protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool bMainFrame) override;
};

}  // namespace mossbell
