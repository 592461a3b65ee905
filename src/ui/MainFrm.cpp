#include "ui/MainFrm.h"

#include "capture/CheckTick.h"
#include "capture/HexText.h"
#include "engine/Actions.h"
#include "engine/GameAction.h"
#include "engine/GiftCollection.h"
#include "logging/UntTIO.h"
#include "remote/RemoteServer.h"
#include "text/TextDecode.h"
#include "ui/HelpFrm.h"
#include "ui/LogFrm.h"
#include "ui/MainWindowSide.h"
#include "ui/MineMapFrm.h"
#include "ui/NoticeBanner.h"
#include "ui/QtUiThread.h"
#include "ui/RecordsFrm.h"
#include "ui/SettingFrm.h"
#include "ui/StatusPanel.h"
#include "ui/WindowTray.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <iostream>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>

// The pictures are compiled into a static library, which the linker would drop unreferenced.
static void InitMossbellResources() {
    Q_INIT_RESOURCE(mossbell);
}

namespace mossbell {

namespace {

constexpr int kTitleHeight = 56;
constexpr int kToolBarWidth = 201;
constexpr int kAdvertHeight = 62;
constexpr int kStatusBarHeight = 24;
// Keeps the status bar's texts off the window's edges.
constexpr int kStatusBarMargin = 8;

// The title-bar toggle keeps its state in its tag: tens digit the panel it governs (1: the status panel),
// units digit 1 while that panel is shown.
constexpr int kStatusPanelToggle = 1;
constexpr const char* kTag = "tag";

constexpr std::array<const char*, TActionScheduler::kSlotCount + 1> kSlotTimers = {
    "", "TimerOpenBox", "TimerCleanBag", "TimerBattle", "TimerGongFang", "TimerAutoFoot", "TimerAutoWaKuang",
};

QString FromView(std::string_view szText) {
    return QString::fromUtf8(szText.data(), static_cast<qsizetype>(szText.size()));
}

QString SupportGroupLine() {
    return "辅助QQ群：" + FromView(SupportGroupNumber);
}

QLabel* WhiteLabel(const QString& szText, QWidget* pParent) {
    auto* pLabel = new QLabel(szText, pParent);
    pLabel->setStyleSheet("color: white;");
    return pLabel;
}

// The status names the window's profile and records, and counts the seconds by its slot timers.
RAutoPlaySetup AutoPlaySetupOf(const RMainWindowConfig& Config) {
    RAutoPlaySetup Setup;
    Setup.szProfile = Config.szProfileName;
    if (!Config.HistoryFile.empty()) {
        Setup.RecordsFile = Config.HistoryFile;
    }
    Setup.Tick = Config.SlotInterval;
    return Setup;
}

// Where the status server's token is kept: where the window was told, else beside the options file.
std::filesystem::path RemoteTokenFileOf(const RMainWindowConfig& Config) {
    return Config.RemoteTokenFile.empty() ? Config.SettingsFile.parent_path() / "remote-token" : Config.RemoteTokenFile;
}

}  // namespace

QFont MossbellFont() {
    static const std::array<const char*, 8> kFamilies = {
        "宋体",
        "SimSun",
        "Noto Serif CJK SC",
        "Noto Sans CJK SC",
        "WenQuanYi Zen Hei",
        "WenQuanYi Micro Hei",
        "Noto Sans CJK TC",
        "Noto Sans CJK JP",
    };
    QFont Font = QApplication::font();
    const QStringList Installed = QFontDatabase::families();
    for (const char* szFamily : kFamilies) {
        if (Installed.contains(QString::fromUtf8(szFamily), Qt::CaseInsensitive)) {
            Font.setFamilies({QString::fromUtf8(szFamily)});
            break;
        }
    }
    Font.setPixelSize(12);
    return Font;
}

bool InstallQtTranslations(QObject& Owner) {
    return InstallQtTranslations(Owner, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool InstallQtTranslations(QObject& Owner, const QString& szFolder) {
    auto Install = [&](const QString& szFile) {
        auto* pTranslator = new QTranslator(&Owner);
        if (pTranslator->load(szFile, szFolder) && QCoreApplication::installTranslator(pTranslator)) {
            return true;
        }
        delete pTranslator;
        return false;
    };
    // "qt_" gathers the base texts with those of the other modules; where it cannot be read whole, the base
    // texts alone will do.
    const bool bBase = Install("qt_zh_CN") || Install("qtbase_zh_CN");
    Install("qtwebengine_zh_CN");
    return bBase;
}

QString MainWindowTitle(const std::string& szProfileName) {
    return szProfileName.empty() ? QStringLiteral("Mossbell")
                                 : QStringLiteral("Mossbell - ") + QString::fromStdString(szProfileName);
}

void EndOfRun(QtUiThread& Ui) {
    TIOer::SetApplicationTerminating(true);
    Ui.shutdown();
}

// ---------------------------------------------------------------------------------------------------------
// Construction

TFrmMain::TFrmMain(TGameAction& Engine, TIniOptions& Options, RBrowserPage BrowserPage, RMainWindowConfig Config,
                   QWidget* pParent)
    : QMainWindow(pParent),
      F_engine(Engine),
      F_options(Options),
      F_browserPage(std::move(BrowserPage)),
      F_config(std::move(Config)),
      F_bHideToTray(F_config.bHideToTray.value_or(QSystemTrayIcon::isSystemTrayAvailable())),
      F_pWindowSide(std::make_shared<TMainWindowSide>(this)),
      F_autoplay(Engine, Options, AutoPlaySetupOf(F_config)),
      F_remote(Engine.Ui(), RemoteTokenFileOf(F_config), &F_autoplay,
               [pUi = Engine.Ui()] {
                   if (auto* pQtUi = dynamic_cast<QtUiThread*>(pUi.get())) {
                       QCoreApplication::sendPostedEvents(pQtUi, QEvent::MetaCall);
                   }
               }),
      F_webhook([this](const std::string& szLine) { LogLine(szLine); },
                [this](std::function<void()> fnJob) {
                    // Dropped once the window has gone.
                    QMetaObject::invokeMethod(this, std::move(fnJob), Qt::QueuedConnection);
                }) {
    InitMossbellResources();
    setObjectName("FrmMain");
    setWindowTitle(MainWindowTitle(F_config.szProfileName));
    setWindowIcon(QIcon(":/mossbell/logo.png"));
    // The platform's frame stands in for the drawn one: minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(MossbellFont());
    resize(941, 654);
    move(screen()->availableGeometry().center() - rect().center());

    auto* pCentral = new QWidget(this);
    auto* pColumn = new QVBoxLayout(pCentral);
    pColumn->setContentsMargins(0, 0, 0, 0);
    pColumn->setSpacing(0);
    auto* pTitle = new QWidget(pCentral);
    BuildTitleArea(pTitle);
    pColumn->addWidget(pTitle);
    F_pBanner = new TNoticeBanner(pCentral);
    pColumn->addWidget(F_pBanner);

    auto* pBody = new QHBoxLayout;
    pBody->setContentsMargins(0, 0, 0, 0);
    pBody->setSpacing(0);
    pBody->addWidget(BuildPageToolBar());
    auto* pMiddle = new QVBoxLayout;
    pMiddle->setSpacing(0);
    pnl1 = new QStackedWidget(pCentral);
    pnl1->setObjectName("pnl1");
    pMiddle->addWidget(pnl1, 1);
    pMiddle->addWidget(BuildAdvertBox());
    pBody->addLayout(pMiddle, 1);
    pBody->addWidget(ConnectStatusPanel());
    pColumn->addLayout(pBody, 1);
    setCentralWidget(pCentral);

    BuildStatusBar();
    F_pRecovery = new TSessionRecovery(
        F_config.SessionRecovery, [this] { return F_engine.SessionLost(); },
        [this] {
            if (F_pFrmWebbrowser && F_browserPage.Reload) {
                F_browserPage.Reload(F_pFrmWebbrowser);
            }
        },
        [this] { SetStatusText(FromView(kLogInAgainText)); }, this);
    F_pTray = new TWindowTray(
        this, MainWindowTitle(F_config.szProfileName), [this] { ToggleVisible(); }, [this] { close(); });
    BuildTimers();

    F_engine.SetWindowSide(F_pWindowSide);
    // The window listens to the engine's notices once and hands each on to every consumer.
    AddNoticeConsumer([this](const RNotice& Notice) { ShowNotice(Notice); });
    F_noticeListening = F_engine.Subscribe(NoticesOf([this](const RNotice& Notice) {
        for (const auto& fnConsumer : F_noticeConsumers) {
            fnConsumer(Notice);
        }
    }));
    // What the automatic play tells, shown.
    F_autoplay.OnSlotChanged = [this](int nSlot) { ShowSlot(nSlot); };
    F_autoplay.OnRunNow = [this](int nSlot) {
        // Without a session the action would start and do nothing: the line says so rather than claim a run.
        const QString szAction = PlStatus->SlotCaption(nSlot);
        SetStatusText(bInitOK() ? "已执行 " + szAction : "等待登录，未执行 " + szAction);
    };
    F_autoplay.OnRemotePause = [this](bool bPaused) {
        LogLine(bPaused ? "[SYSTEM]远程暂停自动动作" : "[SYSTEM]远程恢复自动动作");
    };
    F_autoplay.OnRemoteMessage = [this](const RMessageBox& Message) {
        // A modal box's loop would hold the server's worker (and this hand-off) until the player answers: it
        // is opened once the reply has gone.
        QTimer::singleShot(0, this, [this, Message] { ShowMessageBox(Message); });
    };
    F_autoplay.LogLines = [this] { return F_pFrmLog ? F_pFrmLog->Ring().Lines() : std::vector<std::string>{}; };
    FormCreate();

    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        SlotTimer[static_cast<std::size_t>(nSlot)]->start();
    }
    TimerRefreshKuangWuNum->start();
    TimerHealthProbe->start();
}

TFrmMain::~TFrmMain() {
    // Runs that outlive the window find it gone from here on, and so do notices.
    F_pWindowSide->Detach();
    F_noticeListening.Cancel();
    // The status server's requests find no host from here on. A worker may still wait for this thread with a
    // hand-off that will find none: once the program's end has begun, the hand-off is refused; before (a
    // window closed while the program goes on), this thread takes the hand-offs until the servers are gone.
    F_remote.Close();
}

void TFrmMain::BuildTitleArea(QWidget* pTitle) {
    pTitle->setObjectName("TitleArea");
    pTitle->setFixedHeight(kTitleHeight);
    pTitle->setAttribute(Qt::WA_StyledBackground);
    pTitle->setStyleSheet("#TitleArea { background-color: #2e5d34; }");
    auto* pRow = new QHBoxLayout(pTitle);
    pRow->setContentsMargins(8, 4, 8, 4);
    pRow->setSpacing(8);

    auto* pLogo = new QLabel(pTitle);
    pLogo->setObjectName("Logo");
    pLogo->setPixmap(QPixmap(":/mossbell/logo.png").scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pRow->addWidget(pLogo);
    auto* pVersion = WhiteLabel("V1.03", pTitle);
    pVersion->setObjectName("LblVersion");
    pRow->addWidget(pVersion);
    auto* pGroup = WhiteLabel(SupportGroupLine(), pTitle);
    pGroup->setObjectName("LblSupportGroup");
    pRow->addWidget(pGroup);

    ncbtn1 = new QToolButton(pTitle);
    ncbtn1->setObjectName("ncbtn1");
    ncbtn1->setText("状态面板");
    ncbtn1->setCheckable(true);
    ncbtn1->setChecked(true);
    ncbtn1->setProperty(kTag, kStatusPanelToggle * 10 + 1);
    ncbtn1->setFixedHeight(32);
    ncbtn1->setStyleSheet(
        "QToolButton { color: white; background: transparent; border: 1px solid #8fbf8f; border-radius: 3px;"
        " padding: 2px 10px; }"
        "QToolButton:checked { background-color: #4c8c4a; }");
    connect(ncbtn1, &QToolButton::clicked, this, &TFrmMain::TopBarButtonClick);
    pRow->addWidget(ncbtn1);
    pRow->addStretch(1);
}

QWidget* TFrmMain::BuildPageToolBar() {
    auto* pBar = new QWidget;
    pBar->setObjectName("mlskntlbr1");
    pBar->setFixedWidth(kToolBarWidth);
    pBar->setAttribute(Qt::WA_StyledBackground);
    pBar->setStyleSheet(
        "#mlskntlbr1 { background-color: #eef3ee; border-right: 1px solid #c8d6c8; }"
        "QToolButton { border: none; text-align: left; padding-left: 24px; }"
        "QToolButton:checked { background-color: #cfe3cf; }"
        "QToolButton:hover { background-color: #dfeadf; }");
    auto* pColumn = new QVBoxLayout(pBar);
    pColumn->setContentsMargins(0, 0, 1, 0);
    pColumn->setSpacing(0);

    struct RItem {
        const char* szCaption;
        const char* szIcon;
        TPage Page;
    };
    const std::array<RItem, 6> Items = {{
        {"浏览器", ":/mossbell/browser.png", TPage::Webbrowser},
        {"操作日志", ":/mossbell/log.png", TPage::Log},
        {"辅助设置", ":/mossbell/settings.png", TPage::Setting},
        {"帮助说明", ":/mossbell/help.png", TPage::Help},
        {"矿图", ":/mossbell/minemap.png", TPage::MineMap},
        {"数据记录", ":/mossbell/records.png", TPage::Records},
    }};
    // One radio group: the button of the page last chosen stays pressed.
    auto* pGroup = new QButtonGroup(pBar);
    pGroup->setExclusive(true);
    for (std::size_t i = 0; i < Items.size(); ++i) {
        auto* pButton = new QToolButton(pBar);
        pButton->setObjectName(QString("mlskntlbr1Items%1").arg(i));
        pButton->setText(Items[i].szCaption);
        pButton->setIcon(QIcon(Items[i].szIcon));
        pButton->setIconSize(QSize(24, 24));
        pButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        pButton->setCheckable(true);
        pButton->setFixedSize(200, 45);
        pButton->setChecked(i == 0);
        pGroup->addButton(pButton, static_cast<int>(i));
        connect(pButton, &QToolButton::clicked, this, [this, Page = Items[i].Page] { ShowPageForm(Page); });
        pColumn->addWidget(pButton);
    }
    pColumn->addStretch(1);
    return pBar;
}

QWidget* TFrmMain::BuildAdvertBox() {
    auto* pBox = new QGroupBox("广而告之【商务QQ：" + FromView(BusinessContactNumber) + "】");
    pBox->setObjectName("MlSkinGroupBox1");
    auto* pRow = new QHBoxLayout(pBox);
    pRow->setContentsMargins(8, 0, 8, 2);

    QStringList Lines;
    for (std::string_view szLine : AdvertLines) {
        Lines << FromView(szLine);
    }
    auto* pText = new QLabel(Lines.join('\n'), pBox);
    pText->setObjectName("MlSkinLabel1");
    pText->setStyleSheet("color: #555555;");
    pRow->addWidget(pText, 1);

    auto* pButton = new QPushButton("我要玩", pBox);
    pButton->setObjectName("MlSkinButton1");
    pButton->setFixedSize(75, 30);
    connect(pButton, &QPushButton::clicked, this, &TFrmMain::MlSkinButton1Click);
    pRow->addWidget(pButton);
    // Room for the heading and the three lines, however much leading the font has.
    pBox->setFixedHeight(std::max(kAdvertHeight, pBox->sizeHint().height()));
    return pBox;
}

TStatusPanel* TFrmMain::ConnectStatusPanel() {
    PlStatus = new TStatusPanel;
    // The scheduler keeps the switches; the widget's tick follows it either way.
    connect(PlStatus, &TStatusPanel::SwitchToggled, this, [this](int nSlot, bool bOn) {
        F_autoplay.SwitchWithoutClick(nSlot, bOn);
        if (nSlot == TActionScheduler::kWaKuangSlot && bOn) {
            F_pBanner->Clear(TBannerTopic::Mining);  // mining goes on again
        }
    });
    connect(PlStatus, &TStatusPanel::SwitchClicked, this,
            [this](int nSlot, bool bChecked) { F_autoplay.SwitchClicked(nSlot, bChecked); });
    connect(PlStatus, &TStatusPanel::RunNowClicked, this, [this](int nSlot) { F_autoplay.RunNowClicked(nSlot); });
    F_engine.SetGongFangLevel(PlStatus->GongFangLevel());
    // The level is an option: kept at once, written with the others by the settings page's save.
    connect(PlStatus, &TStatusPanel::GongFangLevelChanged, this, [this](int nLevel) {
        F_options.GongFangLevel(nLevel);
        F_engine.SetGongFangLevel(nLevel);
    });
    connect(PlStatus, &TStatusPanel::GetGiftsClicked, this, &TFrmMain::BtnGetGiftsClick);
    return PlStatus;
}

void TFrmMain::BuildStatusBar() {
    auto* pBar = new QStatusBar(this);
    pBar->setObjectName("MlSkinPanel3");
    pBar->setFixedHeight(kStatusBarHeight);
    pBar->setSizeGripEnabled(false);
    LblMsg = new QLabel("请先登陆游戏！！", pBar);
    LblMsg->setObjectName("LblMsg");
    LblMsg->setStyleSheet("color: red;");
    LblMsg->setContentsMargins(kStatusBarMargin, 0, 0, 0);
    pBar->addWidget(LblMsg, 1);
    auto* pGroup = new QLabel(SupportGroupLine(), pBar);
    pGroup->setObjectName("LblSupportGroupRight");
    pGroup->setStyleSheet("color: red;");
    pGroup->setContentsMargins(0, 0, kStatusBarMargin, 0);
    pBar->addPermanentWidget(pGroup);
    setStatusBar(pBar);
}

void TFrmMain::BuildTimers() {
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        auto* pTimer = new QTimer(this);
        pTimer->setObjectName(kSlotTimers[static_cast<std::size_t>(nSlot)]);
        pTimer->setProperty(kTag, nSlot);
        pTimer->setInterval(F_config.SlotInterval);
        connect(pTimer, &QTimer::timeout, this, [this, nSlot] { F_autoplay.SlotTick(nSlot); });
        SlotTimer[static_cast<std::size_t>(nSlot)] = pTimer;
    }
    TimerRefreshKuangWuNum = new QTimer(this);
    TimerRefreshKuangWuNum->setObjectName("TimerRefreshKuangWuNum");
    TimerRefreshKuangWuNum->setInterval(F_config.InventoryInterval);
    connect(TimerRefreshKuangWuNum, &QTimer::timeout, this, [this] { F_autoplay.InventoryTick(); });
    // The second of the health probe and the daily summary.
    TimerHealthProbe = new QTimer(this);
    TimerHealthProbe->setObjectName("TimerHealthProbe");
    TimerHealthProbe->setInterval(F_config.SlotInterval);
    connect(TimerHealthProbe, &QTimer::timeout, this, [this] {
        F_autoplay.SecondTick();
        // A held slot's reason and next start move with the time of day, not with its count.
        for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
            ShowSlot(nSlot);
        }
    });
}

// ---------------------------------------------------------------------------------------------------------
// Start-up

void TFrmMain::FormCreate() {
    // The player reads when each line happened, on the log page and in the log file.
    F_engine.Gio().是否添加时间(true);
    F_engine.Gio().时间格式(kLogTimeOfDay);
    F_options.LoadFromFile(F_config.SettingsFile);
    F_pWindowSide->SetInitOK(false);
    ShowPageForm(TPage::Log);
    ShowPageForm(TPage::Setting);
    ShowPageForm(TPage::Webbrowser);
    // Told once the log page shows the log, so that the line reaches the page and the log file.
    WarnOfUnreadOptions();

    TFrmSetting& Page = *F_pFrmSetting;
    Page.ShowPlayOptions();
    F_engine.ApplyOptions(F_options);
    PlStatus->SetGongFangLevel(F_options.GongFangLevel());
    // The list holds the level to its range, and so do the option and the engine.
    F_options.GongFangLevel(PlStatus->GongFangLevel());
    F_engine.SetGongFangLevel(PlStatus->GongFangLevel());
    connect(&Page, &TFrmSetting::Saved, this, [this] { SetStatusText("设置已保存"); });
    connect(&Page, &TFrmSetting::TokenCopied, this, [this] { SetStatusText("已复制"); });
    Page.ShowNotifyOptions();
    ConnectNotifier();
    connect(&Page, &TFrmSetting::Saved, this, &TFrmMain::ConnectNotifier);
    Page.ShowRemoteOptions();
    ConnectRemote();
    connect(&Page, &TFrmSetting::Saved, this, &TFrmMain::ConnectRemote);
    Page.ShowRuleOptions();
    // Begin below reads the rules of play first; a save reads them afresh.
    connect(&Page, &TFrmSetting::Saved, this, [this] { F_autoplay.ReadRules(); });
    AddNoticeConsumer([this](const RNotice& Notice) { NoticeArrived(Notice); });

    // Mining stays off at every start: the player ticks it once the mine settings are right.
    F_autoplay.Begin();
    if (F_options.OpenAllTimerOnCreate()) {
        Page.CBOpenAllTimerOnCreate->setChecked(true);
    }
}

void TFrmMain::WarnOfUnreadOptions() {
    if (F_options.LoadWarning().empty()) {
        return;
    }
    // The player's options were not read: say so rather than play by the defaults in silence.
    const std::string szWarning = "[SYSTEM]设置文件无法读取，已使用默认设置：" + F_options.LoadWarning();
    std::cerr << "warning: options file " << WithoutControls(F_options.LoadWarning()) << "; using the defaults"
              << std::endl;
    LogLine(szWarning);  // the box below tells the player even when the log cannot
    auto* pBox = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                 QString::fromStdString(WithoutControls(szWarning)), QMessageBox::Ok, this);
    pBox->setObjectName("OptionsWarning");
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->open();
}

