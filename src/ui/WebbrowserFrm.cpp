#include "ui/WebbrowserFrm.h"

#include "capture/CheckTick.h"
#include "capture/HexText.h"
#include "engine/GameAction.h"
#include "engine/WindowSide.h"
#include "ui/BrowserPages.h"
#include "ui/BrowserView.h"
#include "ui/MainWindowSide.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <cfenv>
#include <exception>
#include <utility>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

namespace mossbell {

namespace {

constexpr int kTopBarHeight = 33;
constexpr int kCheckIntervalMs = 1000;

// Switches off the question that a page may ask before it is left.
const QString kNoBeforeUnloadScript = QStringLiteral("window.onbeforeunload = function(){return ;}");

// Runs a script in the page's own world, where the page's handlers live. Its errors are dropped.
void ExecBrowserScript(QWebEngineView& Browser, const QString& szScript) {
    Browser.page()->runJavaScript(szScript, QWebEngineScript::MainWorld);
}

}  // namespace

std::optional<QUrl> TypedAddress(const QString& szTyped) {
    const QString szText = szTyped.trimmed();
    if (szText.isEmpty()) {
        return std::nullopt;
    }
    const QUrl Guessed = QUrl::fromUserInput(szText);
    if (!Guessed.isValid()) {
        return std::nullopt;  // words with blanks between them
    }
    const QUrl AsTyped(szText);
    if (!AsTyped.scheme().isEmpty() && AsTyped.scheme() == Guessed.scheme()) {
        return AsTyped;  // "http://...", "about:blank": as typed ("localhost:8090" is a host, not a scheme)
    }
    if (Guessed.isLocalFile()) {
        return Guessed;
    }
    // A host as hosts are written: a name with a dot, an address of four numbers written out, localhost, an
    // IPv6 address or any name with a port. A lone word or number is no host, though the guess makes one of
    // it ("hello" -> http://hello, "1234" -> http://0.0.4.210).
    const QString szHost = Guessed.host();
    const bool bDottedNumbers =
        !szHost.isEmpty() && std::all_of(szHost.begin(), szHost.end(), [](QChar c) { return c.isDigit() || c == '.'; });
    const bool bHost = Guessed.port() != -1 || szHost.compare("localhost", Qt::CaseInsensitive) == 0 ||
                       szHost.contains(':') || (szHost.contains('.') && (!bDottedNumbers || szText.contains(szHost)));
    if (!bHost) {
        return std::nullopt;
    }
    return Guessed;
}

TFrmWebbrowser::TFrmWebbrowser(TGameAction& Engine, std::shared_ptr<TWindowSide> Window, TReportError ReportError,
                               RWebbrowserConfig Config, QWidget* pParent)
    : QWidget(pParent),
      F_engine(Engine),
      F_pWindow(std::move(Window)),
      F_reportError(std::move(ReportError)),
      F_szStartHex(Config.StartAddress.szHex),
      F_szStartKey(Config.StartAddress.szKey) {
    setObjectName(QStringLiteral("FrmWebbrowser"));
    setWindowTitle(QStringLiteral("WebBrowser"));
    if (Config.Storage) {
        // On disk, under the profile's folder; set before any page uses it.
        F_pProfile = new QWebEngineProfile(QString::fromStdString(Config.Storage->szName), this);
        F_pProfile->setPersistentStoragePath(QString::fromStdString((Config.Storage->Folder / "browser").string()));
        F_pProfile->setCachePath(QString::fromStdString((Config.Storage->Folder / "browser-cache").string()));
    }
    FormCreate();
    BuildControls();
    for (const RPortal& Portal : Config.Portals) {
        cobWebList->addItem(QString::fromUtf8(Portal.szLabel.data(), Portal.szLabel.size()),
                            QString::fromUtf8(Portal.szUrl.data(), Portal.szUrl.size()));
    }
    cobWebList->setCurrentIndex(Config.Portals.empty() ? -1 : 0);

    connect(btn6, &QToolButton::clicked, this, &TFrmWebbrowser::btn6Click);
    connect(cobWebList, &QComboBox::activated, this, &TFrmWebbrowser::cobWebListChange);
    connect(edtUrl, &QLineEdit::returnPressed, this, &TFrmWebbrowser::edtUrlKeyPress);
    connect(F_pWBPage, &TWebPage::BeforeNavigate, this, &TFrmWebbrowser::WBBeforeNavigate2);
    // Queued: WB starts its navigation once WB2 has refused its own.
    connect(F_pWB2Page, &TPopupPage::BeforeNavigate, this, &TFrmWebbrowser::WB2BeforeNavigate2, Qt::QueuedConnection);
    connect(F_pWBPage, &QWebEnginePage::loadFinished, this, &TFrmWebbrowser::WBDocumentComplete);
    connect(F_pWBPage, &QWebEnginePage::urlChanged, this, &TFrmWebbrowser::WBNavigateComplete2);
    connect(F_pBrowserView, &TWebBrowserView::FrameNavigated, this, &TFrmWebbrowser::WBNavigateComplete2);

    F_pCheckTick =
        std::make_unique<TAsyncCheckTick>(*F_pBrowserView, *F_pWindow, F_engine,
                                          TAsyncCheckTick::RHooks{
                                              [this](const std::string& szError, int nStreak) {
                                                  emit LoaderFailed(QString::fromStdString(szError), nStreak);
                                              },
                                              [this] { emit LoaderAnswered(); },
                                          });

    // From creation to the end of the run.
    connect(TmrCheckCode, &QTimer::timeout, this, &TFrmWebbrowser::TmrCheckCodeTimer);
    TmrCheckCode->start();
}

TFrmWebbrowser::~TFrmWebbrowser() {
    // The browsers go first, while the handlers that their signals reach still stand.
    TmrCheckCode->stop();
    F_pCheckTick.reset();
    delete F_pBrowserView;
    disconnect(F_pWBPage, nullptr, this, nullptr);
    disconnect(F_pWB2Page, nullptr, this, nullptr);
    delete WB;
    delete WB2;
    delete F_pProfile;
}

void TFrmWebbrowser::BuildControls() {
    auto* pTopBar = new QWidget(this);
    pTopBar->setObjectName(QStringLiteral("pnlTop"));
    pTopBar->setFixedHeight(kTopBarHeight);

    btn6 = new QToolButton(pTopBar);
    btn6->setObjectName(QStringLiteral("btn6"));
    btn6->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btn6->setAutoRaise(true);

    edtUrl = new QLineEdit(pTopBar);
    edtUrl->setObjectName(QStringLiteral("edtUrl"));
    // Typed words open nothing: the box takes addresses.
    edtUrl->setPlaceholderText(QStringLiteral("输入网址"));

    MlSkinLabel1 = new QLabel(QStringLiteral("常用网址："), pTopBar);
    MlSkinLabel1->setObjectName(QStringLiteral("MlSkinLabel1"));

    cobWebList = new QComboBox(pTopBar);
    cobWebList->setObjectName(QStringLiteral("cobWebList"));

    auto* pTopLayout = new QHBoxLayout(pTopBar);
    pTopLayout->setContentsMargins(4, 2, 4, 2);
    pTopLayout->addWidget(btn6);
    pTopLayout->addWidget(edtUrl, 1);
    pTopLayout->addWidget(MlSkinLabel1);
    pTopLayout->addWidget(cobWebList);

    // WB2 only ever receives pop-ups; it is never seen.
    WB2 = new QWebEngineView(this);
    WB2->setObjectName(QStringLiteral("WB2"));
    F_pWB2Page = new TPopupPage(F_pProfile, WB2);
    WB2->setPage(F_pWB2Page);
    WB2->setFixedSize(15, 15);
    WB2->hide();

    WB = new QWebEngineView(this);
    WB->setObjectName(QStringLiteral("WB"));
    F_pWBPage = new TWebPage(F_pWB2Page, F_pProfile, WB);
    WB->setPage(F_pWBPage);
    F_pBrowserView = new TWebBrowserView(*F_pWBPage, this);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(pTopBar);
    pLayout->addWidget(WB, 1);

    TmrCheckCode = new QTimer(this);
    TmrCheckCode->setObjectName(QStringLiteral("TmrCheckCode"));
    TmrCheckCode->setInterval(kCheckIntervalMs);
}

void TFrmWebbrowser::Navigate(const QString& szUrl) {
    WB->load(QUrl(szUrl));
}

void TFrmWebbrowser::showEvent(QShowEvent* pEvent) {
    QWidget::showEvent(pEvent);
    // Once per run: hiding and showing the main window, or bringing this page in front again, is no first
    // showing.
    if (!std::exchange(F_bShown, true)) {
        FormShow();
    }
}

void TFrmWebbrowser::FormCreate() {
    // Pages' scripts and plug-ins run on this thread and expect the usual floating-point environment:
    // every exception masked, rounding to nearest, and on x87 extended precision.
    std::fesetround(FE_TONEAREST);
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__i386__) || defined(__x86_64__)
    fpu_control_t nControl = _FPU_DEFAULT;
    _FPU_SETCW(nControl);
#endif
}

