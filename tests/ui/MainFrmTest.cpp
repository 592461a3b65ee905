// The main window over a real engine: start-up from the options file, the pages, the title-bar toggle, the
// scheduler on real timers against a command service on loopback, the tray, the advert and gift buttons, and
// the end of the program while a run still waits on the network.

#include "ui/MainFrm.h"

#include "WindowTestSupport.h"
#include "capture/CheckTick.h"
#include "capture/HexText.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/UntTIO.h"
#include "net/WebClient.h"
#include "remote/RemoteServer.h"
#include "support/FileText.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"
#include "threading/RunTracker.h"
#include "ui/HelpFrm.h"
#include "ui/InventoryPanel.h"
#include "ui/LogFrm.h"
#include "ui/MainWindowSide.h"
#include "ui/MineMapFrm.h"
#include "ui/NoticeBanner.h"
#include "ui/QtUiThread.h"
#include "ui/RecordsFrm.h"
#include "ui/SettingFrm.h"
#include "ui/SlotBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <httplib.h>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mossbell {
namespace {

using test::ModalAnswer;
using test::Pump;
using test::ReadFileText;
using test::RecordingServer;
using test::RRecordedRequest;
using test::RReply;
using test::TempDir;

// Counts how often a widget is shown or hidden.
class ShowCounter : public QObject {
  public:
    int nEvents = 0;

  protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Show || pEvent->type() == QEvent::Hide) {
            ++nEvents;
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
};

class MainFrmTest : public ::testing::Test {
  protected:
    void TearDown() override {
        pWindow.reset();
        Server.ReleaseStalled();
        EXPECT_TRUE(Pump([&] { return pRuns->Idle(); })) << "runs still in flight";
        pEngine.reset();
        TServiceGlobals::SetServiceUrl({});
        TServiceGlobals::SetReferer({});
    }

    void WriteSettings(const std::string& szText) { std::ofstream(SettingsFile, std::ios::binary) << szText; }

    TFrmMain& Start(RMainWindowConfig Config = {}) {
        Config.SettingsFile = SettingsFile;
        RBrowserPage Browser{
            [this](QWidget* pOwner) {
                ++nBrowserPagesMade;
                auto* pPage = new QWidget(pOwner);
                pPage->setObjectName("FrmWebbrowser");
                pPage->installEventFilter(&BrowserShows);
                return pPage;
            },
            [this](QWidget* pPage, const std::string& szUrl) { Navigations.emplace_back(pPage, szUrl); },
            [this](QWidget* pPage) { Reloads.push_back(pPage); },
        };
        pWindow = std::make_unique<TFrmMain>(*pEngine, Options, std::move(Browser), std::move(Config));
        return *pWindow;
    }

    void StartSession() {
        TServiceGlobals::SetServiceUrl(Server.Url("/service/main.ashx"));
        TServiceGlobals::SetReferer("http://game.test/Main.swf");
        pEngine->SetUserInfo("123", "s3ss10n");
    }

    bool CommandArrives(int nCmd) {
        return Pump([&] {
            const std::vector<int> Sent = Server.Commands();
            return std::find(Sent.begin(), Sent.end(), nCmd) != Sent.end();
        });
    }

    template <typename T>
    T& Find(const char* szName) {
        T* pWidget = pWindow->findChild<T*>(szName);
        if (!pWidget) {
            throw std::runtime_error(std::string("no control ") + szName);
        }
        return *pWidget;
    }

    QString LogText() const { return pWindow->FrmLog()->mmoLog->toPlainText(); }

    RecordingServer Server;
    TempDir Logs;
    TempDir Work;
    std::filesystem::path SettingsFile = Work.path() / "setting.ini";
    TIniOptions Options;
    std::shared_ptr<QtUiThread> pUi = std::make_shared<QtUiThread>();
    std::unique_ptr<TGameAction> pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
    std::shared_ptr<TRunTracker> pRuns = pEngine->Runs();
    ShowCounter BrowserShows;
    int nBrowserPagesMade = 0;
    std::vector<std::pair<QWidget*, std::string>> Navigations;
    std::vector<QWidget*> Reloads;
    std::unique_ptr<TFrmMain> pWindow;
};

// ---------------------------------------------------------------------------------------------------------
// Start-up

TEST_F(MainFrmTest, StartUpAppliesTheOptionsFileToThePagesTheEngineAndTheSwitches) {
    const std::string szFile =
        "[KuangSetting]\r\nMinKuangChu=7\r\nKuangOpen3=1\r\nKuangOrder3=900\r\nKuangOrder5=abc\r\n"
        "[BaseSetting]\r\nGetGiftLimit=1\r\nOpenAllTimerOnCreate=1\r\nCleanBagNoKuang=1\r\nGetGiftLimitNum="
        "5000\r\n";
    WriteSettings(szFile);
    TFrmMain& Window = Start();

    // The gift limit passes through its field, which holds 0..1000, into the option and the engine.
    TFrmSetting& Page = *Window.FrmSetting();
    EXPECT_EQ(Page.SEGetGiftMax->value(), 1000);
    EXPECT_EQ(Options.GetGiftLimitNum(), 1000);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 1000);
    EXPECT_TRUE(Page.CBGetGiftMax->isChecked());
    EXPECT_TRUE(pEngine->bGiftHasLimit());
    EXPECT_TRUE(Page.CBCleanBagNoKuang->isChecked());
    EXPECT_TRUE(pEngine->bCleanNoKuang());
    EXPECT_TRUE(Page.CBOpenAllTimerOnCreate->isChecked());
    EXPECT_EQ(Page.LsvWaKuangOrder->topLevelItem(3)->text(1), "900");
    EXPECT_EQ(Page.LsvWaKuangOrder->topLevelItem(3)->checkState(0), Qt::Checked);
    EXPECT_EQ(Page.LsvWaKuangOrder->topLevelItem(5)->text(1), "0");
    EXPECT_EQ(Page.LsvWaKuangOrder->topLevelItem(5)->checkState(0), Qt::Unchecked);
    // The thresholds as stored, a missing one at its default.
    EXPECT_EQ(Page.SEMinKuangChu->value(), 7);
    EXPECT_EQ(Page.SEMaxDiaoXiang->value(), 5);
    EXPECT_EQ(pEngine->Settings().nMinKuangChu, 7);
    EXPECT_EQ(pEngine->Settings().nMaxDiaoXiang, 5);
    // The ore list reaches the engine's record as loaded.
    EXPECT_TRUE(pEngine->Settings().Kuang.KuangOpen[3]);
    EXPECT_EQ(pEngine->Settings().Kuang.KuangOrder[3], 900);

    // Five switches ticked without their countdowns moving; the mining switch, in sight, stays off.
    for (const char* szSwitch : {"CB01", "CB02", "CB03", "CB04", "CB05"}) {
        EXPECT_TRUE(Find<QCheckBox>(szSwitch).isChecked()) << szSwitch;
        EXPECT_EQ(Find<TSlotBar>(("PB" + std::string(szSwitch + 2)).c_str()).text(), "等待登录") << szSwitch;
    }
    EXPECT_FALSE(Find<QCheckBox>("CB06").isChecked());
    EXPECT_FALSE(Window.Scheduler().Switch(TActionScheduler::kWaKuangSlot));
    EXPECT_FALSE(Find<QCheckBox>("CB06").isHidden());
    EXPECT_FALSE(Find<QPushButton>("BTN06").isHidden());
    EXPECT_EQ(Find<TSlotBar>("PB06").text(), "");
    for (int nSlot = 1; nSlot <= 6; ++nSlot) {
        EXPECT_EQ(Window.Scheduler().AutoTime(nSlot), 0);
        EXPECT_EQ(Find<TSlotBar>(("PB0" + std::to_string(nSlot)).c_str()).value(), 0);
    }
    EXPECT_EQ(Find<TSlotBar>("PB04").maximum(), 145);
    EXPECT_EQ(Find<QPushButton>("BTN01").text(), "执行");