void TFrmMain::ConnectNotifier() {
    F_webhook.Apply(F_options.NotifyWebhookUrl(), F_options.NotifyWebhookFormat(), F_options.NotifyEvents());
}

void TFrmMain::LogLine(const std::string& szLine) {
    try {
        F_engine.AddBrowserLog(szLine);
    } catch (const std::exception&) {
        // The program is ending; nobody would read it.
    }
}

void TFrmMain::ConnectRemote() {
    const RRemoteOptions Options = RemoteOptionsOf(F_options);
    const RRemoteApplied Applied = F_remote.Apply(Options);
    const auto Refused = [this](const std::string& szWhy) {
        LogLine("[SYSTEM]远程状态页未开启：" + szWhy);
        SetStatusText(QString::fromStdString("远程状态页未开启：" + szWhy));
    };
    switch (Applied.Outcome) {
        case RRemoteApplied::TOutcome::Unchanged:
        case RRemoteApplied::TOutcome::Off:
            return;
        case RRemoteApplied::TOutcome::TokenRefused:
            Refused(WithoutControls(Applied.szError));
            return;
        case RRemoteApplied::TOutcome::BindRefused:
            F_pFrmSetting->ShowRemoteToken(QString::fromStdString(Applied.Token.szHex));
            Refused("无法监听 " + WithoutControls(Options.szBind) + ":" + std::to_string(Options.nPort));
            return;
        case RRemoteApplied::TOutcome::Listening:
            F_pFrmSetting->ShowRemoteToken(QString::fromStdString(Applied.Token.szHex));
            if (const std::optional<std::string> szLine = F_remote.Server()->ListenLogLine()) {
                LogLine(*szLine);
            }
            return;
    }
}