void TFrmWebbrowser::FormShow() {
    try {
        Navigate(QString::fromStdString(DecodeHexText(F_szStartHex, F_szStartKey)));
    } catch (const std::exception& e) {
        // The browser stays empty until the player goes somewhere.
        F_reportError(e.what());
    }
}

void TFrmWebbrowser::Reload() {
    WB->reload();
}

void TFrmWebbrowser::btn6Click() {
    Reload();
}

void TFrmWebbrowser::cobWebListChange(int nIndex) {
    if (nIndex < 0 || nIndex >= cobWebList->count()) {
        return;
    }
    Navigate(cobWebList->itemData(nIndex).toString());
}

// Enter in the address box. Text that is no address stays in the box, and the browser stays where it is.
void TFrmWebbrowser::edtUrlKeyPress() {
    if (const std::optional<QUrl> Url = TypedAddress(edtUrl->text())) {
        WB->load(*Url);
    }
}

// Before every navigation of WB, of the top level or of a frame, whatever the address.
void TFrmWebbrowser::WBBeforeNavigate2(const QUrl& Url, QWebEnginePage::NavigationType, bool bMainFrame) {
    // While the session is set, no navigation has begun since the capture: WB shows the game page. A reload
    // goes to the address shown, and so stays on it.
    const QUrl GamePage = WB->url();
    const bool bLeaving = bMainFrame && F_pWindow->bInitOK() &&
                          Url.adjusted(QUrl::RemoveFragment) != GamePage.adjusted(QUrl::RemoveFragment);
    F_engine.UnSetUserInfo();
    F_pCheckTick->Navigated();
    if (bLeaving) {
        emit LeftGamePage(GamePage, Url);
    }
}