    // Timers: the six slots and the inventory running.
    for (const char* szTimer :
         {"TimerOpenBox", "TimerCleanBag", "TimerBattle", "TimerGongFang", "TimerAutoFoot", "TimerAutoWaKuang"}) {
        EXPECT_TRUE(Find<QTimer>(szTimer).isActive()) << szTimer;
        EXPECT_EQ(Find<QTimer>(szTimer).interval(), 1000);
    }
    EXPECT_TRUE(Find<QTimer>("TimerRefreshKuangWuNum").isActive());
    EXPECT_EQ(Find<QTimer>("TimerRefreshKuangWuNum").interval(), 30000);

    // Pages: log, settings, browser, in that order, the browser in front; help only on first use.
    auto& Host = Find<QStackedWidget>("pnl1");
    ASSERT_EQ(Host.count(), 3);
    EXPECT_EQ(Host.widget(0), Window.FrmLog());
    EXPECT_EQ(Host.widget(1), Window.FrmSetting());
    EXPECT_EQ(Host.widget(2), Window.FrmWebbrowser());
    EXPECT_EQ(Window.CurrentPage(), Window.FrmWebbrowser());
    EXPECT_EQ(Window.FrmHelp(), nullptr);
    EXPECT_EQ(nBrowserPagesMade, 1);

    EXPECT_FALSE(Window.bInitOK());
    EXPECT_EQ(Window.windowTitle(), "Mossbell");
    EXPECT_EQ(Find<QLabel>("LblMsg").text(), "请先登陆游戏！！");
    EXPECT_EQ(Find<QComboBox>("CobGongfang").currentText(), "中层Lv1");
    EXPECT_EQ(pEngine->Settings().nGongFangLevel, 3);
    EXPECT_EQ(Find<QPushButton>("BtnGetGifts").text(), "批量收礼");

    // Nothing was written: only the save button writes the options.
    pWindow.reset();
    EXPECT_EQ(ReadFileText(SettingsFile), szFile);
}

// What the player set on the settings page and in the workshop list is there again after a restart, once saved.
TEST_F(MainFrmTest, NoticesGoToTheWebhookOfTheOptionsAndASaveRemakesIt) {
    // Every command is refused, and so is the probe that follows three refusals: the session is lost.
    Server.SetHandler([](const RRecordedRequest& req) {
        return test::Reply(req.szPath == "/hook/t0ken" ? 500 : 200, R"({"ret":3})");
    });
    WriteSettings("[Notify]\r\nWebhookUrl=" + Server.Url("/hook/t0ken") +
                  "\r\nWebhookFormat=ntfy\r\nEvents=session_lost\r\n");
    TFrmMain& Window = Start();
    const QString szOrigin = QString::fromStdString("http://127.0.0.1:" + std::to_string(Server.Port()));
    ASSERT_NE(Window.Notifier(), nullptr);
    EXPECT_TRUE(LogText().contains("[SYSTEM]网络通知已开启：" + szOrigin + "（ntfy）")) << LogText().toStdString();
    EXPECT_EQ(Window.FrmSetting()->EdtWebhookUrl->text().toStdString(), Server.Url("/hook/t0ken"));

    StartSession();
    for (int n = 0; n < 3; ++n) {
        pEngine->DoOpenBox();
        ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    }
    ASSERT_TRUE(Pump([&] { return pEngine->SessionLost(); }));
    // The hook fails both attempts; its thread's log line reaches the log page on the window's thread.
    ASSERT_TRUE(Pump([&] { return LogText().contains("[SYSTEM]网络通知发送失败（" + szOrigin + "）"); }))
        << LogText().toStdString();
    std::vector<std::string> Tags;
    for (const RRecordedRequest& req : Server.Requests()) {
        if (req.szPath == "/hook/t0ken") {
            Tags.push_back(req.Header("Tags"));
        }
    }
    EXPECT_EQ(Tags, (std::vector<std::string>{"session_lost", "session_lost"}));
    EXPECT_FALSE(LogText().contains("t0ken"));

    // Saved with an address the notifier refuses: none from then on, and the log says why, once.
    TFrmSetting& Page = *Window.FrmSetting();
    Page.EdtWebhookUrl->setText("javascript:alert(1)");
    QTest::mouseClick(Page.BtnSave, Qt::LeftButton);
    QTest::mouseClick(Page.BtnSave, Qt::LeftButton);
    EXPECT_EQ(Window.Notifier(), nullptr);
    EXPECT_EQ(LogText().count("[SYSTEM]网络通知地址不可用，通知未开启：只接受 http 或 https 地址，不接受 javascript:"),
              1)
        << LogText().toStdString();
}

TEST_F(MainFrmTest, ARuleOfPlaySavedOnTheSettingsPageIsPlayedByAtOnce) {
    // No timer comes round within the hour: the ticks below are the test's.
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::hours(1);
    Config.InventoryInterval = std::chrono::hours(1);
    TFrmMain& Window = Start(Config);
    StartSession();
    Find<QCheckBox>("CB01").click();
    auto& Bar = Find<TSlotBar>("PB01");
    EXPECT_EQ(Bar.text(), "30 秒");

    // A window that opens in two hours and lasts one.
    const QDateTime Opens = QDateTime::currentDateTime().addSecs(2 * 3600);
    const QString szStart = Opens.time().toString("HH:mm");
    const QString szWindow = szStart + "-" + Opens.time().addSecs(3600).toString("HH:mm");
    const bool bTomorrow = Opens.date() != QDate::currentDate();
    TFrmSetting& Page = *Window.FrmSetting();
    Page.EdtRules[TFrmSetting::RuleField(TOption::OpenBoxWindow)]->setText(szWindow);
    QTest::mouseClick(Page.BtnSave, Qt::LeftButton);
    EXPECT_EQ(Find<QLabel>("LblMsg").text(), "设置已保存");

    const QString szReason = (bTomorrow ? "明天 " : "") + szStart + " 开始";
    EXPECT_EQ(Bar.text(), szReason);
    EXPECT_EQ(Bar.toolTip(),
              "下次开始：" + (bTomorrow ? Opens.date().toString("yyyy-MM-dd ") : QString()) + szStart + ":00");
    // The count runs full and waits for the window.
    for (int i = 0; i < TActionScheduler::Threshold(1); ++i) {
        Window.AutoPlay().SlotTick(1);
    }
    EXPECT_EQ(Bar.value(), 30);
    EXPECT_EQ(Bar.text(), szReason);
    ASSERT_TRUE(Pump([&] { return LogText().contains("自动冒险开箱子: " + szReason); })) << LogText().toStdString();
}

TEST_F(MainFrmTest, ThresholdsAndWorkshopLevelComeBackAfterARestartOnceSaved) {
    WriteSettings("; mine\r\n[Window]\r\nLeft=10\r\n");
    {
        TFrmMain& Window = Start();
        TFrmSetting& Page = *Window.FrmSetting();
        Page.SEMinKuangChu->setValue(12);
        Page.SEMaxDiaoXiang->setValue(33);
        Find<QComboBox>("CobGongfang").setCurrentIndex(7);
        EXPECT_EQ(ReadFileText(SettingsFile), "; mine\r\n[Window]\r\nLeft=10\r\n") << "only the save writes";
        QTest::mouseClick(Page.BtnSave, Qt::LeftButton);
        EXPECT_EQ(Find<QLabel>("LblMsg").text(), "设置已保存");
    }
    EXPECT_TRUE(ReadFileText(SettingsFile).starts_with("; mine\r\n[Window]\r\nLeft=10\r\n"));

    // A new window over the same file, with options and engine settings as a new process has them.
    pWindow.reset();
    Options = TIniOptions();
    pEngine->SetGongFangLevel(OptionRow(TOption::GongFangLevel).nDefault);
    pEngine->SetMiningThresholds(0, 5);
    TFrmMain& Window = Start();
    EXPECT_EQ(Window.FrmSetting()->SEMinKuangChu->value(), 12);
    EXPECT_EQ(Window.FrmSetting()->SEMaxDiaoXiang->value(), 33);
    EXPECT_EQ(Find<QComboBox>("CobGongfang").currentIndex(), 7);
    EXPECT_EQ(pEngine->Settings().nMinKuangChu, 12);
    EXPECT_EQ(pEngine->Settings().nMaxDiaoXiang, 33);
    EXPECT_EQ(pEngine->Settings().nGongFangLevel, 7);
    EXPECT_EQ(Find<QLabel>("LblMsg").text(), "请先登陆游戏！！");
}