void TFrmMain::NoticeArrived(const RNotice& Notice) {
    F_webhook.Notify(Notice);
}

// ---------------------------------------------------------------------------------------------------------
// Pages

void TFrmMain::ShowPageForm(TPage Page) {
    QWidget* pPage = nullptr;
    switch (Page) {
        case TPage::Log:
            if (!F_pFrmLog) {
                F_pFrmLog = new TFrmLog(F_engine, this);
            }
            pPage = F_pFrmLog;
            break;
        case TPage::Setting:
            if (!F_pFrmSetting) {
                F_pFrmSetting = new TFrmSetting(F_engine, F_options, F_config.SettingsFile, this);
            }
            pPage = F_pFrmSetting;
            break;
        case TPage::Webbrowser:
            if (!F_pFrmWebbrowser) {
                F_pFrmWebbrowser = F_browserPage.Create(this);
            }
            pPage = F_pFrmWebbrowser;
            break;
        case TPage::Help:
            if (!F_pFrmHelp) {
                F_pFrmHelp = new TFrmHelp(this);
            }
            pPage = F_pFrmHelp;
            break;
        case TPage::MineMap:
            if (!F_pFrmMineMap) {
                F_pFrmMineMap = new TFrmMineMap(F_engine, this);
            }
            pPage = F_pFrmMineMap;
            break;
        case TPage::Records:
            if (!F_pFrmRecords) {
                F_pFrmRecords = new TFrmRecords(F_config.HistoryFile, this);
                connect(F_pFrmRecords, &TFrmRecords::Exported, this,
                        [this](const QString& szFile) { SetStatusText("已导出 " + szFile); });
                F_pFrmRecords->SetUidSource([this] { return F_engine.Session().szUid; });
            }
            pPage = F_pFrmRecords;
            break;
    }
    if (pnl1->indexOf(pPage) < 0) {
        pnl1->addWidget(pPage);
    }
    pnl1->setCurrentWidget(pPage);
}

