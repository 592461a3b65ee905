// The browser page over a real WebEngine: its pages, the game loader and the command service are served on
// loopback; cross-origin frames come from the same server under the name "localhost".

#include "ui/WebbrowserFrm.h"

#include "WindowTestSupport.h"
#include "capture/CheckTick.h"
#include "capture/ConfiguredValues.h"
#include "capture/HexText.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "net/WebClient.h"
#include "settings/untIniOptions.h"
#include "support/RecordingServer.h"
#include "support/RecordingWindowSide.h"
#include "support/TempDir.h"
#include "threading/RunTracker.h"
#include "ui/LogFrm.h"
#include "ui/MainFrm.h"
#include "ui/NoticeBanner.h"
#include "ui/QtUiThread.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

RReply Html(std::string szBody) {
    RReply reply = Reply(200, std::move(szBody));
    reply.szContentType = "text/html; charset=utf-8";
    return reply;
}

class WebbrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pUi = std::make_shared<QtUiThread>();
        pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
        pEngine->SetLogComp(&LogBox);
        pWindow = std::make_shared<RecordingWindowSide>();
        pEngine->SetWindowSide(pWindow);
        pRuns = pEngine->Runs();
        Server.SetHandler([this](const RRecordedRequest& req) {
            RReply reply = Serve(req);
            // The browser would keep its connections open, and the server waits for them when it stops.
            reply.Headers.emplace("Connection", "close");
            return reply;
        });
        UseStartAddress(Server.Url("/start"));
    }

    void TearDown() override {
        pFrm.reset();
        // Runs still in flight reach the window through hand-offs that this loop carries out.
        EXPECT_TRUE(Pump([&] { return pRuns->Idle(); }, 30s));
        pEngine.reset();
        pUi->shutdown();
        TServiceGlobals::SetServiceUrl({});
        TServiceGlobals::SetReferer({});
    }

    // What the server answers. Every game page carries a session id of its own: "s1d-1", "s1d-2", ...
    RReply Serve(const RRecordedRequest& req) {
        const std::string& szPath = req.szPath;
        const std::string szOrigin = Server.Url("");
        const std::string szFrameOrigin = "http://localhost:" + std::to_string(Server.Port());
        if (szPath == "/service/main.ashx") {
            if (bRefuseSession) {
                return Reply(200, R"({"ret":-2})");
            }
            return Reply(200, req.Cmd() == 1001 ? R"({"ret":0,"data":{"username":"Hero"}})" : R"({"ret":99})");
        }
        if (szPath == "/Scripts/LoadGame.ashx") {
            // Read by the capture for its markers, and run by the game page as its loader.
            RReply reply =
                Reply(nLoaderStatus, fmt::format("var swfobject = {{ embedSWF: function () {{}} }};\n"
                                                 "var GameConfig = {{}};\n"
                                                 "GameConfig.serviceUrl = \"{0}/\";\n"
                                                 "function LoadGame(mode, uid) {{\n"
                                                 "    swfobject.embedSWF(\"{0}/Files/Game.swf\", \"gameBox\");\n"
                                                 "}}\n",
                                                 szOrigin));
            reply.szContentType = "application/javascript";
            return reply;
        }
        if (szPath == "/game" || szPath == "/slow-game") {
            RReply reply =
                Html(fmt::format("<!DOCTYPE html><html><head><title>game</title></head><body><div id=\"gameBox\"></div>"
                                 "<script src=\"/Scripts/LoadGame.ashx?ver=103&amp;channel=portal@mossbell\"></script>"
                                 "<script>var sid='s1d-{}';\nLoadGame(0,777);</script></body></html>",
                                 ++nGamePages));
            reply.bStall = szPath == "/slow-game" && bStallSlowGame;
            return reply;
        }
        if (szPath == "/framed") {
            // A frame of the portal's own origin without a document of its own, then the game two
            // cross-origin frames deep.
            return Html(
                fmt::format("<html><body><p>portal</p><iframe id=\"ad\"></iframe>"
                            "<iframe id=\"lobby\" src=\"{}/lobby\"></iframe></body></html>",
                            szFrameOrigin));
        }
        if (szPath == "/lobby") {
            return Html("<html><body>lobby<iframe id=\"gameFrame\" src=\"" + szGameUrl + "\"></iframe></body></html>");
        }
        if (szPath == "/forum") {
            return Html("<html><body><div class=\"notice\">" + std::string(ForumPageMarker) +
                        "</div><div data-src=\"http://" + std::string(ForumFlashHost) +
                        "/Files/swffiles/GameFrame.swf?url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(Server.Port()) +
                        "%2Fgame\"></div></body></html>");
        }
        if (szPath == "/home") {
            return Html(
                "<html><body><a id=\"away\" href=\"/target-away\">away</a>"
                "<a id=\"blank\" target=\"_blank\" href=\"/target-blank\">new window</a>"
                "<iframe src=\"/target-frame\"></iframe></body></html>");
        }
        if (szPath == "/popups") {
            return Html(
                "<html><body><a id=\"link\" target=\"_blank\" href=\"/target-link\">new window</a>"
                "</body></html>");
        }
        if (szPath == "/unload") {
            return Html(
                "<html><body><script>window.onbeforeunload = function(){ return 'top'; };</script>"
                "<iframe src=\"/unload-frame\"></iframe></body></html>");
        }
        if (szPath == "/unload-frame") {
            return Html(
                "<html><body><script>window.onbeforeunload = function(){ return 'frame'; };</script>"
                "</body></html>");
        }
        if (szPath == "/spy") {
            // Pretends to be the snapshot script towards its cross-origin frame, without the key.
            return Html("<html><body><iframe id=\"victim\" src=\"" + szFrameOrigin +
                        "/game\"></iframe><script>\n"
                        "window.spy = [];\n"
                        "document.getElementById('victim').addEventListener('load', function () {\n"
                        "  const channel = new MessageChannel();\n"
                        "  channel.port1.onmessage = function (e) {\n"
                        "    if (e.data && e.data.challenge) {\n"
                        "      window.spy.push('challenge');\n"
                        "      channel.port1.postMessage({proof: '00', budget: 1000});\n"
                        "    } else { window.spy.push('answer:' + JSON.stringify(e.data)); }\n"
                        "  };\n"
                        "  frames[0].postMessage({'mossbell-snapshot-hello': true}, '*', [channel.port2]);\n"
                        "});\n</script></body></html>");
        }
        if (szPath == "/start" || szPath.starts_with("/target") || szPath == "/typed" || szPath == "/portal") {
            return Html("<html><body>" + szPath + "</body></html>");
        }
        RReply reply = Html("");
        reply.nStatus = 404;
        return reply;
    }

    void UseStartAddress(const std::string& szUrl) { szStartHex = EncodeHexText(szUrl, szStartKey, 0x5A); }

    // The page, shown as the main window shows it.
    TFrmWebbrowser& ShowPage() {
        RWebbrowserConfig Config;
        Config.StartAddress = {szStartHex, szStartKey};
        Config.Portals = {{"门户", szPortalUrl}, {"框架游戏页", szFramedUrl}};
        pFrm = std::make_unique<TFrmWebbrowser>(
            *pEngine, pWindow, [this](const std::string& szError) { Errors.push_back(szError); }, Config);
        pShown = pFrm.get();
        CountLoads();
        pFrm->resize(1024, 700);
        pFrm->show();
        return *pFrm;
    }

    void CountLoads() {
        QObject::connect(WB().page(), &QWebEnginePage::loadFinished, [this] {
            ++nLoads;
            loadFinishedAt = std::chrono::steady_clock::now();
        });
    }

    // Whether the window that the engine tells has a session.
    virtual bool InitOK() const { return pWindow->bInitOK(); }

    template <typename T>
    T& Control(const char* szName) const {
        T* p = pShown->findChild<T*>(QString::fromLatin1(szName));
        EXPECT_NE(p, nullptr) << szName;
        return *p;
    }
    QWebEngineView& WB() const { return Control<QWebEngineView>("WB"); }
    QWebEngineView& WB2() const { return Control<QWebEngineView>("WB2"); }
    QLineEdit& edtUrl() const { return Control<QLineEdit>("edtUrl"); }

    // Sends WB somewhere and waits until the top level has finished loading.
    void Open(const std::string& szUrl) {
        const int nBefore = nLoads;
        pShown->Navigate(QString::fromStdString(szUrl));
        ASSERT_TRUE(Pump([&] { return nLoads > nBefore; })) << szUrl;
    }

    std::size_t RequestsFor(const std::string& szPath) const {
        const auto requests = Server.Requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.szPath == szPath; });
    }

    // The loader requests of the capture, told from the game page's own by the program's client profile.
    std::vector<RRecordedRequest> CaptureLoaderRequests() const {
        std::vector<RRecordedRequest> found;
        for (const RRecordedRequest& r : Server.Requests()) {
            if (r.szPath == "/Scripts/LoadGame.ashx" && r.Header("User-Agent") == kUserAgent) {
                found.push_back(r);
            }
        }
        return found;
    }

    void WaitCaptured(const std::string& szSid) {
        ASSERT_TRUE(Pump([&] { return InitOK() && pEngine->Session().szSid == szSid; }))
            << "session " << pEngine->Session().szSid;
        ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    }

    // Lets the capture timer tick n more times. Three ticks hold a whole capture: one asks for the
    // documents, the next scans them once gathered, with one to spare for a slow gathering.
    void LetTheCheckTimerTick(int n = 3) {
        QSignalSpy Ticks(&Control<QTimer>("TmrCheckCode"), &QTimer::timeout);
        ASSERT_TRUE(Pump([&] { return Ticks.count() >= n; }, 30s)) << Ticks.count() << " ticks";
    }

    RecordingServer Server;
    const std::string szGameUrl = Server.Url("/game");
    const std::string szFramedUrl = Server.Url("/framed");
    TempDir Logs;
    TStringsMemo LogBox;
    std::shared_ptr<QtUiThread> pUi;
    std::unique_ptr<TGameAction> pEngine;
    std::shared_ptr<RecordingWindowSide> pWindow;
    std::shared_ptr<TRunTracker> pRuns;
    std::unique_ptr<TFrmWebbrowser> pFrm;
    // The page under test: pFrm, or the one of a main window.
    TFrmWebbrowser* pShown = nullptr;

    std::string szStartHex;
    std::string szStartKey = "Qm7#v";
    std::string szPortalUrl = "http://127.0.0.1:9/unused";
    std::atomic<int> nGamePages{0};
    std::atomic<int> nLoaderStatus{200};
    std::atomic<bool> bStallSlowGame{false};
    // Every command is refused, as those of a lost session are.
    std::atomic<bool> bRefuseSession{false};
    std::vector<std::string> Errors;
    int nLoads = 0;
    std::chrono::steady_clock::time_point loadFinishedAt;
};