// Stored values beyond the fields' and the list's ranges come back held to them, and are saved so.
TEST_F(MainFrmTest, StoredThresholdsAndLevelBeyondTheirRangesAreHeldToThem) {
    WriteSettings("[KuangSetting]\r\nMinKuangChu=-7\r\nMaxDiaoXiang=500\r\n[BaseSetting]\r\nGongFangLevel=99\r\n");
    TFrmMain& Window = Start();
    TFrmSetting& Page = *Window.FrmSetting();
    EXPECT_EQ(Page.SEMinKuangChu->value(), 0);
    EXPECT_EQ(Page.SEMaxDiaoXiang->value(), 100);
    EXPECT_EQ(Find<QComboBox>("CobGongfang").currentIndex(), 11);
    EXPECT_EQ(pEngine->Settings().nMinKuangChu, 0);
    EXPECT_EQ(pEngine->Settings().nMaxDiaoXiang, 100);
    EXPECT_EQ(pEngine->Settings().nGongFangLevel, 11);

    QTest::mouseClick(Page.BtnSave, Qt::LeftButton);
    TIniOptions Stored;
    Stored.LoadFromFile(SettingsFile);
    EXPECT_EQ(Stored.KuangSettingMinKuangChu(), 0);
    EXPECT_EQ(Stored.KuangSettingMaxDiaoXiang(), 100);
    EXPECT_EQ(Stored.GongFangLevel(), 11);
}

TEST_F(MainFrmTest, WithoutAnOptionsFileEverythingStartsAtItsDefault) {
    TFrmMain& Window = Start();
    EXPECT_EQ(Window.FrmSetting()->SEGetGiftMax->value(), 100);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 100);
    EXPECT_FALSE(pEngine->bGiftHasLimit());
    EXPECT_FALSE(Window.FrmSetting()->CBOpenAllTimerOnCreate->isChecked());
    for (int nSlot = 1; nSlot <= 6; ++nSlot) {
        EXPECT_FALSE(Window.Scheduler().Switch(nSlot));
    }
    EXPECT_FALSE(Find<QCheckBox>("CB01").isChecked());
    EXPECT_FALSE(std::filesystem::exists(SettingsFile));
}

TEST_F(MainFrmTest, AnOptionsFileThatCannotBeReadIsToldOnTheLogPageInTheLogFileAndInABox) {
    std::filesystem::create_directories(SettingsFile);  // a folder where the file belongs
    TFrmMain& Window = Start();
    const QString szLine = "[SYSTEM]设置文件无法读取，已使用默认设置：";
    EXPECT_TRUE(LogText().contains(szLine)) << LogText().toStdString();
    EXPECT_NE(test::LogFolderText(Logs.path()).find(szLine.toStdString()), std::string::npos);
    EXPECT_NE(Window.findChild<QMessageBox*>("OptionsWarning"), nullptr);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 100) << "the defaults hold";
}

// ---------------------------------------------------------------------------------------------------------
// Pages and title area

TEST_F(MainFrmTest, ToolBarCreatesEachPageOnceAndTheBrowserButtonInFrontChangesNothing) {
    TFrmMain& Window = Start();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    auto& Host = Find<QStackedWidget>("pnl1");
    QWidget* pBrowser = Window.FrmWebbrowser();

    BrowserShows.nEvents = 0;
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items0"), Qt::LeftButton);
    EXPECT_EQ(Window.CurrentPage(), pBrowser);
    EXPECT_EQ(BrowserShows.nEvents, 0);
    EXPECT_TRUE(Find<QToolButton>("mlskntlbr1Items0").isChecked());

    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items3"), Qt::LeftButton);
    TFrmHelp* pHelp = Window.FrmHelp();
    ASSERT_NE(pHelp, nullptr);
    EXPECT_EQ(Window.CurrentPage(), pHelp);
    EXPECT_EQ(pHelp->PC->count(), 3);
    EXPECT_EQ(pHelp->PC->currentIndex(), 0);
    EXPECT_TRUE(pHelp->mmoVersion->toPlainText().startsWith("版本更新历史：\nV1.03 [20150425]"));
    EXPECT_FALSE(pHelp->mmoVersion->toPlainText().contains("暂未实现")) << "mining is there";

    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items1"), Qt::LeftButton);
    EXPECT_EQ(Window.CurrentPage(), Window.FrmLog());
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items2"), Qt::LeftButton);
    EXPECT_EQ(Window.CurrentPage(), Window.FrmSetting());
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items3"), Qt::LeftButton);
    EXPECT_EQ(Window.FrmHelp(), pHelp);
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items4"), Qt::LeftButton);
    ASSERT_NE(Window.FrmMineMap(), nullptr);
    EXPECT_EQ(Window.CurrentPage(), Window.FrmMineMap());
    EXPECT_EQ(Find<QToolButton>("mlskntlbr1Items4").text(), "矿图");
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items5"), Qt::LeftButton);
    ASSERT_NE(Window.FrmRecords(), nullptr);
    EXPECT_EQ(Window.CurrentPage(), Window.FrmRecords());
    EXPECT_EQ(Find<QToolButton>("mlskntlbr1Items5").text(), "数据记录");
    EXPECT_TRUE(Window.FrmRecords()->HistoryFile().empty()) << "no record file was configured";
    EXPECT_EQ(Window.FrmRecords()->LblState->text(), "未启用数据记录。");
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items0"), Qt::LeftButton);
    EXPECT_EQ(Window.CurrentPage(), pBrowser);

    EXPECT_EQ(Host.count(), 6);
    EXPECT_EQ(nBrowserPagesMade, 1);
    EXPECT_EQ(Window.FrmWebbrowser(), pBrowser);
}

TEST_F(MainFrmTest, TheRecordsPageReadsTheConfiguredRecordFile) {
    RMainWindowConfig Config;
    Config.HistoryFile = Work.path() / "history.db";
    TFrmMain& Window = Start(Config);
    Window.show();
    Find<QToolButton>("mlskntlbr1Items5").click();
    TFrmRecords* pPage = Window.FrmRecords();
    ASSERT_NE(pPage, nullptr);
    EXPECT_EQ(pPage->HistoryFile(), Work.path() / "history.db");
    // Shown, it reads the file, which no one has written yet.
    ASSERT_TRUE(Pump([&] { return pPage->LblState->text().startsWith("还没有数据记录。"); }))
        << pPage->LblState->text().toStdString();
}

TEST_F(MainFrmTest, TitleBarToggleHidesAndShowsTheStatusPanelThroughItsTag) {
    TFrmMain& Window = Start();
    Window.show();
    auto& Toggle = Find<QToolButton>("ncbtn1");
    auto& Panel = Find<QWidget>("PlStatus");
    EXPECT_EQ(Toggle.property("tag").toInt(), 11);
    EXPECT_TRUE(Toggle.isChecked());
    EXPECT_TRUE(Panel.isVisible());

    QTest::mouseClick(&Toggle, Qt::LeftButton);
    EXPECT_EQ(Toggle.property("tag").toInt(), 10);
    EXPECT_FALSE(Toggle.isChecked());
    EXPECT_FALSE(Panel.isVisible());

    QTest::mouseClick(&Toggle, Qt::LeftButton);
    EXPECT_EQ(Toggle.property("tag").toInt(), 11);
    EXPECT_TRUE(Toggle.isChecked());
    EXPECT_TRUE(Panel.isVisible());
}

