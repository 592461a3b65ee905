// The whole window against the local game world, served in this process on loopback: the player logs in
// at the portal inside the browser page, the window captures the session, the five switches play the game
// on short timers, and the log page, the run's log file and the inventory show what the world holds.
//
// The world also ends the player's session, as a login elsewhere does: the window tells the player, reloads
// the game page and takes the fresh session. And a game loader that never answers must not hold the window.
//
// With MOSSBELL_SCREENSHOT naming a file, the window at work is saved there as a PNG picture.

#include "WindowTestSupport.h"
#include "capture/HexText.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "net/WebClient.h"
#include "scheduler/ActionScheduler.h"
#include "settings/untIniOptions.h"
#include "sim/SimClock.h"
#include "sim/SimServer.h"
#include "sim/World.h"
#include "support/FileText.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"
#include "threading/RunTracker.h"
#include "ui/InventoryPanel.h"
#include "ui/LogFrm.h"
#include "ui/MainFrm.h"
#include "ui/MainWindowSide.h"
#include "ui/NoticeBanner.h"
#include "ui/QtUiThread.h"
#include "ui/WebbrowserFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mossbell {
namespace {

using namespace std::chrono_literals;
using test::Pump;
using test::ReadFileText;
using test::RunScript;
using test::TempDir;
namespace json = boost::json;

// Ten game minutes a real second: boxes, finished work and hunger come back while the test runs.
constexpr double kGameSpeed = 600;
constexpr std::uint64_t kWorldSeed = 20150425;
constexpr char kStartKey[] = "Qm7#v";
const QString kPlayer = QStringLiteral("苔铃勇者");

// WebEngine starts slowly on a busy machine; everything else answers within a few ticks.
constexpr std::chrono::milliseconds kPageTime = 30s;
constexpr std::chrono::milliseconds kRunTime = 20s;

class WindowE2ETest : public ::testing::Test {
  protected:
    void SetUp() override {
        Server.Start();
        szStartHex = EncodeHexText(Server.Url("/"), kStartKey, 0x5A);
    }

    void TearDown() override {
        // The timers and the browser go with the window; runs still in flight end against the world.
        pWindow.reset();
        EXPECT_TRUE(Pump([&] { return pRuns->Idle(); }, kRunTime)) << "runs still in flight";
        pEngine.reset();
        pUi->shutdown();
        TServiceGlobals::SetServiceUrl({});
        TServiceGlobals::SetReferer({});
    }

    // The browser page as the program makes it, opening the world's portal first (or szStartUrl); its
    // errors are kept.
    RBrowserPage BrowserPage(const std::string& szStartUrl = {}) {
        if (!szStartUrl.empty()) {
            szStartHex = EncodeHexText(szStartUrl, kStartKey, 0x5A);
        }
        RWebbrowserConfig Config;
        Config.StartAddress = {szStartHex, kStartKey};
        Config.Portals.clear();
        for (const auto& [szLabel, szUrl] : PortalUrls) {
            Config.Portals.push_back({szLabel, szUrl});
        }
        return MainBrowserPage(
            *pEngine, [this](QWidget*, const std::string& szError) { Errors.push_back(szError); }, Config);
    }

    template <typename T>
    T& Find(const char* szName) const {
        T* pWidget = pWindow->findChild<T*>(QString::fromLatin1(szName));
        if (!pWidget) {
            throw std::runtime_error(std::string("no control ") + szName);
        }
        return *pWidget;
    }

    // The world's record of the player of that name.
    json::object WorldPlayer(const QString& szName) const {
        const json::value State = json::parse(pWorld->StateJson());
        for (const json::value& Player : State.at("players").as_array()) {
            if (Player.at("username").as_string() == szName.toStdString()) {
                return Player.as_object();
            }
        }
        return {};
    }

    // Command numbers the world received, each with the replies' codes it gave.
    std::map<int, std::set<int>> ServedCommands() const {
        std::map<int, std::set<int>> Served;
        for (const sim::RSimRequest& Request : pWorld->Requests()) {
            Served[Request.nCmd.value_or(-1)].insert(Request.nRet);
        }
        return Served;
    }

    // The window on short timers, shown with the world's portal (or szStartUrl) in its browser.
    TFrmMain& ShowWindow(const std::string& szSettings = {}, const std::string& szStartUrl = {}) {
        RMainWindowConfig Config;
        Config.SettingsFile = Work.path() / "setting.ini";
        if (!szSettings.empty()) {
            std::ofstream(Config.SettingsFile, std::ios::binary) << szSettings;
        }
        Config.SlotInterval = 5ms;
        Config.InventoryInterval = 150ms;
        pWindow = std::make_unique<TFrmMain>(*pEngine, Options, BrowserPage(szStartUrl), Config);
        pWindow->show();
        return *pWindow;
    }