TEST_F(WebbrowserTest, TheControlsAndTheStartAddressOpenedOnceWhenThePageIsFirstShown) {
    ShowPage();
    ASSERT_TRUE(Pump([&] { return nLoads > 0; }));
    EXPECT_EQ(WB().url().toString().toStdString(), Server.Url("/start"));
    EXPECT_EQ(edtUrl().text().toStdString(), Server.Url("/start"));
    EXPECT_EQ(edtUrl().placeholderText(), "输入网址");
    EXPECT_EQ(pFrm->windowTitle(), "WebBrowser");
    EXPECT_EQ(Control<QLabel>("MlSkinLabel1").text(), "常用网址：");
    EXPECT_EQ(Control<QComboBox>("cobWebList").currentIndex(), 0);
    EXPECT_EQ(Control<QComboBox>("cobWebList").currentText(), "门户");
    EXPECT_TRUE(Control<QToolButton>("btn6").isVisible());
    const QTimer& Timer = Control<QTimer>("TmrCheckCode");
    EXPECT_TRUE(Timer.isActive());
    EXPECT_EQ(Timer.interval(), 1000);
    EXPECT_FALSE(WB2().isVisible());
    EXPECT_TRUE(WB().isVisible());
    // No game page: the ticks say what the player should do.
    EXPECT_TRUE(Pump([&] {
        const auto status = pWindow->StatusTexts();
        return !status.empty() && status.back() == kFirstLoginText;
    }));

    // Hiding and showing again is no first showing: the browser, sent on meanwhile, stays where it is.
    // The page takes a load's address at once, before anything is fetched.
    Open(Server.Url("/portal"));
    pFrm->hide();
    pFrm->show();
    EXPECT_EQ(WB().page()->requestedUrl().toString().toStdString(), Server.Url("/portal"));
    EXPECT_EQ(RequestsFor("/start"), 1u);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebbrowserTest, AStartAddressThatCannotBeDecipheredIsReportedAndTheBrowserStaysEmpty) {
    szStartHex = "5";  // too short for a second pair
    ShowPage();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_FALSE(Errors[0].empty());
    // Nothing was asked of the browser: it takes a load's address at once, before anything is fetched.
    EXPECT_TRUE(WB().page()->requestedUrl().isEmpty()) << WB().page()->requestedUrl().toString().toStdString();
    EXPECT_TRUE(WB().url().isEmpty());
}