QWidget* TFrmMain::CurrentPage() const {
    return pnl1->currentWidget();
}

// ---------------------------------------------------------------------------------------------------------
// What runs show

bool TFrmMain::bInitOK() const {
    return F_pWindowSide->bInitOK();
}

void TFrmMain::SetStatusText(const QString& szText) {
    LblMsg->setText(szText);
}

void TFrmMain::ShowSlot(int nSlot) {
    PlStatus->ShowState(nSlot, Scheduler().RunThreshold(nSlot), F_autoplay.SlotState(nSlot), Scheduler().Now());
    PlStatus->ShowSlot(nSlot, Scheduler().Switch(nSlot), Scheduler().Bar(nSlot));
}

void TFrmMain::SessionChanged(bool bInitOK) {
    PlStatus->ShowSession(bInitOK);
    // A slot that waited for the login counts now, and one that counted waits.
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        ShowSlot(nSlot);
    }
    if (!bInitOK) {
        // Whatever the line said of the session that was, it is gone; the capture waits for the game page.
        SetStatusText(QString::fromUtf8(kFirstLoginText.data(), static_cast<qsizetype>(kFirstLoginText.size())));
        return;
    }
    F_pBanner->Clear(TBannerTopic::GamePage);  // a game page shows again
    // Once the capture that set the session has finished its own work.
    QTimer::singleShot(0, this, [this] { F_autoplay.SessionCaptured(); });
}