TEST_F(MainFrmTest, EnteredPrioritiesStayOnThePageUntilSaved) {
    WriteSettings("[KuangSetting]\r\nKuangOpen3=1\r\nKuangOrder3=900\r\n");
    const std::string szFile = ReadFileText(SettingsFile);
    TFrmMain& Window = Start();
    Window.show();
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items2"), Qt::LeftButton);
    QTreeWidget& List = *Window.FrmSetting()->LsvWaKuangOrder;
    List.setCurrentItem(List.topLevelItem(3));
    {
        ModalAnswer Answer([](QWidget* pModal) {
            auto* pDialog = qobject_cast<QInputDialog*>(pModal);
            pDialog->setTextValue("777");
            pDialog->accept();
        });
        QTest::mouseDClick(List.viewport(), Qt::LeftButton, {}, List.visualItemRect(List.topLevelItem(3)).center());
        ASSERT_TRUE(Answer.Seen());
    }
    EXPECT_EQ(List.topLevelItem(3)->text(1), "777");
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items1"), Qt::LeftButton);
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items2"), Qt::LeftButton);

    EXPECT_EQ(Options.KuangSettingKuangOrder[3], 900);
    EXPECT_EQ(ReadFileText(SettingsFile), szFile);

    // The next map initialisation still sorts by the stored priorities: kind 3 is stone type 9.
    StartSession();
    Server.SetCommandReplies({{2005, R"({"ret":0,"data":{"list":[]}})"}});
    pEngine->DoInitKuang();
    ASSERT_TRUE(Pump([&] { return pRuns->Idle() && pEngine->isInitWaKuang(); }));
    EXPECT_EQ(pEngine->StoneOrder(), (std::vector<RStoneOrder>{{9, 900}}));
}

// ---------------------------------------------------------------------------------------------------------
// The scheduler on real timers

TEST_F(MainFrmTest, ATickedSwitchStartsItsActionWhenItsCountdownIsFull) {
    StartSession();
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::milliseconds(2);
    Config.InventoryInterval = std::chrono::hours(1);
    TFrmMain& Window = Start(Config);
    Window.show();

    Find<QCheckBox>("CB01").click();
    ASSERT_TRUE(Window.Scheduler().Switch(1));
    ASSERT_TRUE(CommandArrives(5007));
    ASSERT_TRUE(Pump([&] { return LogText().contains("[SYSTEM]执行开箱子"); }));
    // The window's log lines carry their time of day, on the page and in the file alike.
    const QRegularExpressionMatch Timed =
        QRegularExpression(R"(^\d\d:\d\d:\d\d \[SYSTEM\]执行开箱子$)", QRegularExpression::MultilineOption)
            .match(LogText());
    ASSERT_TRUE(Timed.hasMatch()) << LogText().toStdString();
    EXPECT_NE(ReadFileText(pEngine->Gio().日志文件()->日志文件名()).find(Timed.captured().toStdString() + "\r\n"),
              std::string::npos);
    // Only the ticked slot counted; the others neither moved nor sent anything.
    EXPECT_EQ(Window.Scheduler().AutoTime(2), 0);
    EXPECT_EQ(Find<TSlotBar>("PB02").value(), 0);
    for (int nCmd : Server.Commands()) {
        EXPECT_EQ(nCmd, 5007);
    }

    // Switched off: the bar shows 0 and stays there while the slot's timer goes on ticking.
    Find<QCheckBox>("CB01").click();
    EXPECT_EQ(Find<TSlotBar>("PB01").value(), 0);
    QSignalSpy Ticks(&Find<QTimer>("TimerOpenBox"), &QTimer::timeout);
    ASSERT_TRUE(Pump([&] { return Ticks.count() >= 5; }));
    EXPECT_EQ(Window.Scheduler().AutoTime(1), 0);
    EXPECT_EQ(Find<TSlotBar>("PB01").value(), 0);
}

TEST_F(MainFrmTest, RunNowSendsAtOnceAndLeavesTheCountdownAlone) {
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::hours(1);
    Config.InventoryInterval = std::chrono::hours(1);
    TFrmMain& Window = Start(Config);
    Window.show();
    StartSession();

    // No countdown can fire within the hour: what arrives was sent by the click.
    QTest::mouseClick(&Find<QPushButton>("BTN03"), Qt::LeftButton);
    ASSERT_TRUE(CommandArrives(6001));
    ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));

    // With the countdown running, a click leaves it where it was.
    Find<QTimer>("TimerBattle").setInterval(5);
    Find<QCheckBox>("CB03").click();
    ASSERT_TRUE(Pump([&] { return Window.Scheduler().AutoTime(3) >= 20; }));
    QTest::mouseClick(&Find<QPushButton>("BTN03"), Qt::LeftButton);
    EXPECT_GE(Window.Scheduler().AutoTime(3), 20);
    EXPECT_GE(Find<TSlotBar>("PB03").value(), 20);
    EXPECT_TRUE(Find<QCheckBox>("CB03").isChecked());
}

TEST_F(MainFrmTest, RunNowCopyingTheTokenAndAnExportSayInTheStatusLineWhatHappened) {
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::hours(1);
    Config.InventoryInterval = std::chrono::hours(1);
    Config.HistoryFile = Work.path() / "history.db";
    TFrmMain& Window = Start(Config);
    Window.show();
    const QLabel& LblMsg = Find<QLabel>("LblMsg");

    // Named as on the switches; without a session nothing runs, and the line says so.
    const struct {
        const char* szButton;
        const char* szAction;
    } Buttons[] = {{"BTN03", "自动挑战"}, {"BTN05", "自动进食[优先主食]"}, {"BTN06", "自动挖矿"}};
    for (const auto& b : Buttons) {
        SCOPED_TRACE(b.szButton);
        QTest::mouseClick(&Find<QPushButton>(b.szButton), Qt::LeftButton);
        EXPECT_EQ(LblMsg.text(), QString("等待登录，未执行 ") + b.szAction);
    }
    StartSession();
    QTest::mouseClick(&Find<QPushButton>("BTN03"), Qt::LeftButton);
    EXPECT_EQ(LblMsg.text(), "已执行 自动挑战");
    ASSERT_TRUE(CommandArrives(6001));
    ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));

    TFrmSetting& Settings = *Window.FrmSetting();
    Settings.ShowRemoteToken(QString(64, QLatin1Char('c')));
    QTest::mouseClick(Settings.BtnCopyRemoteToken, Qt::LeftButton);
    EXPECT_EQ(LblMsg.text(), "已复制");

    // The export buttons' dialog hands its file to these; one that cannot be written says so in its own box.
    Find<QToolButton>("mlskntlbr1Items5").click();
    TFrmRecords& Records = *Window.FrmRecords();
    const std::filesystem::path Csv = Work.path() / "每日统计.csv";
    ASSERT_TRUE(Records.ExportDailyCsv(Csv));
    EXPECT_EQ(LblMsg.text(), "已导出 " + QString::fromStdU16String(Csv.u16string()));
    EXPECT_FALSE(Records.ExportInventoryCsv(Work.path() / "none" / "库存记录.csv"));
    EXPECT_EQ(LblMsg.text(), "已导出 " + QString::fromStdU16String(Csv.u16string()));
}