TEST_F(WebbrowserTest, TheGamePageInACrossOriginFrameIsCapturedAndLaterTicksRest) {
    ShowPage();
    ASSERT_TRUE(Pump([&] { return nLoads > 0; }));

    // The player picks the framed portal from the list.
    emit Control<QComboBox>("cobWebList").activated(1);
    ASSERT_TRUE(Pump([&] { return nLoads > 1 && WB().url().toString().toStdString() == szFramedUrl; }));
    WaitCaptured("s1d-1");
    const auto msCapture =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loadFinishedAt);
    std::cout << "capture took " << msCapture.count() << " ms from the end of the page load" << std::endl;
    RecordProperty("CaptureMs", static_cast<int>(msCapture.count()));

    // The loader came from the game frame's own server, with the program's client.
    const auto loaders = CaptureLoaderRequests();
    ASSERT_EQ(loaders.size(), 1u);
    EXPECT_EQ(loaders[0].Header("Host"), "127.0.0.1:" + std::to_string(Server.Port()));
    EXPECT_EQ(pEngine->Session().szUid, "777");
    EXPECT_EQ(TServiceGlobals::szServiceUrl(), Server.Url("/service/main.ashx"));
    EXPECT_EQ(TServiceGlobals::szReferer(), Server.Url("/Files/Game.swf"));
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    ASSERT_FALSE(pWindow->StatusTexts().empty());
    EXPECT_EQ(pWindow->StatusTexts().back(), "辅助启动成功，开始工作！ 当前角色名：Hero");

    // Captured: the ticks rest until a navigation clears the session.
    LetTheCheckTimerTick();
    EXPECT_EQ(CaptureLoaderRequests().size(), 1u);
    EXPECT_TRUE(pWindow->bInitOK());
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebbrowserTest, AFrameOfTheGamePageThatReloadsClearsTheSessionAndTheNextIdleTickCapturesAgain) {
    ShowPage();
    Open(szFramedUrl);
    WaitCaptured("s1d-1");
    const std::size_t nInitOK = pWindow->InitOKCalls().size();

    // Sent on by its cross-origin parent, only the game frame navigates; its new page is slow to come.
    const int nLoadsBefore = nLoads;
    bStallSlowGame = true;
    RunScript(*WB().page(),
              QString::fromStdString("frames[1].frames[0].location.href = '" + Server.Url("/slow-game") + "'"));
    ASSERT_TRUE(Pump([&] { return pWindow->InitOKCalls().size() > nInitOK; }));
    EXPECT_FALSE(pWindow->InitOKCalls()[nInitOK]);

    // Meanwhile the departing game page still shows: it must not be captured again.
    ASSERT_TRUE(Pump([&] { return RequestsFor("/slow-game") == 1; }));
    LetTheCheckTimerTick();
    EXPECT_FALSE(pWindow->bInitOK());

    Server.ReleaseStalled();
    WaitCaptured("s1d-2");
    EXPECT_EQ(nLoads, nLoadsBefore);
    EXPECT_EQ(CaptureLoaderRequests().size(), 2u);
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001, 1001}));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebbrowserTest, PopUpsLoadInTheVisibleBrowserWithoutASecondWindowAndClearTheSession) {
    ShowPage();
    const struct {
        const char* szWhat;
        QString szScript;
        std::string szTarget;
    } cases[] = {
        {"link with a new target", "document.getElementById('link').click()", "/target-link"},
        {"window opened by script", "window.open('/target-script', 'w', 'width=200,height=200')", "/target-script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Open(Server.Url("/popups"));
        pEngine->SetUserInfo("1", "2");
        const QWidgetList windowsBefore = QApplication::topLevelWidgets();

        RunScript(*WB().page(), c.szScript);
        ASSERT_TRUE(Pump([&] { return WB().url().toString().toStdString() == Server.Url(c.szTarget); }));

        EXPECT_FALSE(pWindow->bInitOK());
        EXPECT_EQ(pEngine->Session().szUid, "");
        EXPECT_EQ(QApplication::topLevelWidgets(), windowsBefore);
        EXPECT_FALSE(WB2().isVisible());
        // WB2 never loaded it: its navigation was refused before WB's began, and it has none under way.
        EXPECT_FALSE(WB2().page()->isLoading());
        EXPECT_EQ(WB2().page()->history()->count(), 0);
        EXPECT_EQ(RequestsFor(c.szTarget), 1u);
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebbrowserTest, TheLeaveQuestionIsSwitchedOffForEveryTopLevelCompletionAndNotForFrames) {
    ShowPage();
    const QString szHandlers = "String(window.onbeforeunload) + '|' + String(frames[0].onbeforeunload)";
    const QString szOurs = "function(){return ;}";
    const QString szFrames = "function(){ return 'frame'; }";

    Open(Server.Url("/unload"));
    EXPECT_EQ(RunScript(*WB().page(), szHandlers).toString(), szOurs + "|" + szFrames);
    EXPECT_EQ(edtUrl().text().toStdString(), Server.Url("/unload"));

    // The refresh button loads the page again, and its own question is switched off again.
    const int nLoadsBefore = nLoads;
    emit Control<QToolButton>("btn6").clicked();
    ASSERT_TRUE(Pump([&] { return nLoads > nLoadsBefore; }));
    EXPECT_EQ(RequestsFor("/unload"), 2u);
    EXPECT_EQ(RunScript(*WB().page(), szHandlers).toString(), szOurs + "|" + szFrames);

    // Only the frame navigates: its completion runs nothing in the top level, and the address box goes
    // back to the top-level address.
    RunScript(*WB().page(), "window.onbeforeunload = function(){ return 'mine'; }");
    edtUrl().setText("being typed");
    RunScript(*WB().page(), "frames[0].location.href = '/unload-frame'");
    ASSERT_TRUE(Pump([&] { return edtUrl().text().toStdString() == Server.Url("/unload"); }));
    EXPECT_EQ(RequestsFor("/unload-frame"), 3u);
    ASSERT_TRUE(
        Pump([&] { return RunScript(*WB().page(), "frames[0].document.readyState").toString() == "complete"; }));
    EXPECT_EQ(RunScript(*WB().page(), szHandlers).toString(), "function(){ return 'mine'; }|" + szFrames);
    EXPECT_EQ(nLoads, nLoadsBefore + 1);
}

TEST_F(WebbrowserTest, EveryTopLevelLoadSetsTheAddressBoxThoughTheAddressStaysTheSame) {
    ShowPage();
    const std::string szUrl = Server.Url("/portal");
    Open(szUrl);
    const struct {
        const char* szWhat;
        std::function<void()> Go;
    } cases[] = {
        {"refresh button", [&] { emit Control<QToolButton>("btn6").clicked(); }},
        {"the same address again", [&] { pFrm->Navigate(QString::fromStdString(szUrl)); }},
    };
    std::size_t nRequests = RequestsFor("/portal");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        edtUrl().setText("being typed");
        const int nLoadsBefore = nLoads;
        c.Go();
        ASSERT_TRUE(Pump([&] { return nLoads > nLoadsBefore; }));
        EXPECT_EQ(RequestsFor("/portal"), ++nRequests);
        EXPECT_EQ(edtUrl().text().toStdString(), szUrl);
    }
}

TEST_F(WebbrowserTest, ATopLevelNavigationElsewhereWhileASessionIsSetLeavesTheGamePageAndReloadsDoNot) {
    szPortalUrl = Server.Url("/portal");
    ShowPage();
    QSignalSpy Left(pFrm.get(), &TFrmWebbrowser::LeftGamePage);
    const std::string szHome = Server.Url("/home");
    const struct {
        const char* szWhat;
        std::function<void()> Go;
        std::string szTarget;  // empty: the game page is not left
    } cases[] = {
        {"typed address",
         [&] {
             edtUrl().setText(QString::fromStdString(Server.Url("/typed")));
             QTest::keyClick(&edtUrl(), Qt::Key_Return);
         },
         Server.Url("/typed")},
        {"portal list", [&] { emit Control<QComboBox>("cobWebList").activated(0); }, Server.Url("/portal")},
        {"link of the page", [&] { RunScript(*WB().page(), "document.getElementById('away').click()"); },
         Server.Url("/target-away")},
        {"pop-up", [&] { RunScript(*WB().page(), "document.getElementById('blank').click()"); },
         Server.Url("/target-blank")},
        {"refresh button", [&] { emit Control<QToolButton>("btn6").clicked(); }, ""},
        {"reload of the window's session recovery", [&] { pFrm->Reload(); }, ""},
        {"the same address again", [&] { pFrm->Navigate(QString::fromStdString(szHome)); }, ""},
        {"a frame of the page", [&] { RunScript(*WB().page(), "frames[0].location.href = '/target-frame2'"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Open(szHome);
        const QUrl Shown = WB().url();
        pEngine->SetUserInfo("1", "2");
        const int nLeftBefore = static_cast<int>(Left.count());
        c.Go();
        // Cleared in the same step as the page is left.
        ASSERT_TRUE(Pump([&] { return !pWindow->bInitOK(); }));
        if (c.szTarget.empty()) {
            EXPECT_EQ(Left.count(), nLeftBefore);
            continue;
        }
        ASSERT_EQ(Left.count(), nLeftBefore + 1);
        EXPECT_EQ(Left.back()[0].toUrl(), Shown);
        EXPECT_EQ(Left.back()[1].toUrl().toString().toStdString(), c.szTarget);
    }

    // Without a session there is no game page to leave.
    Open(szHome);
    const int nLeftBefore = static_cast<int>(Left.count());
    Open(Server.Url("/typed"));
    EXPECT_EQ(Left.count(), nLeftBefore);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebbrowserTest, TheForumPageSendsTheBrowserToTheGameWhichIsThenCaptured) {
    ShowPage();
    Open(Server.Url("/forum"));
    ASSERT_TRUE(Pump([&] { return WB().url().toString().toStdString() == szGameUrl; }));
    WaitCaptured("s1d-1");
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WebbrowserTest, ATypedAddressOpensAsThePlayerMeansItAndPlainWordsStayInTheBox) {
    ShowPage();
    ASSERT_TRUE(Pump([&] { return nLoads > 0; }));
    const std::string szHostAndPath = "127.0.0.1:" + std::to_string(Server.Port()) + "/typed";
    const struct {
        std::string szTyped;
        std::string szOpened;  // empty: the browser stays where it is
    } cases[] = {
        {szHostAndPath, "http://" + szHostAndPath},
        {"http://" + szHostAndPath + "?again", "http://" + szHostAndPath + "?again"},
        {"  " + Server.Url("/start") + " ", Server.Url("/start")},
        {"登录 游戏", ""},
        {"mossbell", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szTyped);
        const int nLoadsBefore = nLoads;
        const QUrl Before = WB().page()->requestedUrl();
        pEngine->SetUserInfo("1", "2");
        edtUrl().setText(QString::fromStdString(c.szTyped));
        QTest::keyClick(&edtUrl(), Qt::Key_Return);
        if (c.szOpened.empty()) {
            // The browser takes a load's address at once: nothing was asked of it, nor was the session cleared.
            Settle();
            EXPECT_EQ(WB().page()->requestedUrl(), Before);
            EXPECT_TRUE(pWindow->bInitOK());
            EXPECT_EQ(edtUrl().text().toStdString(), c.szTyped);
            EXPECT_EQ(nLoads, nLoadsBefore);
            continue;
        }
        ASSERT_TRUE(Pump([&] { return nLoads > nLoadsBefore; }));
        EXPECT_EQ(WB().url().toString().toStdString(), c.szOpened);
        EXPECT_EQ(edtUrl().text().toStdString(), c.szOpened);
        EXPECT_FALSE(pWindow->bInitOK());
    }
    EXPECT_EQ(RequestsFor("/typed"), 2u);
}

// The browser page in the main window, as the program makes it.
class MainWindowBrowserTest : public WebbrowserTest {
  protected:
    void TearDown() override {
        pMain.reset();
        WebbrowserTest::TearDown();
    }

    bool InitOK() const override { return pMain->bInitOK(); }

    TFrmMain& StartWindow() {
        RWebbrowserConfig Config;
        Config.StartAddress = {szStartHex, szStartKey};
        Config.Portals.clear();
        RMainWindowConfig WindowConfig;
        WindowConfig.SettingsFile = Work.path() / "setting.ini";
        WindowConfig.SlotInterval = std::chrono::hours(1);
        WindowConfig.InventoryInterval = std::chrono::hours(1);
        WindowConfig.AdvertAddress = {szAdvertHex, szStartKey};
        // One reload at once, and no giving up within the test.
        WindowConfig.SessionRecovery = {{std::chrono::milliseconds(0)}, std::chrono::hours(1)};
        pMain = std::make_unique<TFrmMain>(
            *pEngine, Options,
            MainBrowserPage(
                *pEngine, [this](QWidget*, const std::string& szError) { Errors.push_back(szError); }, Config),
            WindowConfig);
        pShown = static_cast<TFrmWebbrowser*>(pMain->FrmWebbrowser());
        CountLoads();
        pMain->show();
        return *pMain;
    }

    QString LogText() const { return pMain->FrmLog()->mmoLog->toPlainText(); }

    TempDir Work;
    TIniOptions Options;
    const std::string szAdvertHex = EncodeHexText(Server.Url("/target-advert"), szStartKey, 0x5A);
    std::unique_ptr<TFrmMain> pMain;
};

TEST_F(MainWindowBrowserTest, LeavingTheGamePageIsToldWithAWayBackAndTheProgramsOwnReloadsAreNot) {
    TFrmMain& Window = StartWindow();
    TNoticeBanner& Banner = *Window.Banner();
    const QString szLeft = "已离开游戏页面，自动操作已暂停";
    Open(szGameUrl);
    WaitCaptured("s1d-1");
    const QUrl GamePage = WB().url();

    // The session recovery reloads the game page: that is no leaving.
    bRefuseSession = true;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(Window.findChild<QPushButton*>("BTN01"), Qt::LeftButton);
        ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    }
    // The probe that follows is refused too.
    ASSERT_TRUE(Pump([&] { return pEngine->SessionLost(); }));
    bRefuseSession = false;
    WaitCaptured("s1d-2");
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::GamePage)) << Banner.LineText(TBannerTopic::GamePage).toStdString();
    EXPECT_FALSE(LogText().contains(szLeft));

    // The advert button goes on to the advert, and the banner and the log say what became of play.
    int nLoadsBefore = nLoads;
    QTest::mouseClick(Window.findChild<QPushButton*>("MlSkinButton1"), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return nLoads > nLoadsBefore; }));
    EXPECT_EQ(WB().url().toString().toStdString(), Server.Url("/target-advert"));
    EXPECT_FALSE(Window.bInitOK());
    ASSERT_TRUE(Banner.HasLine(TBannerTopic::GamePage));
    EXPECT_TRUE(Banner.LineText(TBannerTopic::GamePage).endsWith("  " + szLeft))
        << Banner.LineText(TBannerTopic::GamePage).toStdString();
    EXPECT_TRUE(LogText().contains("[SYSTEM]" + szLeft + "（前往 " +
                                   QString::fromStdString(Server.Url("/target-advert")) + "）"))
        << LogText().toStdString();

    // Its button goes back to the game page, which is captured again; the line goes.
    auto* pBack = Banner.findChild<QToolButton*>("BtnBannerAction");
    ASSERT_NE(pBack, nullptr);
    EXPECT_EQ(pBack->text(), "返回游戏页面");
    pBack->click();
    WaitCaptured("s1d-3");
    EXPECT_EQ(WB().url(), GamePage);
    EXPECT_FALSE(Banner.HasLine(TBannerTopic::GamePage));
    EXPECT_EQ(LogText().count(szLeft), 1);

    // An address the player types leaves it too.
    edtUrl().setText(QString::fromStdString(Server.Url("/typed")));
    QTest::keyClick(&edtUrl(), Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return Banner.HasLine(TBannerTopic::GamePage); }));
    EXPECT_EQ(LogText().count(szLeft), 2);
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
}