    // The player signs in at the portal with its form, as anyone would; the window captures the session of
    // the game page that follows, and the name comes back from the world. The player's user id.
    std::string LogIn() {
        TFrmMain& Window = *pWindow;
        QWebEngineView& WB = Find<QWebEngineView>("WB");
        EXPECT_TRUE(Pump([&] { return Window.windowHandle() && Window.windowHandle()->isExposed(); }));
        // The start page is the world's portal.
        const QUrl Portal(QString::fromStdString(Server.Url("/")));
        if (!Pump([&] { return WB.url() == Portal && !WB.page()->isLoading(); }, kPageTime)) {
            ADD_FAILURE() << "no portal: " << WB.url().toString().toStdString();
            return {};
        }
        EXPECT_FALSE(Window.bInitOK());
        const QVariant Submitted = RunScript(*WB.page(), QStringLiteral(R"(
            (function () {
                const form = document.querySelector('form');
                if (!form) { return false; }
                form.elements['username'].value = '%1';
                form.querySelector('button[type=submit]').click();
                return true;
            })())")
                                                             .arg(kPlayer));
        if (!Submitted.toBool()) {
            ADD_FAILURE() << "the portal shows no login form";
            return {};
        }

        QLabel& LblMsg = Find<QLabel>("LblMsg");
        const QString szStarted = QStringLiteral("辅助启动成功，开始工作！ 当前角色名：") + kPlayer;
        if (!Pump([&] { return Window.bInitOK() && LblMsg.text() == szStarted; }, kPageTime)) {
            ADD_FAILURE() << "status line: " << LblMsg.text().toStdString();
            return {};
        }
        EXPECT_EQ(WB.url().path(), "/game");
        const json::object Player = WorldPlayer(kPlayer);
        if (Player.empty()) {
            ADD_FAILURE() << "the world has no player " << kPlayer.toStdString();
            return {};
        }
        const std::string szUid = std::to_string(Player.at("userid").as_int64());
        EXPECT_EQ(pEngine->Session().szUid, szUid);
        return szUid;
    }

    std::shared_ptr<sim::TSimWorld> pWorld =
        std::make_shared<sim::TSimWorld>(std::make_shared<sim::TScaledSteadyClock>(kGameSpeed), kWorldSeed);
    sim::TSimServer Server{pWorld, "127.0.0.1", 0};
    // The program's own portal list, on this world's port.
    const std::vector<std::pair<std::string, std::string>> PortalUrls = {
        {"本地登录门户", Server.Url("/")},
        {"本地游戏页", Server.Url("/game")},
        {"本地框架游戏页", Server.Url("/framed")},
        {"本地论坛入口", Server.Url("/forum")},
    };
    std::string szStartHex;