TEST_F(MainFrmTest, RunsReachTheStatusLineTheInventoryAndTheMiningSwitch) {
    StartSession();
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero","level":7}})"},
                              {1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,-18]}})"}});
    RMainWindowConfig Config;
    Config.InventoryInterval = std::chrono::milliseconds(20);
    TFrmMain& Window = Start(Config);
    pEngine->SetUserInfo("123", "s3ss10n");
    EXPECT_TRUE(Window.bInitOK());

    auto& Inventory = Find<TInventoryPanel>("LsvKuangWu");
    ASSERT_TRUE(Pump([&] { return Inventory.CountText(17) == "-18"; }));
    EXPECT_EQ(Inventory.CountText(11), "12");

    pEngine->DoGetNowUserInfo();
    ASSERT_TRUE(Pump([&] { return Find<QLabel>("LblMsg").text().contains("Hero"); }));
    EXPECT_EQ(Find<QLabel>("LblMsg").text(), "辅助启动成功，开始工作！ 当前角色名：Hero");

    Find<QComboBox>("CobGongfang").setCurrentIndex(7);
    EXPECT_EQ(pEngine->Settings().nGongFangLevel, 7);
    Window.FrmSetting()->SEMaxDiaoXiang->setValue(9);
    EXPECT_EQ(pEngine->Settings().nMaxDiaoXiang, 9);

    Find<QCheckBox>("CB06").setChecked(true);
    EXPECT_TRUE(Window.Scheduler().Switch(TActionScheduler::kWaKuangSlot));
    Window.WindowSide()->SwitchOffWaKuang();
    EXPECT_FALSE(Window.Scheduler().Switch(TActionScheduler::kWaKuangSlot));
    EXPECT_FALSE(Find<QCheckBox>("CB06").isChecked());

    pEngine->UnSetUserInfo();
    EXPECT_FALSE(Window.bInitOK());

    // Once the window is gone its side stays harmless for runs that still hold it.
    const std::shared_ptr<TMainWindowSide> pSide = Window.WindowSide();
    pWindow.reset();
    pSide->SetStatusText("x");
    pSide->RefreshKuangWuList(RKuangWuList{});
    pSide->SwitchOffWaKuang();
    EXPECT_FALSE(pSide->bInitOK());
}

TEST_F(MainFrmTest, TheStatusLineTheBarsAndTheInventoryFollowTheSession) {
    std::atomic<bool> bStallName{false};
    Server.SetHandler([&](const RRecordedRequest& Request) {
        RReply Reply;
        switch (Request.Cmd()) {
            case 1001:
                Reply.szBody = R"({"ret":0,"data":{"username":"Hero","level":7}})";
                Reply.bStall = bStallName;
                break;
            case 1005:
                Reply.szBody = R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,-18]}})";
                break;
            default:
                Reply.szBody = R"({"ret":99})";
        }
        return Reply;
    });
    // Neither a countdown nor the inventory timer comes round within the hour.
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::hours(1);
    Config.InventoryInterval = std::chrono::hours(1);
    Start(Config);
    auto& LblMsg = Find<QLabel>("LblMsg");
    auto& Bar = Find<TSlotBar>("PB01");
    auto& Inventory = Find<TInventoryPanel>("LsvKuangWu");
    const QString szFirstLogin =
        QString::fromUtf8(kFirstLoginText.data(), static_cast<qsizetype>(kFirstLoginText.size()));

    // Clearing a session that was never set (every navigation does) leaves the start text.
    pEngine->UnSetUserInfo();
    EXPECT_EQ(LblMsg.text(), "请先登陆游戏！！");
    Find<QCheckBox>("CB01").click();
    EXPECT_EQ(Bar.text(), "等待登录");

    // A capture: the countdown counts, and the inventory comes at once rather than on its timer.
    StartSession();
    EXPECT_EQ(Bar.text(), "30 秒");
    ASSERT_TRUE(Pump([&] { return Inventory.CountText(17) == "-18"; }));
    EXPECT_EQ(Inventory.CountText(0), "1");
    EXPECT_TRUE(Find<QTimer>("TimerRefreshKuangWuNum").isActive());
    pEngine->DoGetNowUserInfo();
    ASSERT_TRUE(Pump([&] { return LblMsg.text().contains("Hero"); }));

    // Cleared: the line no longer names the player, and the countdown waits.
    pEngine->UnSetUserInfo();
    EXPECT_EQ(LblMsg.text(), szFirstLogin);
    EXPECT_EQ(Bar.text(), "等待登录");
    EXPECT_EQ(Bar.value(), 0);

    // A name that comes back after its session was cleared does not put it back.
    bStallName = true;
    StartSession();
    pEngine->DoGetNowUserInfo();
    ASSERT_TRUE(Pump([&] {
        const std::vector<int> Sent = Server.Commands();
        return std::count(Sent.begin(), Sent.end(), 1001) == 2;
    }));
    pEngine->UnSetUserInfo();
    Server.ReleaseStalled();
    ASSERT_TRUE(Pump([&] { return pRuns->Idle() && LogText().contains("[SYSTEM]角色名：Hero[]"); }));
    EXPECT_EQ(LblMsg.text(), szFirstLogin);
}

// ---------------------------------------------------------------------------------------------------------
// Notices

TEST_F(MainFrmTest, NoticesShowUnderTheTitleUntilTheirTroubleIsOverOrThePlayerClosesThem) {
    TFrmMain& Window = Start();
    Window.show();
    TNoticeBanner& Banner = *Window.Banner();
    const QWidget& Title = Find<QWidget>("TitleArea");
    EXPECT_TRUE(Banner.isHidden());
    const auto At = [](int h, int m, int s) {
        return std::chrono::system_clock::time_point(
            std::chrono::milliseconds(QDateTime(QDate(2024, 5, 1), QTime(h, m, s)).toMSecsSinceEpoch()));
    };

    Window.ShowNotice(MakeNotice(TNotice::NetworkDown, "Hero", {}, At(12, 34, 56)));
    Window.ShowNotice(MakeNotice(TNotice::SessionLost, "Hero", {}, At(12, 35, 1)));
    ASSERT_TRUE(Pump([&] { return Banner.isVisible() && Banner.y() == Title.y() + Title.height(); }))
        << Banner.y() << " " << Title.y() + Title.height();
    EXPECT_EQ(Banner.LineText(TBannerTopic::Network),
              "12:34:56  网络中断：角色 Hero：游戏服务器连续无应答，定时操作已暂停，稍后自动重试。");
    EXPECT_EQ(Banner.LineText(TBannerTopic::Session), "12:35:01  登录已失效：角色 Hero 的登录已失效，正在重新获取。");
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::Mining));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Each recovery clears its own line; the banner goes with the last.
    Window.ShowNotice(MakeNotice(TNotice::NetworkRestored, "Hero"));
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::Network));
    EXPECT_TRUE(Banner.HasLine(TBannerTopic::Session));
    EXPECT_TRUE(Banner.isVisible());
    Window.ShowNotice(MakeNotice(TNotice::SessionRestored, "Hero"));
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::Session));
    EXPECT_TRUE(Banner.isHidden());

    // Mining has no notice of its own to say it goes on: the player closes the line, or ticks mining again.
    Window.ShowNotice(MakeNotice(TNotice::MiningStopped, "Hero", "锄头不足"));
    ASSERT_TRUE(Banner.HasLine(TBannerTopic::Mining));
    EXPECT_TRUE(Banner.LineText(TBannerTopic::Mining).endsWith("挖矿已停止：角色 Hero：锄头不足"));
    QSignalSpy Closed(&Banner, &TNoticeBanner::LineClosed);
    QTest::mouseClick(Banner.findChild<QWidget*>("BannerMining")->findChild<QToolButton*>("BtnBannerClose"),
                      Qt::LeftButton);
    EXPECT_EQ(Closed.count(), 1);
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::Mining));
    EXPECT_TRUE(Banner.isHidden());
    Window.ShowNotice(MakeNotice(TNotice::MiningStopped, "Hero", "雕像已满"));
    Find<QCheckBox>("CB06").click();
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::Mining));
}