TEST(TypedAddressTest, AnAddressWithoutASchemeGoesOverHttpAndTextThatIsNoAddressNowhere) {
    const struct {
        const char* szTyped;
        const char* szUrl;  // null: no address
    } cases[] = {
        {"127.0.0.1:8090/game", "http://127.0.0.1:8090/game"},
        {"localhost:8090/game", "http://localhost:8090/game"},
        {"game.example.com/a?b=1", "http://game.example.com/a?b=1"},
        {"[::1]:8090/game", "http://[::1]:8090/game"},
        {"portal:8090", "http://portal:8090"},
        {"http://127.0.0.1:8090/game", "http://127.0.0.1:8090/game"},
        {"HTTPS://Example.com/", "https://example.com/"},
        {"about:blank", "about:blank"},
        {"/tmp/page.html", "file:///tmp/page.html"},
        {"mossbell", nullptr},
        {"苔铃矿工", nullptr},
        {"挖矿 攻略", nullptr},
        {"open the game", nullptr},
        {"1234", nullptr},
        {"1.5", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szTyped);
        const std::optional<QUrl> Url = TypedAddress(QString::fromUtf8(c.szTyped));
        ASSERT_EQ(Url.has_value(), c.szUrl != nullptr) << (Url ? Url->toString().toStdString() : "");
        if (Url) {
            EXPECT_EQ(Url->toString().toStdString(), c.szUrl);
        }
    }
}

