#pragma once

#include "capture/ConfiguredValues.h"
#include "ui/MainFrm.h"

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QShowEvent;
class QTimer;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

namespace mossbell {

class TAsyncCheckTick;
class TGameAction;
class TPopupPage;
class TWebBrowserView;
class TWebPage;
class TWindowSide;

// What the address box's text leads to, as the player means it: an address with a scheme of its own as it
// stands; one without ("127.0.0.1:8090/game", "game.example.com") over http; a local path as a file. Text
// that is no address (plain words, a lone word or number) leads nowhere.
std::optional<QUrl> TypedAddress(const QString& szTyped);

// A browser storage of its own (cookies, site data, cache) in Folder, so that one account's logins never
// meet another's: Folder/browser holds what lasts, Folder/browser-cache the cache.
struct RBrowserStorage {
    std::string szName;
    std::filesystem::path Folder;
};

struct RWebbrowserConfig {
    // Opened when the page is first shown.
    REncipheredText StartAddress = mossbell::StartAddress;
    // The portal list, in list order; read while the page is made.
    std::vector<RPortal> Portals{PortalList.begin(), PortalList.end()};
    // Unset: Qt's default profile, where the logins of the program's first years are kept.
    std::optional<RBrowserStorage> Storage;
};

// The browser page: where the player logs into the game. The visible browser WB keeps every pop-up to
// itself through the hidden WB2, clears the game session before each of its navigations, and the check
// timer captures the session once the game page shows.
//
// The game page is the top-level page shown while a session is set. A top-level navigation to another
// address leaves it (LeftGamePage): one the player asked for, a link or script of the page. A reload, of the
// refresh button or of the window's session recovery, stays on it, and so does a navigation of a frame.
//
// The check timer never waits on the network: the game loader is asked on a run of its own, and ticks
// rest until its answer has come. A loader that cannot be fetched is told by LoaderFailed once per streak
// of failures, and LoaderAnswered when it answers again.
//
// The engine and the window side must outlive the page. A start address that cannot be deciphered goes to
// ReportError.
class TFrmWebbrowser final : public QWidget {
    Q_OBJECT
  public:
    using TReportError = std::function<void(const std::string&)>;

    TFrmWebbrowser(TGameAction& Engine, std::shared_ptr<TWindowSide> Window, TReportError ReportError,
                   RWebbrowserConfig Config = {}, QWidget* pParent = nullptr);
    ~TFrmWebbrowser() override;

    // Sends WB to the address, taken as it stands.
    void Navigate(const QString& szUrl);
    // Reloads WB's current top-level page, as the refresh button does.
    void Reload();

  signals:
    // The first failure of a streak, and the streak's number in the run (1 for the first).
    void LoaderFailed(const QString& szError, int nStreak);
    void LoaderAnswered();
    // WB began to leave the game page GamePage for Target; the session is cleared already.
    void LeftGamePage(const QUrl& GamePage, const QUrl& Target);

  protected:
    void showEvent(QShowEvent* pEvent) override;

  private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void btn6Click();
    void cobWebListChange(int nIndex);
    void edtUrlKeyPress();
    void WBBeforeNavigate2(const QUrl& Url, QWebEnginePage::NavigationType Type, bool bMainFrame);
    void WB2BeforeNavigate2(const QUrl& Url);
    void WBDocumentComplete();
    void WBNavigateComplete2();
    void TmrCheckCodeTimer();

    TGameAction& F_engine;
    const std::shared_ptr<TWindowSide> F_pWindow;
    const TReportError F_reportError;
    const std::string F_szStartHex;
    const std::string F_szStartKey;
    bool F_bShown = false;

    QToolButton* btn6 = nullptr;
    QLineEdit* edtUrl = nullptr;
    QLabel* MlSkinLabel1 = nullptr;
    QComboBox* cobWebList = nullptr;
    // The page's own browser storage; null for Qt's default one. It goes after the pages that use it.
    QWebEngineProfile* F_pProfile = nullptr;
    QWebEngineView* WB = nullptr;
    QWebEngineView* WB2 = nullptr;
    QTimer* TmrCheckCode = nullptr;

    TWebPage* F_pWBPage = nullptr;
    TPopupPage* F_pWB2Page = nullptr;
    TWebBrowserView* F_pBrowserView = nullptr;
    std::unique_ptr<TAsyncCheckTick> F_pCheckTick;
};

// The browser page as the main window hosts it: made with the window's side, its loader troubles and its
// leaving the game page shown by the window, reloaded by the window's session recovery. ReportError is told of the
// page's other errors, with the main window. The texts that Config refers to must last until the page has been made.
RBrowserPage MainBrowserPage(TGameAction& Engine,
                             std::function<void(QWidget* pWindow, const std::string& szError)> ReportError,
                             RWebbrowserConfig Config = {});

}  // namespace mossbell