// Every pop-up, link with a new target or window opened by script ends up here, through WB2.
void TFrmWebbrowser::WB2BeforeNavigate2(const QUrl& Url) {
    WB->load(Url);
}

// Top-level completions only: Qt reports no completion of frames here. A reload, or a load of the address
// already shown, changes no address and so does not reach WBNavigateComplete2: the box is set here too.
void TFrmWebbrowser::WBDocumentComplete() {
    ExecBrowserScript(*WB, kNoBeforeUnloadScript);
    edtUrl->setText(WB->url().toString());
}

// After a navigation of the top level or of a frame: the box shows where the top level is.
void TFrmWebbrowser::WBNavigateComplete2() {
    edtUrl->setText(WB->url().toString());
}

void TFrmWebbrowser::TmrCheckCodeTimer() {
    bool bScanned = true;
    try {
        bScanned = F_pCheckTick->Tick() != TCheckOutcome::Rested;
    } catch (const std::exception& e) {
        // No thread for the loader request: nothing was stored, so the next idle tick tries again.
        F_reportError(e.what());
    }
    if (bScanned) {
        F_pBrowserView->DropSnapshot();
    }
    // The next tick scans documents gathered after this one.
    if (!F_pWindow->bInitOK()) {
        F_pBrowserView->RequestSnapshot();
    }
}

RBrowserPage MainBrowserPage(TGameAction& Engine,
                             std::function<void(QWidget* pWindow, const std::string& szError)> ReportError,
                             RWebbrowserConfig Config) {
    return {
        [&Engine, ReportError = std::move(ReportError), Config = std::move(Config)](QWidget* pOwner) -> QWidget* {
            auto* pMain = static_cast<TFrmMain*>(pOwner);
            auto* pPage = new TFrmWebbrowser(
                Engine, pMain->WindowSide(),
                [ReportError, pMain](const std::string& szError) { ReportError(pMain, szError); }, Config, pOwner);
            QObject::connect(pPage, &TFrmWebbrowser::LoaderFailed, pMain, &TFrmMain::LoaderFailed);
            QObject::connect(pPage, &TFrmWebbrowser::LoaderAnswered, pMain, &TFrmMain::LoaderAnswered);
            QObject::connect(pPage, &TFrmWebbrowser::LeftGamePage, pMain, &TFrmMain::GamePageLeft);
            return pPage;
        },
        [](QWidget* pPage, const std::string& szUrl) {
            static_cast<TFrmWebbrowser*>(pPage)->Navigate(QString::fromStdString(szUrl));
        },
        [](QWidget* pPage) { static_cast<TFrmWebbrowser*>(pPage)->Reload(); },
    };
}

}  // namespace mossbell