void TFrmMain::RefreshKuangWuList(const RKuangWuList& KuangWu) {
    F_autoplay.InventoryRead(KuangWu.kuang);
    PlStatus->RefreshKuangWuList(KuangWu);
}

void TFrmMain::SwitchOffWaKuang() {
    F_autoplay.MiningSwitchedOff();
}

// ---------------------------------------------------------------------------------------------------------
// Notices

void TFrmMain::AddNoticeConsumer(std::function<void(const RNotice&)> fnConsumer) {
    F_noticeConsumers.push_back(std::move(fnConsumer));
}

void TFrmMain::ShowNotice(const RNotice& Notice) {
    const std::optional<bool> bTrouble = F_pBanner->ShowNotice(Notice);
    if (!bTrouble) {
        return;
    }
    if (Notice.Event == TNotice::SessionLost) {
        F_pRecovery->Start();
    } else if (Notice.Event == TNotice::SessionRestored) {
        F_pRecovery->End();
    }
    F_pTray->ShowMessage(QString::fromStdString(WithoutControls(Notice.szTitle)),
                         QString::fromStdString(WithoutControls(Notice.szText)), *bTrouble);
}

void TFrmMain::LoaderFailed(const QString& szError, int nStreak) {
    const std::string szReason = WithoutControls(szError.toStdString());
    try {
        F_engine.AddBrowserLog("[SYSTEM]无法获取游戏加载信息：" + szReason);
    } catch (const std::exception&) {
        // The banner still tells the player.
    }
    F_pBanner->ShowLine(TBannerTopic::Loader, "无法获取游戏加载信息", QString::fromStdString(szReason),
                        QDateTime::currentDateTime());
    if (nStreak != 1) {
        return;
    }
    // Opened, not executed: the window goes on while the box waits for the player.
    auto* pBox = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                 QString::fromStdString(szReason), QMessageBox::Ok, this);
    pBox->setObjectName("LoaderError");
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->open();
}

