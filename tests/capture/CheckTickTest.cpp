// The capture timer's tick: a browser seen through a fake view, the loader and the command service on
// loopback, the real engine. The window's tick asks the loader on a run and applies its answer later.

#include "capture/CheckTick.h"
#include "capture/ConfiguredValues.h"
#include "capture/PageScan.h"
#include "net/WebClient.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace mossbell::test {
namespace {

// Stands in for the browser: a test sets the fields, and the tick reads them through the view.
// Nothing is loaded; a forward shows up only as an entry in Navigations.
class TFakeBrowser final : public TBrowserView {
  public:
    bool Busy() const override { return bBusy; }
    std::shared_ptr<const TDocumentView> CurrentDocument() const override {
        // Checked before pDocument is returned, so a test can hold a complete game page and still
        // have the read fail.
        if (bDocumentFails) {
            throw std::runtime_error("no document object");
        }
        return pDocument;
    }
    void Navigate(const std::string& szUrl) override { Navigations.push_back(szUrl); }

    bool bBusy = false;
    bool bDocumentFails = false;
    // Null plays a browser that has no document yet.
    std::shared_ptr<const TDocumentView> pDocument;
    std::vector<std::string> Navigations;
};

class CheckTickTest : public EngineFixture {
  protected:
    // The base set-up comes first because pEngine and Server are used right after it. The session
    // is emptied because a tick rests while one is set.
    void SetUp() override {
        EngineFixture::SetUp();
        pEngine->UnSetUserInfo();  // the browser has just navigated
        ServeLoader(200);
    }

    // Replaces the whole handler, so a test can call it again midway to turn a failing loader into
    // a working one. The status touches only the loader: a 500 still carries a complete body,
    // which leaves the status as the sole reason for failure. The tail lands inside the embedSWF
    // quotes and so becomes part of the referer. A stalled reply is held until ReleaseStalled.
    void ServeLoader(int nStatus, const std::string& szRefererTail = "", bool bStall = false) {
        // Captured by value below, since the handler runs after this function has returned.
        const std::string szBase = Server.Url("/");
        Server.SetHandler([szBase, nStatus, szRefererTail, bStall](const RRecordedRequest& req) {
            if (req.szPath == "/login") {
                RReply reply = Reply(200, "ok");
                reply.Headers.emplace("Set-Cookie", "portal=p0rt4l; Path=/");
                return reply;
            }
            if (req.szPath == "/Scripts/LoadGame.ashx") {
                // Shaped for ParseLoaderReply: the referer is cut from the embedSWF quotes, and
                // "service/main.ashx" is appended to serviceUrl, so a base ending in "/" gives
                // "/service/main.ashx".
                RReply reply = Reply(nStatus, "swfobject.embedSWF(\"" + szBase + "Main.swf" + szRefererTail +
                                                  "\", \"game\");\n"
                                                  "cfg.serviceUrl = \"" +
                                                  szBase + "\";");
                reply.bStall = bStall;
                return reply;
            }
            return Reply(200, req.Cmd() == 1001 ? R"({"ret":0,"data":{"username":"Hero"}})" : R"({"ret":99})");
        });
    }

    // The address is the test server's, because the loader path in the markup is joined to the
    // page's own host and port. The declaration stands before the call, as ParseSessionIds
    // searches for LoadGame after it; the cuts give "s1d-777" and "777".
    std::shared_ptr<const TDocumentView> GameDocument() const {
        return std::make_shared<TTextDocument>(Server.Url("/game"),
                                               "<html><script src=\"/Scripts/LoadGame.ashx?g=1&amp;u=777\"></script>"
                                               "<script>var sid='s1d-777'; LoadGame(0,777);</script></html>");
    }

    // The direct form of the tick: when it returns, the loader has answered and the session is
    // stored, and a loader failure comes out as an exception. The name command still runs
    // afterwards, hence the WaitIdle calls in the tests.
    TCheckOutcome Tick() { return CheckCodeTick(Browser, *pWindow, *pEngine); }

    // Counts by path because the server's record also holds the commands. The count covers the
    // whole record, so a test that loops compares against an earlier value.
    std::size_t LoaderRequests() const {
        std::size_t n = 0;
        for (const RRecordedRequest& req : Server.Requests()) {
            n += req.szPath == "/Scripts/LoadGame.ashx" ? 1 : 0;
        }
        return n;
    }