    TempDir Logs;
    TempDir Work;
    TIniOptions Options;
    std::shared_ptr<QtUiThread> pUi = std::make_shared<QtUiThread>();
    std::unique_ptr<TGameAction> pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
    std::shared_ptr<TRunTracker> pRuns = pEngine->Runs();
    std::vector<std::string> Errors;
    std::unique_ptr<TFrmMain> pWindow;
};

TEST_F(WindowE2ETest, ThePlayerLogsInThroughTheBrowserAndTheSwitchesPlayTheWorld) {
    TFrmMain& Window = ShowWindow();
    const std::string szUid = LogIn();
    ASSERT_FALSE(szUid.empty());
    EXPECT_EQ(TServiceGlobals::szServiceUrl(), Server.Url("/service/main.ashx"));
    EXPECT_EQ(TServiceGlobals::szReferer(), Server.Url("/Files/Game.swf?v=103"));
    EXPECT_EQ(ServedCommands()[1001], std::set<int>{0});

    // The five switches go on, and their countdowns fill within a second or so.
    for (const char* szSwitch : {"CB01", "CB02", "CB03", "CB04", "CB05"}) {
        QCheckBox& Switch = Find<QCheckBox>(szSwitch);
        Switch.click();
        EXPECT_TRUE(Switch.isChecked()) << szSwitch;
    }
    Find<QToolButton>("mlskntlbr1Items1").click();
    ASSERT_EQ(Window.CurrentPage(), Window.FrmLog());

    // Each action's commands, and the inventory refresh, reach the world for this player and are served.
    const std::vector<int> Expected = {5007, 1007, 6001, 2003, 2016, 7001, 5002, 1005};
    ASSERT_TRUE(Pump(
        [&] {
            const auto Served = ServedCommands();
            return std::all_of(Expected.begin(), Expected.end(), [&](int nCmd) { return Served.contains(nCmd); });
        },
        kRunTime))
        << "served so far: " << testing::PrintToString(ServedCommands());
    const auto Served = ServedCommands();
    for (int nCmd : Expected) {
        EXPECT_EQ(Served.at(nCmd), std::set<int>{0}) << "command " << nCmd;
    }
    for (const sim::RSimRequest& Request : pWorld->Requests()) {
        const auto Uid = std::find_if(Request.Fields.begin(), Request.Fields.end(),
                                      [](const auto& Field) { return Field.first == "userid"; });
        ASSERT_NE(Uid, Request.Fields.end()) << "request " << Request.nSeq;
        EXPECT_EQ(Uid->second, szUid) << "request " << Request.nSeq;
    }

    // The log page and the run's log file tell the same story.
    const std::vector<std::string> Lines = {
        // the captured session
        "[SYSTEM]获取用户信息",
        "[SYSTEM]角色名：" + kPlayer.toStdString() + "[" + szUid + "]",
        // the five switches
        "[SYSTEM]执行开箱子",
        "[SYSTEM]执行清理背包",
        "[SYSTEM]开始竞技场",
        "[SYSTEM]执行工坊操作",
        "[SYSTEM]检测吃食物",
        // the inventory timer
        "[SYSTEM]刷新矿石数量！",
    };
    QPlainTextEdit& LogBox = *Window.FrmLog()->mmoLog;
    ASSERT_TRUE(Pump(
        [&] {
            const QString szShown = LogBox.toPlainText();
            return std::all_of(Lines.begin(), Lines.end(), [&](const std::string& szLine) {
                return szShown.contains(QString::fromStdString(szLine));
            });
        },
        kRunTime))
        << LogBox.toPlainText().toStdString();
    const std::vector<std::filesystem::path> LogFiles = test::LogFiles(Logs.path());
    ASSERT_EQ(LogFiles.size(), 1u);
    const std::string szLogFile = ReadFileText(LogFiles.front());
    for (const std::string& szLine : Lines) {
        EXPECT_NE(szLogFile.find(szLine + "\r\n"), std::string::npos) << szLine;
    }

    // The inventory shows the world's counts for this player. The list starts at "0" everywhere and the
    // world's players start with some copper and tin, so only a refresh from the world can make them agree.
    TInventoryPanel& Inventory = Find<TInventoryPanel>("LsvKuangWu");
    QStringList Shown, WorldCounts;
    ASSERT_TRUE(Pump(
        [&] {
            Shown.clear();
            for (int i = 0; i < 18; ++i) {
                Shown.push_back(Inventory.CountText(i));
            }
            WorldCounts.clear();
            const json::object Now = WorldPlayer(kPlayer);
            for (const json::value& Count : Now.at("kuang").as_array()) {
                WorldCounts.push_back(QString::number(Count.as_int64()));
            }
            return Shown == WorldCounts;
        },
        kRunTime))
        << "shown " << Shown.join(' ').toStdString() << ", world " << WorldCounts.join(' ').toStdString();
    EXPECT_TRUE(Window.bInitOK());
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);

    if (const char* szPicture = std::getenv("MOSSBELL_SCREENSHOT")) {
        EXPECT_TRUE(Window.grab().save(QString::fromLocal8Bit(szPicture), "PNG")) << szPicture;
    }
}