void TFrmMain::LoaderAnswered() {
    F_pBanner->Clear(TBannerTopic::Loader);
}

void TFrmMain::GamePageLeft(const QUrl& GamePage, const QUrl& Target) {
    const QString szText = FromView(kLeftGamePageText);
    // Where to: the address without what may be private in it.
    const QString szWhere = Target.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    LogLine("[SYSTEM]" + std::string(kLeftGamePageText) + "（前往 " + WithoutControls(szWhere.toStdString()) + "）");
    F_pBanner->ShowLine(TBannerTopic::GamePage, szText, {}, QDateTime::currentDateTime(),
                        {"返回游戏页面", [this, szUrl = GamePage.toString().toStdString()] {
                             F_pBanner->Clear(TBannerTopic::GamePage);
                             if (F_browserPage.Navigate) {
                                 F_browserPage.Navigate(F_pFrmWebbrowser, szUrl);
                             }
                         }});
}

// ---------------------------------------------------------------------------------------------------------
// Handlers

void TFrmMain::TopBarButtonClick() {
    const int nTag = ncbtn1->property(kTag).toInt();
    const int nPanel = nTag / 10;
    const bool bShow = nTag % 10 != 1;
    ncbtn1->setProperty(kTag, nPanel * 10 + (bShow ? 1 : 0));
    ncbtn1->setChecked(bShow);
    if (nPanel == kStatusPanelToggle) {
        PlStatus->setVisible(bShow);
    }
}