    TFakeBrowser Browser;
};

TEST_F(CheckTickTest, TheGamePageGivesTheSessionAndTheNameIsAskedFor) {
    // Takes index 0 in the server's record, which is why the loader request is read at index 1.
    CreateWebClient(true)->Get(Server.Url("/login"));  // a cookie in the shared store
    Browser.pDocument = GameDocument();

    EXPECT_EQ(Tick(), TCheckOutcome::Captured);

    // The loader comes from the page's own server, port included, with the profile and the shared cookies.
    const RRecordedRequest loader = Server.Requests().at(1);
    EXPECT_EQ(loader.szMethod, "GET");
    EXPECT_EQ(loader.szPath, "/Scripts/LoadGame.ashx");
    EXPECT_EQ(loader.Header("User-Agent"), kUserAgent);
    EXPECT_NE(loader.Header("Cookie").find("portal=p0rt4l"), std::string::npos);

    EXPECT_EQ(TServiceGlobals::szReferer(), Server.Url("/Main.swf"));
    EXPECT_EQ(TServiceGlobals::szServiceUrl(), Server.Url("/service/main.ashx"));
    EXPECT_EQ(pEngine->Session().szUid, "777");
    EXPECT_EQ(pEngine->Session().szSid, "s1d-777");
    EXPECT_TRUE(pWindow->bInitOK());

    WaitIdle();
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    EXPECT_EQ(Server.Requests().back().szBody, "userid=777&sid=s1d-777&t=1001");
    EXPECT_EQ(Server.Requests().back().Header("Referer"), Server.Url("/Main.swf"));
    EXPECT_EQ(pWindow->StatusTexts().back(), "辅助启动成功，开始工作！ 当前角色名：Hero");

    // Captured: later ticks rest until a navigation clears the session.
    const std::size_t nRequests = Server.Requests().size();
    EXPECT_EQ(Tick(), TCheckOutcome::Rested);
    EXPECT_EQ(Server.Requests().size(), nRequests);
    // Clearing the session is enough for the same page, with the same ids, to be captured again. A
    // session that was lost is treated differently: its ids are not taken back.
    pEngine->UnSetUserInfo();
    EXPECT_EQ(Tick(), TCheckOutcome::Captured);
    WaitIdle();
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001, 1001}));
}

TEST_F(CheckTickTest, ALoaderThatFailsStoresNothingAndTheNextTickTriesAgain) {
    ServeLoader(500);
    Browser.pDocument = GameDocument();
    // The whole list is kept because set-up may already have added calls; the failed tick must add
    // none, neither true nor false.
    const std::vector<bool> initOK = pWindow->InitOKCalls();

    EXPECT_THROW(Tick(), THttpError);

    // The referer is the telling value here: the service address already equals what a successful
    // capture would store.
    EXPECT_EQ(TServiceGlobals::szReferer(), "http://game.test/Main.swf");  // as before
    EXPECT_EQ(TServiceGlobals::szServiceUrl(), Server.Url("/service/main.ashx"));
    EXPECT_EQ(pEngine->Session().szUid, "");
    EXPECT_EQ(pWindow->InitOKCalls(), initOK);
    WaitIdle();
    EXPECT_TRUE(Server.Commands().empty());

    ServeLoader(200);
    // The document is unchanged, so this also shows that a failure leaves nothing behind that
    // would make the next tick rest.
    EXPECT_EQ(Tick(), TCheckOutcome::Captured);
    WaitIdle();
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
}

TEST_F(CheckTickTest, IdsThatNoGamePageHoldsAreNoCapture) {
    // The body "userid=777&sid=s1d-777&t=1001" parts its fields with "&", so a session id
    // "s1d&t=1" would read as plain text like an extra t field. In the double-quoted row the
    // declaration the rules look for is absent, and as the page has no single quote at all, the
    // session id comes out empty.
    const struct {
        const char* szWhat;
        const char* szScript;
    } Cases[] = {
        // The call before the declaration: the rules would cut the user id out of the session id.
        {"call first", "LoadGame(0,777); var sid='s1d-777'; LoadGame(1,x) ) '"},
        {"user id not digits", "var sid='s1d-777'; LoadGame(0,7a7);"},
        {"empty session id", "var sid=''; LoadGame(0,777);"},
        {"blank in the session id", "var sid='s1d 777'; LoadGame(0,777);"},
        {"ampersand in the session id", "var sid='s1d&t=1'; LoadGame(0,777);"},
        {"quote in the session id", "var sid=\"s1d-777\"; LoadGame(0,777);"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szWhat);
        // The loader path is present in each page, so the ids alone decide the outcome. They are
        // checked before the loader is asked, which is what keeps the server's record empty.
        Browser.pDocument = std::make_shared<TTextDocument>(
            Server.Url("/game"), std::string("<html><script src=\"/Scripts/LoadGame.ashx?g=1\"></script><script>") +
                                     c.szScript + "</script></html>");
        EXPECT_EQ(Tick(), TCheckOutcome::NothingFound);
        EXPECT_EQ(pWindow->StatusTexts().back(), kFirstLoginText);
        EXPECT_EQ(pEngine->Session().szSid, "");
    }
    EXPECT_TRUE(Server.Requests().empty()) << "nothing is sent for a page that is no capture";

    // Base64 characters are fine.
    Browser.pDocument = std::make_shared<TTextDocument>(
        Server.Url("/game"),
        "<script src=\"/Scripts/LoadGame.ashx?g=1\"></script><script>var sid='aB+/9=%3D'; LoadGame(0,777);</script>");
    EXPECT_EQ(Tick(), TCheckOutcome::Captured);
    // The id is stored as it was written: "%3D" is not decoded to "=".
    EXPECT_EQ(pEngine->Session().szSid, "aB+/9=%3D");
    WaitIdle();
}