TEST_F(WindowE2ETest, TheMiningSwitchDigsTheWorldsMineAndStaysOffAtAStartThatTicksTheOthers) {
    std::string szSettings = "[KuangSetting]\r\n";
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        szSettings += "KuangOpen" + std::to_string(i) + "=1\r\n";
    }
    szSettings += "[BaseSetting]\r\nOpenAllTimerOnCreate=1\r\n";
    TFrmMain& Window = ShowWindow(szSettings);
    QCheckBox& Mining = Find<QCheckBox>("CB06");
    EXPECT_TRUE(Find<QCheckBox>("CB05").isChecked());
    EXPECT_FALSE(Mining.isChecked());
    ASSERT_FALSE(LogIn().empty());

    // The other five play the world while the mining timer runs with its switch off: no mining command.
    const std::vector<int> Others = {5007, 1007, 6001, 2016, 7001, 5002};
    ASSERT_TRUE(Pump(
        [&] {
            const auto Served = ServedCommands();
            return std::all_of(Others.begin(), Others.end(), [&](int nCmd) { return Served.contains(nCmd); });
        },
        kRunTime))
        << "served so far: " << testing::PrintToString(ServedCommands());
    const auto Before = ServedCommands();
    for (const int nCmd : {2004, 2005, 2006, 2007}) {
        EXPECT_FALSE(Before.contains(nCmd)) << "command " << nCmd;
    }
    EXPECT_FALSE(Mining.isChecked());
    EXPECT_FALSE(Window.Scheduler().Switch(TActionScheduler::kWaKuangSlot));
    EXPECT_EQ(Window.Scheduler().AutoTime(TActionScheduler::kWaKuangSlot), 0);

    // Ticked: the map is read at once, and a step digs ore next to an open path. The dig takes its time,
    // which the steps after it wait out (on the program's clock, not the fast world's).
    Mining.click();
    ASSERT_TRUE(Mining.isChecked());
    ASSERT_TRUE(
        Pump([&] { return WorldPlayer(kPlayer).at("counters").at("digsStarted").to_number<int>() >= 1; }, kRunTime))
        << "served so far: " << testing::PrintToString(ServedCommands());
    const auto Served = ServedCommands();
    for (const int nCmd : {2005, 2003, 2006, 2004}) {
        // Steps may overlap while the network is slow, and an overlapping one is refused its dig.
        ASSERT_TRUE(Served.contains(nCmd)) << "command " << nCmd;
        EXPECT_TRUE(Served.at(nCmd).contains(0)) << "command " << nCmd;
    }
    QPlainTextEdit& LogBox = *Window.FrmLog()->mmoLog;
    ASSERT_TRUE(Pump([&] { return LogBox.toPlainText().contains("[SYSTEM]挖矿时间等待["); }, kRunTime))
        << LogBox.toPlainText().toStdString();
    const QString szLog = LogBox.toPlainText();
    EXPECT_TRUE(szLog.contains("[SYSTEM]挖矿地图初始成功"));
    EXPECT_TRUE(szLog.contains("[SYSTEM]挖矿X:"));
    EXPECT_TRUE(szLog.contains("[SYSTEM]更新矿物地图！"));
    EXPECT_TRUE(Mining.isChecked());
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
}

TEST_F(WindowE2ETest, AKickShowsTheBannerTheGamePageReloadsAndTheFreshSessionClearsIt) {
    TFrmMain& Window = ShowWindow();
    const std::string szUid = LogIn();
    ASSERT_FALSE(szUid.empty());
    std::vector<TNotice> Heard;
    Window.AddNoticeConsumer([&](const RNotice& Notice) { Heard.push_back(Notice.Event); });
    TNoticeBanner& Banner = *Window.Banner();
    QWebEngineView& WB = Find<QWebEngineView>("WB");
    int nLoads = 0;
    QObject::connect(WB.page(), &QWebEnginePage::loadFinished, [&] { ++nLoads; });
    Find<QCheckBox>("CB01").click();
    ASSERT_TRUE(Pump([&] { return ServedCommands().contains(5007); }, kRunTime));
    const std::string szLostSid = pEngine->Session().szSid;

    // As a login elsewhere does.
    CreateWebClient(true)->Post(Server.Url("/sim/kick?uid=" + szUid), "");
    ASSERT_TRUE(Pump([&] { return Banner.HasLine(TBannerTopic::Session); }, kRunTime));
    EXPECT_TRUE(Banner.isVisible());
    EXPECT_TRUE(Banner.LineText(TBannerTopic::Session).contains(kPlayer))
        << Banner.LineText(TBannerTopic::Session).toStdString();
    EXPECT_TRUE(pEngine->IsLostSession(szLostSid));

    // The page reloads, the world hands it a fresh session for the same player, and the window takes it.
    ASSERT_TRUE(Pump([&] { return Window.bInitOK() && !Banner.HasLine(TBannerTopic::Session); }, kPageTime))
        << "session " << (pEngine->Session().szSid == szLostSid ? "still the lost one" : "fresh") << ", notices "
        << Heard.size();
    EXPECT_GE(nLoads, 1);
    EXPECT_EQ(WB.url().path(), "/game");
    EXPECT_EQ(pEngine->Session().szUid, szUid);
    EXPECT_NE(pEngine->Session().szSid, szLostSid);
    EXPECT_FALSE(pEngine->SessionLost());
    EXPECT_TRUE(Banner.isHidden());
    EXPECT_EQ(Heard, (std::vector<TNotice>{TNotice::SessionLost, TNotice::SessionRestored}));

    // Play goes on with the fresh session.
    QLabel& LblMsg = Find<QLabel>("LblMsg");
    const QString szStarted = QStringLiteral("辅助启动成功，开始工作！ 当前角色名：") + kPlayer;
    EXPECT_TRUE(Pump([&] { return LblMsg.text() == szStarted; }, kRunTime)) << LblMsg.text().toStdString();
    const std::size_t nBefore = pWorld->Requests().size();
    ASSERT_TRUE(Pump(
        [&] {
            const std::vector<sim::RSimRequest> Requests = pWorld->Requests();
            return std::any_of(Requests.begin() + static_cast<std::ptrdiff_t>(nBefore), Requests.end(),
                               [](const sim::RSimRequest& r) { return r.nCmd == 5007 && r.nRet == 0; });
        },
        kRunTime));
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
}