void TFrmMain::BtnGetGiftsClick() {
    if (const std::optional<RMessageBox> Message = ActionRow(TAction::Gifts).Start(F_engine, F_options)) {
        ShowMessageBox(*Message);
    }
}

void TFrmMain::ShowMessageBox(const RMessageBox& Message) {
    QMessageBox Box(QMessageBox::Question, QString::fromStdString(Message.szCaption),
                    QString::fromStdString(Message.szText), QMessageBox::NoButton, this);
    Box.setObjectName("GiftNotice");
    Box.addButton("是", QMessageBox::AcceptRole);
    Box.exec();
}

void TFrmMain::MlSkinButton1Click() {
    std::string szUrl;
    try {
        szUrl = DecodeHexText(F_config.AdvertAddress.szHex, F_config.AdvertAddress.szKey);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()));
        return;
    }
    if (F_browserPage.Navigate) {
        F_browserPage.Navigate(F_pFrmWebbrowser, szUrl);
    }
}

void TFrmMain::ToggleVisible() {
    if (isVisible()) {
        HideToTray();
    } else {
        ShowFromTray();
    }
}

void TFrmMain::HideToTray() {
    // Only unmapped: a window the desktop has minimised keeps that state while hidden. Clearing it here would
    // map the window again behind the program's back (the desktop would show an empty frame), so
    // ShowFromTray clears it once the window is shown again.
    hide();
}

