#pragma once

#include "autoplay/AutoPlay.h"
#include "capture/ConfiguredValues.h"
#include "engine/Notice.h"
#include "events/EventStream.h"
#include "notify/WebhookKeeper.h"
#include "remote/RemoteKeeper.h"
#include "replies/GameRecord.h"
#include "settings/untIniOptions.h"
#include "ui/SessionRecovery.h"

#include <QFont>
#include <QMainWindow>
#include <QString>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QStackedWidget;
class QTimer;
class QToolButton;
class QUrl;

namespace mossbell {

class QtUiThread;
class TFrmHelp;
class TFrmLog;
class TFrmMineMap;
class TFrmRecords;
class TFrmSetting;
class TGameAction;
class TMainWindowSide;
class TNoticeBanner;
class TStatusPanel;
class TWindowTray;

// The browser page, made by whoever knows how to make one.
struct RBrowserPage {
    // Creates the page, once, while the main window starts; pOwner is the main window. Required.
    std::function<QWidget*(QWidget* pOwner)> Create;
    // Sends the page's main browser to an address.
    std::function<void(QWidget* pPage, const std::string& szUrl)> Navigate;
    // Reloads the page's current top-level document.
    std::function<void(QWidget* pPage)> Reload;
};

// The status line once the session recovery has given up.
inline constexpr std::string_view kLogInAgainText = "请重新登录游戏！";
// The banner line and the log line once the player's browser has left the game page.
inline constexpr std::string_view kLeftGamePageText = "已离开游戏页面，自动操作已暂停";

struct RMainWindowConfig {
    // Loaded at start, written by the settings page's save button.
    std::filesystem::path SettingsFile = DefaultSettingsFile();
    // The ticks of the six action countdowns, and the inventory refresh.
    std::chrono::milliseconds SlotInterval{1000};
    std::chrono::milliseconds InventoryInterval{30000};
    // Whether minimising hides the window to the notification area; unset: when the desktop has one. Where
    // there is none, a hidden window could not be brought back, so the window then minimises as usual.
    std::optional<bool> bHideToTray;
    // Where the advert button leads.
    REncipheredText AdvertAddress = mossbell::AdvertAddress;
    RSessionRecovery SessionRecovery;
    // The record file the page 数据记录 reads; empty: the program keeps no records.
    std::filesystem::path HistoryFile;
    // The profile the window runs on, named in its title and tray tooltip; empty: the default profile.
    std::string szProfileName;
    // Where the status server's token is kept; empty: beside the options file.
    std::filesystem::path RemoteTokenFile;
};

// "Mossbell", or "Mossbell - NAME" for a named profile: the window's title and the tray icon's tooltip.
QString MainWindowTitle(const std::string& szProfileName);

enum class TPage { Webbrowser, Log, Setting, Help, MineMap, Records };

// The main window: the title area with the status panel's toggle, the notice banner under it
// (TNoticeBanner), the page tool bar, the pages, the status panel (TStatusPanel), the advert box, the status
// line and the tray icon. Its timers are the clock of the automatic play (TAutoPlay), which the status
// panel's switches and buttons reach through the window, as the workshop list reaches the engine; the panel
// shows what the automatic play tells.
//
// The engine and the options store must outlive the window. The engine reaches the window through a
// TMainWindowSide, which the window installs and which stays harmless once the window is gone.
//
// When the options ask for it ([Remote]), the window serves the status page and its API (TRemoteServer),
// whose host is the automatic play: what the API asks is what the matching click in the window does.
class TFrmMain final : public QMainWindow {
    Q_OBJECT
  public:
    TFrmMain(TGameAction& Engine, TIniOptions& Options, RBrowserPage BrowserPage, RMainWindowConfig Config = {},
             QWidget* pParent = nullptr);
    ~TFrmMain() override;

    // A game session is set.
    bool bInitOK() const;
    const std::shared_ptr<TMainWindowSide>& WindowSide() const { return F_pWindowSide; }
    const TActionScheduler& Scheduler() const { return F_autoplay.Scheduler(); }
    TAutoPlay& AutoPlay() { return F_autoplay; }

    // Brings a page in front of the others, creating it the first time.
    void ShowPageForm(TPage Page);
    QWidget* CurrentPage() const;
    // Null until the page is first shown.
    TFrmLog* FrmLog() const { return F_pFrmLog; }
    TFrmSetting* FrmSetting() const { return F_pFrmSetting; }
    QWidget* FrmWebbrowser() const { return F_pFrmWebbrowser; }
    TFrmHelp* FrmHelp() const { return F_pFrmHelp; }
    TFrmMineMap* FrmMineMap() const { return F_pFrmMineMap; }
    TFrmRecords* FrmRecords() const { return F_pFrmRecords; }

    // What runs show; user-interface thread only.
    void SetStatusText(const QString& szText);
    // The session flag changed: set by a capture, or cleared.
    void SessionChanged(bool bInitOK);
    void RefreshKuangWuList(const RKuangWuList& KuangWu);
    void SwitchOffWaKuang();
    // Every notice of the engine (user-interface thread).
    void NoticeArrived(const RNotice& Notice);
    // The webhook the options ask for; null when they ask for none or it was refused.
    const TWebhookNotifier* Notifier() const { return F_webhook.Notifier(); }