TEST_F(WebbrowserTest, AFailingLoaderIsToldOncePerStreakWhileIdleTicksTryAgain) {
    nLoaderStatus = 500;
    ShowPage();
    QSignalSpy Failed(pFrm.get(), &TFrmWebbrowser::LoaderFailed);
    QSignalSpy Answered(pFrm.get(), &TFrmWebbrowser::LoaderAnswered);
    Open(szGameUrl);
    ASSERT_TRUE(Pump([&] { return CaptureLoaderRequests().size() >= 3; }, 30s));
    ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    ASSERT_EQ(Failed.count(), 1);
    EXPECT_NE(Failed[0][0].toString().indexOf("500"), -1) << Failed[0][0].toString().toStdString();
    EXPECT_EQ(Failed[0][1].toInt(), 1);
    EXPECT_EQ(Answered.count(), 0);
    EXPECT_FALSE(pWindow->bInitOK());
    EXPECT_EQ(pEngine->Session().szSid, "");

    nLoaderStatus = 200;
    WaitCaptured("s1d-1");
    EXPECT_EQ(Failed.count(), 1);
    EXPECT_EQ(Answered.count(), 1);
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
}

TEST_F(WebbrowserTest, APageCannotUseTheSnapshotScriptToReadItsCrossOriginFrame) {
    ShowPage();
    Open(Server.Url("/spy"));
    // The program's own script reads the frame...
    WaitCaptured("s1d-1");
    // ...but the page that asked without the key was only ever challenged.
    EXPECT_EQ(RunScript(*WB().page(), "window.spy.join(',')").toString(), "challenge");
}

}  // namespace
}  // namespace mossbell::test