TEST_F(WindowE2ETest, ALoaderThatNeverAnswersHoldsNeitherTheWindowNorItsReportToOneBoxASecond) {
    // A game page whose loader keeps the program's request waiting; the page itself never asks for it.
    test::RecordingServer Game;
    std::atomic<bool> bLoaderAnswers{false};
    Game.SetHandler([&](const test::RRecordedRequest& Request) {
        test::RReply Reply;
        if (Request.szPath == "/game") {
            Reply.szContentType = "text/html; charset=utf-8";
            Reply.szBody =
                "<html><body><script>var loader = \"/Scripts/LoadGame.ashx?v=1\";\nvar sid='s1d-9';\n"
                "function LoadGame() {}\nLoadGame(0,777);</script></body></html>";
        } else if (Request.szPath == "/Scripts/LoadGame.ashx") {
            Reply.szContentType = "text/javascript";
            Reply.szBody = "embedSWF(\"" + Game.Url("/Main.swf") + "\");\nGame.serviceUrl = \"" + Game.Url("/") + "\";";
            Reply.bStall = !bLoaderAnswers;
        } else {
            Reply.szBody = Request.Cmd() == 1001 ? R"({"ret":0,"data":{"username":"Hero"}})" : R"({"ret":99})";
        }
        Reply.Headers.emplace("Connection", "close");
        return Reply;
    });
    const std::chrono::milliseconds ReadTimeout = DefaultReadTimeout();
    SetDefaultReadTimeout(1s);
    const auto LoaderRequests = [&] {
        const auto Requests = Game.Requests();
        return std::count_if(Requests.begin(), Requests.end(),
                             [](const auto& r) { return r.szPath == "/Scripts/LoadGame.ashx"; });
    };

    // The user-interface thread's longest stall, once the loader has been asked.
    QElapsedTimer SinceBeat;
    qint64 nLongestMs = 0;
    QTimer Heartbeat;
    Heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Heartbeat, &QTimer::timeout, [&] {
        const qint64 nGap = SinceBeat.restart();
        if (LoaderRequests() > 0) {
            nLongestMs = std::max(nLongestMs, nGap);
        }
    });
    SinceBeat.start();
    Heartbeat.start(10);

    TFrmMain& Window = ShowWindow({}, Game.Url("/game"));
    // Each request waits out the read time-out before the next goes out: four requests, three failures.
    const bool bAsked = Pump([&] { return LoaderRequests() >= 4; }, kPageTime);
    Heartbeat.stop();
    SetDefaultReadTimeout(ReadTimeout);
    ASSERT_TRUE(bAsked) << LoaderRequests() << " loader requests";
    std::cout << "longest stall of the user-interface thread: " << nLongestMs << " ms" << std::endl;
    EXPECT_LT(nLongestMs, 100);

    EXPECT_EQ(Window.findChildren<QMessageBox*>("LoaderError").size(), 1);
    TNoticeBanner& Banner = *Window.Banner();
    EXPECT_TRUE(Banner.HasLine(TBannerTopic::Loader));
    const QString szLog = Window.FrmLog()->mmoLog->toPlainText();
    EXPECT_EQ(szLog.count("[SYSTEM]无法获取游戏加载信息："), 1) << szLog.toStdString();
    EXPECT_FALSE(Window.bInitOK());

    // Once the loader answers, the game page is captured and the banner line goes.
    bLoaderAnswers = true;
    Game.ReleaseStalled();
    ASSERT_TRUE(Pump([&] { return Window.bInitOK() && !Banner.HasLine(TBannerTopic::Loader); }, kPageTime));
    EXPECT_EQ(pEngine->Session().szSid, "s1d-9");
    EXPECT_EQ(Window.findChildren<QMessageBox*>("LoaderError").size(), 1);
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
    pWindow.reset();
    EXPECT_TRUE(Pump([&] { return pRuns->Idle(); }, kRunTime));
}

}  // namespace
}  // namespace mossbell