    // Every notice of the engine reaches each consumer, in the order added, on the user-interface thread.
    // The window's own (ShowNotice) is the first.
    void AddNoticeConsumer(std::function<void(const RNotice&)> fnConsumer);
    // The window's answer to a notice: a banner line for a trouble, cleared when it is over; the tray
    // icon's message where there is a tray; a lost session starts the session recovery.
    void ShowNotice(const RNotice& Notice);
    TNoticeBanner* Banner() const { return F_pBanner; }

    // The browser page's game loader failed, the first time of the streak nStreak (counted from 1): a log
    // line and a banner line, and for the run's first streak a message box that waits for no one.
    void LoaderFailed(const QString& szError, int nStreak);
    // The loader answered again.
    void LoaderAnswered();
    // The browser page left the game page GamePage for Target (the player's navigation, the advert button):
    // a log line, and a banner line whose button goes back to GamePage, until a session is captured again.
    void GamePageLeft(const QUrl& GamePage, const QUrl& Target);

    // The status server while it runs; null while the options keep it off or it could not start.
    const TRemoteServer* RemoteServer() const { return F_remote.Server(); }

  signals:
    // The window was closed, which ends the program.
    void Closed();

  protected:
    bool event(QEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

  private:
    void BuildTitleArea(QWidget* pTitle);
    QWidget* BuildPageToolBar();
    QWidget* BuildAdvertBox();
    TStatusPanel* ConnectStatusPanel();
    void BuildStatusBar();
    void BuildTimers();
    void FormCreate();
    // Makes the webhook notifier anew from the options, when they changed since it was made.
    void WarnOfUnreadOptions();
    void ConnectNotifier();
    // Starts, stops or restarts the status server as the options now ask, and tells what became of it.
    void ConnectRemote();
    // A line in the log, unless the program is ending.
    void LogLine(const std::string& szLine);
    // A slot as the automatic play has it: its switch, count, state with the reason and next start.
    void ShowSlot(int nSlot);

    void TopBarButtonClick();
    void BtnGetGiftsClick();
    // A message of an action, as a modal box with one button "是".
    void ShowMessageBox(const RMessageBox& Message);
    void MlSkinButton1Click();
    void ToggleVisible();
    void HideToTray();
    void ShowFromTray();

    TGameAction& F_engine;
    TIniOptions& F_options;
    const RBrowserPage F_browserPage;
    const RMainWindowConfig F_config;
    const bool F_bHideToTray;
    // Whether the window was maximised when it was last neither minimised nor hidden: the tray brings it
    // back so.
    bool F_bMaximised = false;
    std::shared_ptr<TMainWindowSide> F_pWindowSide;
    TAutoPlay F_autoplay;
    std::vector<std::function<void(const RNotice&)>> F_noticeConsumers;
    TEventSubscription F_noticeListening;  // the engine's notices, for the consumers
    TSessionRecovery* F_pRecovery = nullptr;

    TFrmLog* F_pFrmLog = nullptr;
    TFrmSetting* F_pFrmSetting = nullptr;
    QWidget* F_pFrmWebbrowser = nullptr;
    TFrmHelp* F_pFrmHelp = nullptr;
    TFrmMineMap* F_pFrmMineMap = nullptr;
    TFrmRecords* F_pFrmRecords = nullptr;

    QToolButton* ncbtn1 = nullptr;
    TNoticeBanner* F_pBanner = nullptr;
    QStackedWidget* pnl1 = nullptr;
    TStatusPanel* PlStatus = nullptr;
    // Index n is slot n; slot 0 is unused.
    std::array<QTimer*, TActionScheduler::kSlotCount + 1> SlotTimer{};
    QTimer* TimerRefreshKuangWuNum = nullptr;
    QTimer* TimerHealthProbe = nullptr;
    QLabel* LblMsg = nullptr;
    TWindowTray* F_pTray = nullptr;

    // The status server as the options ask; its host is the automatic play.
    TRemoteKeeper F_remote;

    // The webhook as the options ask; it goes before the window, and says nothing once it has gone.
    TWebhookKeeper F_webhook;
};

// The window's font: a CJK family the system has, at 12 pixels.
QFont MossbellFont();

// Puts Qt's own Chinese texts (standard buttons and dialogs, the browser's menus) into the application, from
// Qt's translations folder or the given one. The translators belong to Owner and leave the application with
// it. False when Qt's base texts could not be loaded: the program then goes on with Qt's English texts.
bool InstallQtTranslations(QObject& Owner);
bool InstallQtTranslations(QObject& Owner, const QString& szFolder);

// To be called when the program's event loop is about to end: from then on nothing is shown and every
// hand-off to the window is refused, so runs still waiting on the network end quietly whenever their
// replies come, and the program need not wait for them.
void EndOfRun(QtUiThread& Ui);

}  // namespace mossbell