TEST_F(MainFrmTest, ALostSessionReloadsTheBrowserOnItsScheduleAndAsksForALoginWhenNoneComes) {
    // Every command is refused, the session probe too.
    Server.SetHandler([](const RRecordedRequest&) { return test::Reply(200, R"({"ret":-2})"); });
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::hours(1);
    Config.SessionRecovery = {
        {std::chrono::milliseconds(0), std::chrono::milliseconds(150), std::chrono::milliseconds(300)},
        std::chrono::milliseconds(450)};
    TFrmMain& Window = Start(Config);
    std::vector<TNotice> Heard;
    Window.AddNoticeConsumer([&](const RNotice& Notice) { Heard.push_back(Notice.Event); });
    auto& LblMsg = Find<QLabel>("LblMsg");
    const auto LoseTheSession = [&] {
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(&Find<QPushButton>("BTN01"), Qt::LeftButton);
            ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
        }
        ASSERT_TRUE(pEngine->SessionLost());
    };
    const auto Capture = [&](const std::string& szSid) {
        ASSERT_TRUE(
            pEngine->SetCapturedSession({"123", szSid, Server.Url("/service/main.ashx"), "http://game.test/Main.swf"}));
    };
    // Long enough for every timer of a recovery to have come round.
    const auto WaitOutTheSchedule = [&] {
        bool bDone = false;
        QTimer::singleShot(Config.SessionRecovery.GiveUpAfter * 2, [&] { bDone = true; });
        ASSERT_TRUE(Pump([&] { return bDone; }));
    };

    StartSession();
    LoseTheSession();
    EXPECT_TRUE(Window.Banner()->HasLine(TBannerTopic::Session));
    EXPECT_EQ(Heard, std::vector<TNotice>{TNotice::SessionLost});
    ASSERT_TRUE(Pump([&] { return LblMsg.text() == "请重新登录游戏！"; })) << LblMsg.text().toStdString();
    EXPECT_EQ(Reloads, std::vector<QWidget*>(3, Window.FrmWebbrowser()));

    // A fresh session ends the recovery and the banner line.
    Capture("fr3sh-1");
    EXPECT_EQ(Heard, (std::vector<TNotice>{TNotice::SessionLost, TNotice::SessionRestored}));
    EXPECT_FALSE(Window.Banner()->HasLine(TBannerTopic::Session));

    // Lost again, and a fresh session comes after the first reload: the rest of the schedule does nothing.
    LoseTheSession();
    ASSERT_TRUE(Pump([&] { return Reloads.size() == 4; }));
    Capture("fr3sh-2");
    const QString szStatus = LblMsg.text();
    WaitOutTheSchedule();
    EXPECT_EQ(Reloads.size(), 4u);
    EXPECT_EQ(LblMsg.text(), szStatus);
    EXPECT_NE(szStatus, "请重新登录游戏！");
}

// ---------------------------------------------------------------------------------------------------------
// Buttons

TEST_F(MainFrmTest, GiftButtonRefusesWhilePickaxePacksAreKeptAndCollectsOtherwise) {
    StartSession();
    WriteSettings("[BaseSetting]\r\nCleanBagNoKuang=1\r\n");
    TFrmMain& Window = Start();
    Window.show();
    {
        QString szCaption, szText, szButton;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        ModalAnswer Answer([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            ASSERT_NE(pBox, nullptr);
            szCaption = pBox->windowTitle();
            szText = pBox->text();
            Icon = pBox->icon();
            ASSERT_EQ(pBox->buttons().size(), 1);
            szButton = pBox->buttons().front()->text();
            pBox->buttons().front()->click();
        });
        QTest::mouseClick(&Find<QPushButton>("BtnGetGifts"), Qt::LeftButton);
        ASSERT_TRUE(Answer.Seen());
        EXPECT_EQ(szCaption, "提示");
        EXPECT_TRUE(szText.startsWith("您已经开启了跳过矿锄包清理背包功能")) << szText.toStdString();
        EXPECT_EQ(Icon, QMessageBox::Question);
        EXPECT_EQ(szButton, "是");
    }
    EXPECT_TRUE(Server.Commands().empty());

    Window.FrmSetting()->CBCleanBagNoKuang->click();
    QTest::mouseClick(&Find<QPushButton>("BtnGetGifts"), Qt::LeftButton);
    EXPECT_TRUE(CommandArrives(4005));
}

TEST_F(MainFrmTest, AdvertButtonSendsTheBrowserToTheAdvertWithoutBringingItInFront) {
    TFrmMain& Window = Start();
    Window.show();
    QTest::mouseClick(&Find<QToolButton>("mlskntlbr1Items1"), Qt::LeftButton);
    QTest::mouseClick(&Find<QPushButton>("MlSkinButton1"), Qt::LeftButton);
    ASSERT_EQ(Navigations.size(), 1u);
    EXPECT_EQ(Navigations[0].first, Window.FrmWebbrowser());
    EXPECT_EQ(Navigations[0].second, "http://127.0.0.1:8090/advert");
    EXPECT_EQ(Window.CurrentPage(), Window.FrmLog());
}

