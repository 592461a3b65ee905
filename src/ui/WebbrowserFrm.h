#pragma once

#include "capture/ConfiguredValues.h"

#include <QString>
#include <QUrl>
#include <QWidget>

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
class QWebEngineView;

namespace mossbell {

class TGameAction;
class TPopupPage;
class TWebBrowserView;
class TWebPage;
class TWindowSide;

// What the address box's text leads to, as the player means it: an address with a scheme of its own as it
// stands; one without ("127.0.0.1:8090/game", "game.example.com") over http; a local path as a file. Text
// that is no address (plain words, a lone word or number) leads nowhere.
std::optional<QUrl> TypedAddress(const QString& szTyped);

struct RWebbrowserConfig {
    // Opened when the page is first shown.
    REncipheredText StartAddress = mossbell::StartAddress;
    // The portal list, in list order; read while the page is made.
    std::vector<RPortal> Portals{PortalList.begin(), PortalList.end()};
};

// The browser page: where the player logs into the game. The visible browser WB keeps every pop-up to
// itself through the hidden WB2, clears the game session before each of its navigations, and the check
// timer captures the session once the game page shows.
//
// The engine and the window side must outlive the page. Errors that the player must hear of (a loader
// that cannot be fetched, a start address that cannot be deciphered) go to ReportError.
class TFrmWebbrowser final : public QWidget {
    Q_OBJECT
  public:
    using TReportError = std::function<void(const std::string&)>;

    TFrmWebbrowser(TGameAction& Engine, std::shared_ptr<TWindowSide> Window, TReportError ReportError,
                   RWebbrowserConfig Config = {}, QWidget* pParent = nullptr);
    ~TFrmWebbrowser() override;

    // Sends WB to the address, taken as it stands.
    void Navigate(const QString& szUrl);

  protected:
    void showEvent(QShowEvent* pEvent) override;

  private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void btn6Click();
    void cobWebListChange(int nIndex);
    void edtUrlKeyPress();
    void WBBeforeNavigate2();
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
    QWebEngineView* WB = nullptr;
    QWebEngineView* WB2 = nullptr;
    QTimer* TmrCheckCode = nullptr;

    TWebPage* F_pWBPage = nullptr;
    TPopupPage* F_pWB2Page = nullptr;
    TWebBrowserView* F_pBrowserView = nullptr;
};

}  // namespace mossbell