TEST_F(CheckTickTest, ALoaderAddressWithALineBreakIsRefusedAndNothingStored) {
    // The tail ends up in the referer, which goes out as a header with the commands. A line break
    // there would end that header and begin another.
    ServeLoader(200, "\r\nX-Injected: 1");
    Browser.pDocument = GameDocument();
    // Caught by hand because the message matters: a loader answering 500 throws the same type, and
    // only the word "refused" tells the two apart.
    try {
        Tick();
        ADD_FAILURE() << "the capture went through";
    } catch (const THttpError& e) {
        EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
    EXPECT_EQ(TServiceGlobals::szReferer(), "http://game.test/Main.swf");
    EXPECT_EQ(pEngine->Session().szSid, "");
}

TEST_F(CheckTickTest, TheForumPageSendsTheBrowserToTheGame) {
    Browser.pDocument = std::make_shared<TTextDocument>(
        "http://forum.test/", std::string(ForumPageMarker) +
                                  "<embed src=\"http://flash.mossbell-forum.test/Files/swffiles/w.swf?url=http%3A%2F%2F"
                                  "127.0.0.1%3A8090%2Fgame\">");
    EXPECT_EQ(Tick(), TCheckOutcome::Forwarded);
    // The address is percent-decoded before use: "%3A%2F%2F" becomes "://" and "%3A8090%2F"
    // becomes ":8090/". This tick only navigates; it captures nothing and leaves the status line
    // alone.
    EXPECT_EQ(Browser.Navigations, (std::vector<std::string>{"http://127.0.0.1:8090/game"}));
    EXPECT_TRUE(pWindow->StatusTexts().empty());
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(CheckTickTest, WithoutAGamePageTheTickShowsTheFirstLoginTextOrRests) {
    const auto plain = std::make_shared<TTextDocument>("http://portal.test/", "<html>login</html>");
    // The rows for a busy browser, a set session and a failing document hold a page that could be
    // captured, so the flag under test is what prevents it.
    const struct {
        const char* what;
        bool bBusy;
        bool bSession;
        bool bDocumentFails;
        std::shared_ptr<const TDocumentView> pDocument;
        TCheckOutcome outcome;
    } cases[] = {
        {"busy browser", true, false, false, GameDocument(), TCheckOutcome::Rested},
        {"session set", false, true, false, GameDocument(), TCheckOutcome::Rested},
        {"login page", false, false, false, plain, TCheckOutcome::NothingFound},
        {"no document", false, false, false, nullptr, TCheckOutcome::NothingFound},
        {"document fails", false, false, true, GameDocument(), TCheckOutcome::NothingFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine is shared by the rows, so each sets or clears the session itself; otherwise
        // the one from "session set" would make the later rows rest.
        c.bSession ? pEngine->SetUserInfo("1", "2") : pEngine->UnSetUserInfo();
        Browser.bBusy = c.bBusy;
        Browser.bDocumentFails = c.bDocumentFails;
        Browser.pDocument = c.pDocument;
        // Texts from earlier rows stay in the window's list, so the check is on its growth: none
        // for a rest, exactly one otherwise.
        const std::size_t nStatus = pWindow->StatusTexts().size();

        EXPECT_EQ(Tick(), c.outcome);

        const std::vector<std::string> status = pWindow->StatusTexts();
        if (c.outcome == TCheckOutcome::Rested) {
            EXPECT_EQ(status.size(), nStatus);
        } else {
            ASSERT_EQ(status.size(), nStatus + 1);
            EXPECT_EQ(status.back(), kFirstLoginText);
        }
    }
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(Browser.Navigations.empty());
}

TEST_F(CheckTickTest, WhileTheSessionIsLostThePageWithoutTheGameLeavesTheStatusLineToTheRecovery) {
    // Every command is refused, the session probe too: the third refusal loses the session.
    Server.SetHandler([](const RRecordedRequest&) { return Reply(200, R"({"ret":-2})"); });
    pEngine->SetUserInfo("777", "s1d-777");
    // Waiting inside the loop lets each refusal arrive before the next command goes out.
    for (int i = 0; i < 3; ++i) {
        pEngine->DoOpenBox();
        WaitIdle();
    }
    ASSERT_TRUE(pEngine->SessionLost());
    ASSERT_EQ(pWindow->StatusTexts().back(), "登录已失效，正在重新获取…");
    // From here a capture could succeed, so the missing loader requests below come from the tick's
    // own decision.
    ServeLoader(200);

    Browser.pDocument = std::make_shared<TTextDocument>("http://portal.test/", "<html>login</html>");
    // The outcome is the same as for an ordinary page without the game; only the status text is
    // held back, and it stays so on repeated ticks.
    EXPECT_EQ(Tick(), TCheckOutcome::NothingFound);
    EXPECT_EQ(Tick(), TCheckOutcome::NothingFound);
    EXPECT_EQ(pWindow->StatusTexts().back(), "登录已失效，正在重新获取…");
    Browser.pDocument = GameDocument();  // still the session that was lost
    // The page gives 777 and "s1d-777" again, the pair the server has just refused, so the tick
    // rests without asking the loader.
    EXPECT_EQ(Tick(), TCheckOutcome::Rested);
    EXPECT_EQ(LoaderRequests(), 0u);

    Browser.pDocument = std::make_shared<TTextDocument>(
        Server.Url("/game"),
        "<script src=\"/Scripts/LoadGame.ashx?g=2\"></script><script>var sid='s1d-778'; "
        "LoadGame(0,777);</script>");
    // The user id is still 777; the new session id alone makes the page worth capturing and ends
    // the lost state.
    EXPECT_EQ(Tick(), TCheckOutcome::Captured);
    EXPECT_FALSE(pEngine->SessionLost());
    WaitIdle();
    pEngine->UnSetUserInfo();
    Browser.pDocument = std::make_shared<TTextDocument>("http://portal.test/", "<html>login</html>");
    // With the lost state over, a page without the game shows the first login text again.
    EXPECT_EQ(Tick(), TCheckOutcome::NothingFound);
    EXPECT_EQ(pWindow->StatusTexts().back(), kFirstLoginText);
}

TEST_F(CheckTickTest, TheWindowsTickAsksTheLoaderOnARunAndRestsUntilItsAnswerIsApplied) {
    ServeLoader(200, "", true);
    Browser.pDocument = GameDocument();
    TAsyncCheckTick Async(Browser, *pWindow, *pEngine);

    // The loader holds its answer back, and the tick has returned all the same.
    EXPECT_EQ(Async.Tick(), TCheckOutcome::Fetching);
    // The request leaves on another thread and may not have arrived when the tick returns, so the
    // counts below need this wait.
    ASSERT_TRUE(Server.WaitForRequests(1));
    EXPECT_TRUE(Async.Fetching());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Async.Tick(), TCheckOutcome::Rested);
    }
    EXPECT_EQ(LoaderRequests(), 1u);
    EXPECT_FALSE(pWindow->bInitOK());
    EXPECT_EQ(pEngine->Session().szSid, "");

    Server.ReleaseStalled();
    // The answer is applied on the UI loop, so the loop has to be turned for the capture to
    // happen; the time limit keeps a missing answer from hanging the test.
    ASSERT_TRUE(pUi->runUntil([&] { return pWindow->bInitOK(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(Async.Fetching());
    EXPECT_EQ(pEngine->Session().szUid, "777");
    EXPECT_EQ(pEngine->Session().szSid, "s1d-777");
    EXPECT_EQ(TServiceGlobals::szReferer(), Server.Url("/Main.swf"));
    EXPECT_EQ(TServiceGlobals::szServiceUrl(), Server.Url("/service/main.ashx"));
    WaitIdle();
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    // This rest has another cause than the earlier ones: no fetch is pending any more, but the
    // session is now set.
    EXPECT_EQ(Async.Tick(), TCheckOutcome::Rested);
    EXPECT_EQ(LoaderRequests(), 1u);
}

TEST_F(CheckTickTest, AnAnswerForAPageThatIsGoneIsDropped) {
    const struct {
        const char* szWhat;
        bool bCloseThePage;  // else the browser navigates
    } Cases[] = {{"navigation", false}, {"page closed", true}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szWhat);
        ServeLoader(200, "", true);
        Browser.pDocument = GameDocument();
        Browser.bBusy = false;
        // The server's record runs on from one row to the next, so both counts serve as baselines.
        const std::size_t nLoaders = LoaderRequests();
        const std::size_t nCommands = Server.Commands().size();
        // Optional, so that a row can destroy the tick while its request is still open; the window
        // and the engine live on and can be checked afterwards.
        std::optional<TAsyncCheckTick> Async(std::in_place, Browser, *pWindow, *pEngine);
        ASSERT_EQ(Async->Tick(), TCheckOutcome::Fetching);
        ASSERT_TRUE(Server.WaitForRequests(nLoaders + 1));
        if (c.bCloseThePage) {
            Async.reset();
        } else {
            pEngine->UnSetUserInfo();
            Async->Navigated();
            // Without this the tick would start a new fetch at once, and a capture could no longer
            // be traced to the old answer.
            Browser.bBusy = true;  // the next page loads
            EXPECT_EQ(Async->Tick(), TCheckOutcome::Rested);
        }
        // Released in both rows, so the late answer really arrives and has its chance to be
        // applied before the checks.
        Server.ReleaseStalled();
        WaitIdle();
        EXPECT_FALSE(pWindow->bInitOK());
        EXPECT_EQ(pEngine->Session().szSid, "");
        EXPECT_EQ(Server.Commands().size(), nCommands);
        if (Async) {
            // The page that followed is captured on its own answer.
            ServeLoader(200);
            Browser.bBusy = false;
            EXPECT_EQ(Async->Tick(), TCheckOutcome::Fetching);
            ASSERT_TRUE(pUi->runUntil([&] { return pWindow->bInitOK(); }, std::chrono::seconds(10)));
            WaitIdle();
            EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
            // Leaves the engine without a session for the next row, whose first tick would
            // otherwise rest instead of fetching.
            pEngine->UnSetUserInfo();
        }
    }
}

TEST_F(CheckTickTest, AFailingLoaderIsToldOncePerStreakAndItsAnswerEndsTheStreak) {
    std::vector<std::pair<std::string, int>> Failed;
    int nAnswered = 0;
    // The callbacks hold references to Failed and nAnswered, so both are declared first and
    // outlive the tick. The number passed along is the streak's place in the run, not its length:
    // three failures in a row give one call with 1.
    TAsyncCheckTick Async(Browser, *pWindow, *pEngine,
                          {[&](const std::string& szError, int nStreak) { Failed.emplace_back(szError, nStreak); },
                           [&] { ++nAnswered; }});
    Browser.pDocument = GameDocument();
    // The wait is part of the step: a tick made while a fetch is pending rests and would not count
    // as another attempt.
    const auto TickAndWait = [&] {
        EXPECT_EQ(Async.Tick(), TCheckOutcome::Fetching);
        WaitIdle();
    };

    ServeLoader(500);
    for (int i = 0; i < 3; ++i) {
        TickAndWait();
    }
    ASSERT_EQ(Failed.size(), 1u);
    EXPECT_NE(Failed[0].first.find("500"), std::string::npos) << Failed[0].first;
    EXPECT_EQ(Failed[0].second, 1);
    // Counts the failures of the current streak, including those not told; an answer sets it back
    // to 0.
    EXPECT_EQ(Async.nFailures(), 3);
    EXPECT_EQ(nAnswered, 0);
    EXPECT_EQ(pEngine->Session().szSid, "");

    ServeLoader(200);
    TickAndWait();
    EXPECT_TRUE(pWindow->bInitOK());
    EXPECT_EQ(nAnswered, 1);
    EXPECT_EQ(Async.nFailures(), 0);

    // A later streak is told again, as the run's second.
    pEngine->UnSetUserInfo();
    Async.Navigated();
    ServeLoader(500);
    TickAndWait();
    TickAndWait();
    ASSERT_EQ(Failed.size(), 2u);
    EXPECT_EQ(Failed[1].second, 2);
    EXPECT_EQ(nAnswered, 1);
}

}  // namespace
}  // namespace mossbell::test