TEST_F(MainFrmTest, AnAdvertAddressThatDoesNotDecodeIsReportedAndGoesNowhere) {
    RMainWindowConfig Config;
    Config.AdvertAddress = {"4G4142", "k2Xp9"};  // "4G" is no hex pair
    TFrmMain& Window = Start(Config);
    Window.show();
    QString szShown;
    ModalAnswer Answer([&](QWidget* pModal) {
        auto* pBox = qobject_cast<QMessageBox*>(pModal);
        ASSERT_NE(pBox, nullptr);
        szShown = pBox->text();
        pBox->accept();
    });
    QTest::mouseClick(&Find<QPushButton>("MlSkinButton1"), Qt::LeftButton);
    ASSERT_TRUE(Answer.Seen());
    EXPECT_FALSE(szShown.isEmpty());
    EXPECT_TRUE(Navigations.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Tray

TEST_F(MainFrmTest, MinimisingHidesToTheTrayWhichBringsTheWindowBackAsItWas) {
    for (const bool bMaximised : {true, false}) {
        SCOPED_TRACE(bMaximised ? "maximised" : "normal");
        RMainWindowConfig Config;
        Config.bHideToTray = true;
        TFrmMain& Window = Start(Config);
        if (bMaximised) {
            Window.showMaximized();
        } else {
            Window.showNormal();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Find<QToolButton>("mlskntlbr1Items3").click();

        // The desktop minimises; the window hides itself once the desktop is done, not from within.
        Window.setWindowState(Window.windowState() | Qt::WindowMinimized);
        EXPECT_TRUE(Window.isVisible());
        ASSERT_TRUE(Pump([&] { return !Window.isVisible(); }));
        test::Settle();
        EXPECT_FALSE(Window.isVisible()) << "shown again behind the program's back";

        auto& Tray = Find<QSystemTrayIcon>("MlTrayIcon");
        emit Tray.activated(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(Window.isVisible());
        EXPECT_FALSE(Window.isMinimized());
        EXPECT_EQ(Window.isMaximized(), bMaximised);
        EXPECT_EQ(Window.CurrentPage(), Window.FrmHelp());

        // The tray's double click and its menu toggle the window; hiding keeps its state.
        emit Tray.activated(QSystemTrayIcon::DoubleClick);
        EXPECT_FALSE(Window.isVisible());
        Find<QAction>("N1").trigger();
        EXPECT_TRUE(Window.isVisible());
        EXPECT_EQ(Window.isMaximized(), bMaximised);

        QSignalSpy Closed(&Window, &TFrmMain::Closed);
        Find<QAction>("N3").trigger();
        EXPECT_EQ(Closed.count(), 1);
        EXPECT_FALSE(Window.isVisible());
    }
}

TEST_F(MainFrmTest, WithoutANotificationAreaMinimisingOnlyMinimises) {
    TFrmMain& Window = Start();  // the offscreen desktop has no notification area
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Window.setWindowState(Window.windowState() | Qt::WindowMinimized);
    test::Settle();  // a hiding step would be deferred: let whatever was deferred happen
    EXPECT_TRUE(Window.isVisible());
    EXPECT_TRUE(Window.isMinimized());
}

// ---------------------------------------------------------------------------------------------------------
// Qt's own texts

TEST(QtTranslationsTest, StandardButtonsAndDialogsSpeakChineseAndAMissingCatalogueLeavesThemInEnglish) {
    auto ButtonTexts = [](QWidget& Dialog) {
        QStringList Texts;
        for (const QPushButton* pButton : Dialog.findChildren<QPushButton*>()) {
            Texts << pButton->text();
        }
        Texts.sort();
        return Texts.join(' ').toStdString();
    };
    {
        QObject Owner;
        ASSERT_TRUE(InstallQtTranslations(Owner)) << "Qt's Chinese translations are not installed";
        QDialogButtonBox Box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EXPECT_EQ(ButtonTexts(Box), "取消 确定");
        QInputDialog Input;
        Input.show();
        EXPECT_EQ(ButtonTexts(Input), "取消 确定");
        QMessageBox Question(QMessageBox::Question, "Mossbell", "?", QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(ButtonTexts(Question), "否(&N) 是(&Y)");
    }
    // The translators went with their owner; a folder without the catalogues changes nothing and says
    // nothing.
    TempDir Empty;
    QObject Owner;
    EXPECT_FALSE(InstallQtTranslations(Owner, QString::fromStdString(Empty.path().string())));
    EXPECT_TRUE(Owner.findChildren<QTranslator*>().isEmpty());
    QDialogButtonBox Box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(ButtonTexts(Box), "Cancel OK");
}

// ---------------------------------------------------------------------------------------------------------
// The end of the program

TEST_F(MainFrmTest, ClosingWithARunWaitingOnTheNetworkReleasesEverythingAtOnce) {
    Server.SetHandler([](const RRecordedRequest&) {
        RReply Reply;
        Reply.szBody = R"({"ret":0,"data":{"username":"Late","level":1}})";
        Reply.bStall = true;
        return Reply;
    });
    StartSession();
    TFrmMain& Window = Start();
    pEngine->DoGetNowUserInfo();
    ASSERT_TRUE(CommandArrives(1001));

    Window.close();
    EndOfRun(*pUi);
    pWindow.reset();
    pEngine.reset();
    // Nothing waited for the run: it is still waiting for its reply.
    EXPECT_FALSE(pRuns->Idle());

    // The reply comes after all: the run's hand-off is refused and the run ends without a trace.
    Server.ReleaseStalled();
    EXPECT_TRUE(pRuns->WaitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(test::LogFolderText(Logs.path()).find("Late"), std::string::npos);
    TIOer::SetApplicationTerminating(false);
}

// The whole program's end, in a process of its own that exits while the reply is still held back.
[[noreturn]] void CloseTheProgramWithARunWaiting() {
    SetDefaultReadTimeout(std::chrono::minutes(10));  // an exit that waited for the run would show
    // Left running on purpose: the reply must still be held back when the process ends.
    auto* pServer = new RecordingServer;
    pServer->SetHandler([](const RRecordedRequest&) {
        RReply Reply;
        Reply.bStall = true;
        return Reply;
    });
    {
        TempDir Logs;
        TempDir Work;
        auto pUi = std::make_shared<QtUiThread>();
        TIniOptions Options;
        auto pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
        {
            RMainWindowConfig Config;
            Config.SettingsFile = Work.path() / "setting.ini";
            TFrmMain Window(*pEngine, Options, {[](QWidget* pOwner) { return new QWidget(pOwner); }, {}, {}}, Config);
            QObject::connect(&Window, &TFrmMain::Closed, qApp, &QApplication::quit);
            Window.show();
            TServiceGlobals::SetServiceUrl(pServer->Url("/service/main.ashx"));
            TServiceGlobals::SetReferer("http://game.test/Main.swf");
            pEngine->SetUserInfo("123", "s3ss10n");
            QTest::mouseClick(Window.findChild<QPushButton*>("BTN01"), Qt::LeftButton);
            // The box, and the inventory that the new session asks for.
            if (!Pump([&] { return pServer->Requests().size() == 2; })) {
                std::exit(2);
            }
            QTimer::singleShot(0, &Window, &TFrmMain::close);
            QApplication::exec();
            EndOfRun(*pUi);
        }
        pEngine.reset();
    }
    std::exit(pServer->Requests().size() == 2 ? 0 : 3);
}

TEST(MainFrmExitTest, ClosingWithARunWaitingOnTheNetworkExitsPromptlyAndCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_EXIT(CloseTheProgramWithARunWaiting(), ::testing::ExitedWithCode(0), "");
    EXPECT_LT(Clock.elapsed(), 60000);
}

}  // namespace
}  // namespace mossbell

// ---------------------------------------------------------------------------------------------------------
// The status server in the window

namespace mossbell {
namespace {

// A port nobody listens on just now, or one that a listener holds while it lives.
int FreePort(QTcpServer& Holder) {
    Holder.listen(QHostAddress::LocalHost, 0);
    return Holder.serverPort();
}

int FreePort() {
    QTcpServer Holder;
    return FreePort(Holder);
}

class MainFrmRemoteTest : public MainFrmTest {
  protected:
    // The call on a client thread of its own, while this thread's event loop takes the server's hand-offs.
    template <typename Fn>
    httplib::Result Api(Fn fn) {
        auto Result = std::async(std::launch::async, fn);
        EXPECT_TRUE(Pump([&] { return Result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return Result.get();
    }

    httplib::Client Http(int nPort) const {
        httplib::Client c("127.0.0.1", nPort);
        c.set_read_timeout(10, 0);
        return c;
    }

    httplib::Result Post(int nPort, const std::string& szPath, const std::string& szBody = "{}") {
        return Api([&] { return Http(nPort).Post(szPath, Auth(), szBody, "application/json"); });
    }

    boost::json::object GetStatus(int nPort) {
        const httplib::Result r = Api([&] { return Http(nPort).Get("/api/status", Auth()); });
        if (!r || r->status != 200) {
            ADD_FAILURE() << "status not answered";
            return {};
        }
        return boost::json::parse(r->body).as_object();
    }

    httplib::Headers Auth() const { return {{"Authorization", "Bearer " + szToken}}; }

    void WriteRemote(bool bEnabled, int nPort) {
        WriteSettings("[Remote]\r\nEnabled=" + std::string(bEnabled ? "1" : "0") + "\r\nPort=" + std::to_string(nPort) +
                      "\r\nBind=127.0.0.1\r\n");
    }

    std::string szToken;
};

TEST_F(MainFrmRemoteTest, TheSameCallsChangeTheWindowsSwitchesAsClicksDo) {
    const int nPort = FreePort();
    WriteRemote(true, nPort);
    RMainWindowConfig Config;
    Config.SlotInterval = std::chrono::milliseconds(2);
    Config.InventoryInterval = std::chrono::hours(1);
    Config.szProfileName = "alt";
    TFrmMain& Window = Start(Config);
    Window.show();
    ASSERT_NE(Window.RemoteServer(), nullptr);
    EXPECT_EQ(Window.RemoteServer()->Port(), nPort);
    // The token is made beside the options and shown on the settings page.
    szToken = Window.FrmSetting()->EdtRemoteToken->text().toStdString();
    EXPECT_EQ(szToken.size(), 64u);
    EXPECT_EQ(ReadFileText(Work.path() / "remote-token").substr(0, 64), szToken);
    StartSession();

    const httplib::Result Refused = Api([&] { return Http(nPort).Get("/api/status"); });
    ASSERT_TRUE(Refused);
    EXPECT_EQ(Refused->status, 401);

    // A switch: the box ticks, its bar runs and its action starts, as after a click.
    ASSERT_EQ(Post(nPort, "/api/switch/1", R"({"on":true})")->status, 200);
    EXPECT_TRUE(Find<QCheckBox>("CB01").isChecked());
    EXPECT_TRUE(Window.Scheduler().Switch(1));
    ASSERT_TRUE(CommandArrives(5007));

    // Paused: the bars hold while the timers tick on, the log says why, the status shows it.
    ASSERT_EQ(Post(nPort, "/api/pause")->status, 200);
    const int nHeld = Window.Scheduler().AutoTime(1);
    QSignalSpy Ticks(&Find<QTimer>("TimerOpenBox"), &QTimer::timeout);
    ASSERT_TRUE(Pump([&] { return Ticks.count() >= 5; }));
    EXPECT_EQ(Window.Scheduler().AutoTime(1), nHeld);
    EXPECT_TRUE(LogText().contains("[SYSTEM]远程暂停自动动作"));
    boost::json::object Status = GetStatus(nPort);
    EXPECT_EQ(Status["profile"], "alt");
    EXPECT_EQ(Status["paused"], true);
    EXPECT_EQ(Status["session"], "playing");
    const boost::json::array& Slots = Status["slots"].as_array();
    ASSERT_EQ(Slots.size(), 6u);
    EXPECT_EQ(Slots[0].at("on"), true);
    EXPECT_EQ(Slots[0].at("count"), nHeld);
    EXPECT_EQ(Slots[0].at("count"), Find<TSlotBar>("PB01").value());
    EXPECT_EQ(Slots[1].at("on"), false);
    // The log's last lines, as the log page has them.
    const boost::json::array& Log = Status["log"].as_array();
    ASSERT_FALSE(Log.empty());
    EXPECT_TRUE(LogText().endsWith(QString::fromUtf8(Log.back().as_string().c_str())));

    ASSERT_EQ(Post(nPort, "/api/resume")->status, 200);
    EXPECT_FALSE(Window.Scheduler().Paused());
    EXPECT_TRUE(LogText().contains("[SYSTEM]远程恢复自动动作"));

    // Switched off, then run now: the command goes out as after a click on the slot's button.
    ASSERT_EQ(Post(nPort, "/api/switch/1", R"({"on":false})")->status, 200);
    EXPECT_FALSE(Find<QCheckBox>("CB01").isChecked());
    ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    const std::vector<int> Before = Server.Commands();
    const auto nBefore = std::count(Before.begin(), Before.end(), 5007);
    ASSERT_EQ(Post(nPort, "/api/run/openbox")->status, 200);
    ASSERT_TRUE(Pump([&] {
        const std::vector<int> Sent = Server.Commands();
        return std::count(Sent.begin(), Sent.end(), 5007) > nBefore;
    }));
    EXPECT_EQ(Post(nPort, "/api/run/nosuch")->status, 404);
    EXPECT_EQ(Window.Scheduler().AutoTime(1), 0);
}

TEST_F(MainFrmRemoteTest, TheGiftButtonsQuestionWaitsForNoRequest) {
    // Pickaxe packs kept: the gift button asks first, in a modal box.
    const int nPort = FreePort();
    WriteSettings("[BaseSetting]\r\nCleanBagNoKuang=1\r\n[Remote]\r\nEnabled=1\r\nPort=" + std::to_string(nPort) +
                  "\r\n");
    TFrmMain& Window = Start();
    szToken = Window.FrmSetting()->EdtRemoteToken->text().toStdString();
    StartSession();
    ModalAnswer Answer([](QWidget* pModal) {
        EXPECT_EQ(pModal->objectName(), "GiftNotice");
        qobject_cast<QMessageBox*>(pModal)->accept();
    });
    // Answered while the box is still to come.
    EXPECT_EQ(Post(nPort, "/api/run/gifts")->status, 200);
    EXPECT_TRUE(Pump([&] { return Answer.Seen(); }));
}

TEST_F(MainFrmRemoteTest, SavingTheSettingsStartsStopsAndMovesTheServer) {
    TFrmMain& Window = Start();
    TFrmSetting& Page = *Window.FrmSetting();
    EXPECT_EQ(Window.RemoteServer(), nullptr);
    // The options as the file has them: off, port 8095, loopback.
    EXPECT_FALSE(Page.CBRemoteEnabled->isChecked());
    EXPECT_EQ(Page.SERemotePort->value(), 8095);
    EXPECT_EQ(Page.EdtRemoteBind->text(), "127.0.0.1");
    EXPECT_EQ(Page.SERemotePort->minimum(), 1);
    EXPECT_EQ(Page.SERemotePort->maximum(), 65535);
    EXPECT_TRUE(Page.EdtRemoteToken->isReadOnly());

    const auto Answers = [&](int nPort) {
        const httplib::Result r = Api([&] { return Http(nPort).Get("/api/status", Auth()); });
        return r && r->status == 200;
    };

    // On: the server answers at once, with the token shown (and copied by its button).
    const int nPort = FreePort();
    Page.CBRemoteEnabled->setChecked(true);
    Page.SERemotePort->setValue(nPort);
    Page.BtnSave->click();
    ASSERT_NE(Window.RemoteServer(), nullptr);
    szToken = Page.EdtRemoteToken->text().toStdString();
    EXPECT_TRUE(Answers(nPort));
    EXPECT_NE(ReadFileText(SettingsFile).find("[Remote]\r\nEnabled=1\r\nPort=" + std::to_string(nPort)),
              std::string::npos);
    Page.BtnCopyRemoteToken->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), szToken);

    // Another port: the server moves there.
    const int nMoved = FreePort();
    Page.SERemotePort->setValue(nMoved);
    Page.BtnSave->click();
    EXPECT_TRUE(Answers(nMoved));
    EXPECT_FALSE(Answers(nPort));

    // A port that is taken: told in the log and on the status line; the window plays on without the server.
    QTcpServer Holder;
    const int nTaken = FreePort(Holder);
    Page.SERemotePort->setValue(nTaken);
    Page.BtnSave->click();
    EXPECT_EQ(Window.RemoteServer(), nullptr);
    const QString szTold = "远程状态页未开启：无法监听 127.0.0.1:" + QString::number(nTaken);
    EXPECT_TRUE(LogText().contains("[SYSTEM]" + szTold)) << LogText().toStdString();
    EXPECT_EQ(Find<QLabel>("LblMsg").text(), szTold);
    EXPECT_FALSE(Answers(nMoved));
    Find<QCheckBox>("CB02").click();
    EXPECT_TRUE(Window.Scheduler().Switch(2));

    // Off: nothing answers.
    Page.SERemotePort->setValue(nMoved);
    Page.BtnSave->click();
    EXPECT_TRUE(Answers(nMoved));
    Page.CBRemoteEnabled->setChecked(false);
    Page.BtnSave->click();
    EXPECT_EQ(Window.RemoteServer(), nullptr);
    EXPECT_FALSE(Answers(nMoved));
}

TEST_F(MainFrmRemoteTest, ARefusedTokenFileIsToldAndBeyondLoopbackTheLogSaysSo) {
    // A token file that others may read is never taken.
    const std::filesystem::path TokenFile = Work.path() / "open-token";
    std::ofstream(TokenFile) << std::string(64, 'a') << "\n";
    std::filesystem::permissions(TokenFile, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    WriteRemote(true, FreePort());
    RMainWindowConfig Config;
    Config.RemoteTokenFile = TokenFile;
    TFrmMain& Window = Start(Config);
    EXPECT_EQ(Window.RemoteServer(), nullptr);
    EXPECT_TRUE(LogText().contains("[SYSTEM]远程状态页未开启：")) << LogText().toStdString();
    EXPECT_TRUE(Find<QLabel>("LblMsg").text().startsWith("远程状态页未开启："));
    EXPECT_EQ(Window.FrmSetting()->EdtRemoteToken->text(), "");
    pWindow.reset();

    // 0.0.0.0 reaches other machines: the log says where, and that the token is needed.
    const int nPort = FreePort();
    WriteSettings("[Remote]\r\nEnabled=1\r\nPort=" + std::to_string(nPort) + "\r\nBind=0.0.0.0\r\n");
    TFrmMain& Wide = Start();
    ASSERT_NE(Wide.RemoteServer(), nullptr);
    EXPECT_TRUE(LogText().contains("[SYSTEM]远程状态页监听 0.0.0.0:" + QString::number(nPort) + "，需要令牌"));
}

}  // namespace
}  // namespace mossbell
