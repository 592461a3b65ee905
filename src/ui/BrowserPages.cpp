#include "ui/BrowserPages.h"

#include <QFile>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <array>

// The script is compiled into a static library, which the linker would drop unreferenced.
static void InitBrowserScripts() {
    Q_INIT_RESOURCE(BrowserScripts);
}

namespace mossbell {

namespace {

QString NewKey() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString szKey;
    for (const quint32 word : words) {
        szKey += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    }
    return szKey;
}

// In the program's own script world, so that the pages can neither see nor change it; from the creation of
// each document, so that a frame can answer before its page has finished loading.
QWebEngineScript SnapshotScript(const QString& szKey) {
    InitBrowserScripts();
    QFile File(QStringLiteral(":/mossbell/browser/BrowserSnapshot.js"));
    File.open(QIODevice::ReadOnly);
    QWebEngineScript Script;
    Script.setName(QStringLiteral("mossbell-snapshot"));
    Script.setSourceCode(QString::fromUtf8(File.readAll()).replace(QStringLiteral("@KEY@"), szKey));
    Script.setWorldId(QWebEngineScript::ApplicationWorld);
    Script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    Script.setRunsOnSubFrames(true);
    return Script;
}

}  // namespace

TWebPage::TWebPage(QWebEnginePage* pPopupPage, QWebEngineProfile* pProfile, QObject* pParent)
    : QWebEnginePage(pProfile != nullptr ? pProfile : QWebEngineProfile::defaultProfile(), pParent),
      F_pPopupPage(pPopupPage),
      F_szKey(NewKey()) {
    scripts().insert(SnapshotScript(F_szKey));
}

bool TWebPage::acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool bMainFrame) {
    emit BeforeNavigate(Url, Type, bMainFrame);
    return true;
}

QWebEnginePage* TWebPage::createWindow(WebWindowType) {
    return F_pPopupPage;
}

void TWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& szMessage, int nLine,
                                        const QString& szSource) {
    // "<key> <kind> <text>"
    if (szMessage.size() > F_szKey.size() && szMessage.startsWith(F_szKey) && szMessage[F_szKey.size()] == u' ') {
        const QString szRest = szMessage.mid(F_szKey.size() + 1);
        const qsizetype nSpace = szRest.indexOf(u' ');
        emit ScriptNotice(szRest.left(nSpace), nSpace < 0 ? QString() : szRest.mid(nSpace + 1));
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(Level, szMessage, nLine, szSource);
}

TPopupPage::TPopupPage(QWebEngineProfile* pProfile, QObject* pParent)
    : QWebEnginePage(pProfile != nullptr ? pProfile : QWebEngineProfile::defaultProfile(), pParent) {}

bool TPopupPage::acceptNavigationRequest(const QUrl& Url, NavigationType, bool bMainFrame) {
    if (bMainFrame) {
        emit BeforeNavigate(Url);
    }
    return false;
}

}  // namespace mossbell