void TFrmMain::ShowFromTray() {
    // Shown first, with the state the desktop last knew, then taken out of the minimised state: the desktop
    // learns the whole state before it maps the window, so it comes back as it was, maximised when it was.
    show();
    Qt::WindowStates State = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (F_bMaximised) {
        State |= Qt::WindowMaximized;
    }
    setWindowState(State);
    raise();
    activateWindow();
}

bool TFrmMain::event(QEvent* pEvent) {
    if (pEvent->type() == QEvent::WinIdChange && internalWinId() != 0 && windowHandle()) {
        // The browser's view draws through OpenGL: when it first shows, Qt replaces the window's native
        // window by one of that kind, and the new one starts out in the normal state. It takes the state
        // the window has (maximised at start) before it is mapped.
        const Qt::WindowStates State = windowState() & ~Qt::WindowActive;
        if (windowHandle()->windowStates() != State) {
            windowHandle()->setWindowStates(State);
        }
    }
    return QMainWindow::event(pEvent);
}

void TFrmMain::changeEvent(QEvent* pEvent) {
    QMainWindow::changeEvent(pEvent);
    if (pEvent->type() != QEvent::WindowStateChange) {
        return;
    }
    if (!isMinimized()) {
        F_bMaximised = isMaximized();
        return;
    }
    if (!F_bHideToTray) {
        return;
    }
    // Hidden instead of minimised: the window leaves the task bar and stays reachable from the tray. Done
    // once the platform has finished its own state change, never from within it.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized() && isVisible()) {
            HideToTray();
        }
    });
}

void TFrmMain::closeEvent(QCloseEvent* pEvent) {
    QMainWindow::closeEvent(pEvent);
    if (pEvent->isAccepted()) {
        // The program ends: the status page takes no more requests.
        F_remote.Retire();
        F_pTray->Hide();
        emit Closed();
    }
}

}  // namespace mossbell
