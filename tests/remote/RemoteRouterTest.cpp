// The status server's answers, without the network: the token, the routes and what reaches the host.

#include "remote/RemoteHost.h"
#include "remote/RemotePage.h"
#include "remote/RemoteRouter.h"
#include "threading/EventLoopUiThread.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mossbell {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string kToken(64, 'c');
const std::string kBearer = "Bearer " + kToken;

// Records every call, as the window or the runner would act on it.
class TFakeHost final : public TRemoteHost {
  public:
    RRemoteStatus Status() override {
        Calls.push_back("status");
        RRemoteStatus Status;
        Status.szCharacter = "Hero";
        return Status;
    }
    std::optional<std::filesystem::path> RecordsFile() const override { return std::nullopt; }
    void SetSwitch(int nSlot, bool bOn) override {
        Calls.push_back("switch " + std::to_string(nSlot) + (bOn ? " on" : " off"));
    }
    // An unknown name is answered with false and leaves no entry in Calls, so an empty list in the
    // refusal test holds whether or not the router asked the host first.
    bool Run(const std::string& szAction) override {
        if (szAction != "openbox" && szAction != "gifts") {
            return false;
        }
        Calls.push_back("run " + szAction);
        return true;
    }
    void Pause() override { Calls.push_back("pause"); }
    void Resume() override { Calls.push_back("resume"); }

    std::vector<std::string> Calls;
};

// The test's thread is the user-interface thread: hand-offs run at once, as the router needs them to.
class RemoteRouterTest : public ::testing::Test {
  protected:
    // The last argument takes the place of the wait after a wrong token: it notes the length and
    // returns at once, so the delays can be checked without being spent.
    RemoteRouterTest() : Router(kToken, pUi, [this](std::chrono::milliseconds d) { Delays.push_back(d); }) {
        Router.SetHost(&Host);
    }

    // Sends the right token and a JSON type unless told otherwise, so that a test names only what
    // it is about.
    RRemoteResponse Post(const std::string& szPath, const std::string& szBody = "{}",
                         const std::string& szType = "application/json") {
        return Router.Handle({"POST", szPath, kBearer, szType, szBody});
    }

    std::shared_ptr<EventLoopUiThread> pUi = std::make_shared<EventLoopUiThread>();
    std::vector<std::chrono::milliseconds> Delays;
    TFakeHost Host;
    // Declared last: its constructor takes pUi, which must exist by then, and it is destroyed
    // first, while the host and the list of delays it refers to are still there.
    TRemoteRouter Router;
};

TEST_F(RemoteRouterTest, TheApiNeedsTheTokenAsABearerHeader) {
    // The scheme's case and the blanks around the token do not matter, but the token itself must
    // match whole: its first ten characters alone are refused.
    const struct {
        const char* szName;
        std::string szAuthorization;
        int nStatus;
    } Cases[] = {
        {"nothing", "", 401},
        {"bearer", kBearer, 200},
        {"bearer, any case and blanks", "bearer   " + kToken + " ", 200},
        {"wrong bearer", "Bearer " + std::string(64, 'd'), 401},
        {"a prefix of the token", "Bearer " + kToken.substr(0, 10), 401},
        {"another scheme", "Basic " + kToken, 401},
        {"the token alone", kToken, 401},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const RRemoteResponse r = Router.Handle({"GET", "/api/status", Case.szAuthorization, "", ""});
        EXPECT_EQ(r.nStatus, Case.nStatus) << r.szBody;
        if (Case.nStatus == 401) {
            EXPECT_EQ(json::parse(r.szBody), json::parse(R"({"error":"unauthorized"})"));
        } else {
            EXPECT_EQ(json::parse(r.szBody).at("character"), "Hero");
        }
    }
    // Two entries for the two rows that expect 200.
    EXPECT_EQ(Host.Calls, std::vector<std::string>(2, "status")) << "a refused request never reaches the host";
    // Unknown paths under /api are refused the same way: nothing tells a stranger what exists.
    EXPECT_EQ(Router.Handle({"GET", "/api/nothing", "", "", ""}).nStatus, 401);
}

TEST_F(RemoteRouterTest, WrongTokensInARowAreAnsweredEverLaterUpToALimitAndASuccessStartsAgain) {
    const RRemoteRequest Wrong{"GET", "/api/status", "Bearer no", "", ""};
    for (int i = 0; i < 8; ++i) {
        Router.Handle(Wrong);
    }
    // The wait doubles from 100 ms. After 1600 ms the next would be 3200 ms, over the limit, so
    // the sixth and later ones stay at 3000 ms.
    EXPECT_EQ(Delays,
              (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 800ms, 1600ms, 3000ms, 3000ms, 3000ms}));
    // The right token resets the count: the wrong one after it waits 100 ms again, not 3000 ms.
    Router.Handle({"GET", "/api/status", kBearer, "", ""});
    Delays.clear();
    Router.Handle(Wrong);
    EXPECT_EQ(Delays, (std::vector<std::chrono::milliseconds>{100ms}));
}

TEST(RemoteRouterDelayTest, WhileOneWrongTokenIsWaitedOutOthersAreTurnedAwayAtOnce) {
    const RRemoteRequest Wrong{"GET", "/api/status", "Bearer no", "", ""};
    std::vector<int> StatusesMeanwhile;
    std::unique_ptr<TRemoteRouter> pRouter;
    // The pointer is declared before the router is made because the wait function calls back into
    // that same router. Those inner calls play the part of requests from other threads. They must
    // be answered without a wait, or the function would call itself without end, and the router
    // must not hold across the wait a lock that Handle needs.
    pRouter =
        std::make_unique<TRemoteRouter>(kToken, std::make_shared<EventLoopUiThread>(), [&](std::chrono::milliseconds) {
            // Others arrive while the first waits.
            StatusesMeanwhile.push_back(pRouter->Handle(Wrong).nStatus);
            StatusesMeanwhile.push_back(pRouter->Handle(Wrong).nStatus);
        });
    EXPECT_EQ(pRouter->Handle(Wrong).nStatus, 401);
    EXPECT_EQ(StatusesMeanwhile, (std::vector<int>{429, 429}));
    StatusesMeanwhile.clear();
    EXPECT_EQ(pRouter->Handle(Wrong).nStatus, 401) << "the wait is over: the next is waited out again";
    EXPECT_EQ(StatusesMeanwhile, (std::vector<int>{429, 429}));
}

TEST_F(RemoteRouterTest, ARequestWithoutTheTokenEndsAtItsHeadAndThePageTakesNoBody) {
    // Refusal judges a request by its head and by whether a body follows. The token decides under
    // /api, while for the page a body alone is enough for 413, even with the right token.
    const struct {
        const char* szName;
        RRemoteRequest Head;
        bool bBody;
        int nStatus;  // 0: the body may be read
    } Cases[] = {
        {"the API without a token", {"POST", "/api/pause", "", "application/json", ""}, true, 401},
        {"the API with a wrong one", {"GET", "/api/status", "Bearer no", "", ""}, false, 401},
        {"the API with the token", {"POST", "/api/pause", kBearer, "application/json", ""}, true, 0},
        {"the page", {"GET", "/", "", "", ""}, false, 0},
        {"the page with a body", {"POST", "/", "", "application/json", ""}, true, 413},
        {"the page with a body and the token", {"PUT", "/app.js", kBearer, "", ""}, true, 413},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const std::optional<RRemoteResponse> r = Router.Refusal(Case.Head, Case.bBody);
        // No refusal is mapped to 0, which is no HTTP status and so cannot be mistaken for one.
        EXPECT_EQ(r ? r->nStatus : 0, Case.nStatus);
    }
    EXPECT_EQ(Delays.size(), 2u) << "a missing token is waited out as in Handle";
    EXPECT_TRUE(Host.Calls.empty());
}

TEST(RemoteRouterStopTest, OnceStoppedWrongTokensAreNoLongerWaitedOut) {
    // Made without a wait function, so the router's own way of waiting is timed here. The eight
    // delays would be 100 + 200 + 400 + 800 + 1600 + 3 x 3000 = 12100 ms.
    TRemoteRouter Router(kToken, std::make_shared<EventLoopUiThread>());
    Router.Stop();
    const auto tpStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Router.Handle({"GET", "/api/status", "Bearer no", "", ""}).nStatus, 401);
    }
    // Waited out, these eight would take over ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 1s);
}

TEST_F(RemoteRouterTest, EachCallDoesWhatItsClickDoes) {
    // A switch needs "on" in its body and ignores other members; the remaining calls take an empty
    // body as well as an empty object.
    const struct {
        const char* szPath;
        std::string szBody;
        const char* szCall;
    } Cases[] = {
        {"/api/switch/1", R"({"on":true})", "switch 1 on"},
        {"/api/switch/6", R"({"on":false,"more":1})", "switch 6 off"},
        {"/api/run/openbox", "", "run openbox"},
        {"/api/run/gifts", "{}", "run gifts"},
        {"/api/pause", "", "pause"},
        {"/api/resume", "", "resume"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szPath);
        // Emptied for each row, so that the comparison below also catches a second call for one
        // request.
        Host.Calls.clear();
        // The charset after the type must not matter: only the type itself has to be JSON.
        const RRemoteResponse r = Post(Case.szPath, Case.szBody, "application/json; charset=utf-8");
        EXPECT_EQ(r.nStatus, 200);
        EXPECT_EQ(r.szBody, R"({"ok":true})");
        EXPECT_EQ(r.szContentType, "application/json");
        EXPECT_EQ(Host.Calls, std::vector<std::string>{Case.szCall});
    }
}

TEST_F(RemoteRouterTest, WhatCannotBeDoneIsRefusedBeforeItReachesTheHost) {
    // Each row carries the right token, so the status comes from a later check. Slots run from 1
    // to 6, so 0 and 7 are 404 like an unknown path; a known path with the wrong method is 405.
    // The JSON type is demanded even when the body is empty, as the row without a type shows.
    const struct {
        const char* szName;
        RRemoteRequest Request;
        int nStatus;
    } Cases[] = {
        {"no such slot", {"POST", "/api/switch/7", kBearer, "application/json", R"({"on":true})"}, 404},
        {"slot 0", {"POST", "/api/switch/0", kBearer, "application/json", R"({"on":true})"}, 404},
        {"no slot number", {"POST", "/api/switch/x", kBearer, "application/json", R"({"on":true})"}, 404},
        {"no slot", {"POST", "/api/switch/", kBearer, "application/json", R"({"on":true})"}, 404},
        {"no such action", {"POST", "/api/run/dance", kBearer, "application/json", ""}, 404},
        {"no such path", {"GET", "/api/state", kBearer, "", ""}, 404},
        {"a path below status", {"GET", "/api/status/1", kBearer, "", ""}, 404},
        {"status by POST", {"POST", "/api/status", kBearer, "application/json", ""}, 405},
        {"a switch by GET", {"GET", "/api/switch/1", kBearer, "", ""}, 405},
        {"pause by DELETE", {"DELETE", "/api/pause", kBearer, "", ""}, 405},
        {"a form", {"POST", "/api/pause", kBearer, "application/x-www-form-urlencoded", "on=1"}, 415},
        {"plain text", {"POST", "/api/switch/1", kBearer, "text/plain", R"({"on":true})"}, 415},
        {"no type", {"POST", "/api/run/openbox", kBearer, "", ""}, 415},
        {"no body", {"POST", "/api/switch/1", kBearer, "application/json", ""}, 400},
        {"not JSON", {"POST", "/api/switch/1", kBearer, "application/json", "on=true"}, 400},
        {"no on", {"POST", "/api/switch/1", kBearer, "application/json", R"({"off":true})"}, 400},
        {"on as a number", {"POST", "/api/switch/1", kBearer, "application/json", R"({"on":1})"}, 400},
        {"an array", {"POST", "/api/switch/1", kBearer, "application/json", R"([true])"}, 400},
        {"more after the value", {"POST", "/api/switch/1", kBearer, "application/json", R"({"on":true}x)"}, 400},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const RRemoteResponse r = Router.Handle(Case.Request);
        EXPECT_EQ(r.nStatus, Case.nStatus) << r.szBody;
        // parse and as_object throw on anything but a JSON object, so this also holds each refusal
        // to that form.
        EXPECT_TRUE(json::parse(r.szBody).as_object().contains("error")) << r.szBody;
    }
    EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(RemoteRouterTest, WithoutAHostOrOnceShutdownBeganTheApiIsUnavailable) {
    Router.SetHost(nullptr);
    EXPECT_EQ(Post("/api/pause").nStatus, 503);
    // The host is put back so that the second 503 can come only from the hand-offs being shut
    // down.
    Router.SetHost(&Host);
    pUi->shutdown();
    const RRemoteResponse r = Router.Handle({"GET", "/api/status", kBearer, "", ""});
    EXPECT_EQ(r.nStatus, 503);
    EXPECT_EQ(json::parse(r.szBody), json::parse(R"({"error":"shutting down"})"));
    EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(RemoteRouterTest, ThePageIsServedToAnyoneAndHoldsNoData) {
    const RRemoteResponse Index = Router.Handle({"GET", "/", "", "", ""});
    EXPECT_EQ(Index.nStatus, 200);
    EXPECT_EQ(Index.szContentType, "text/html; charset=utf-8");
    // Checked before front() is used, which is undefined on an empty list. The order matters too:
    // index.html has to be the first file.
    ASSERT_FALSE(RemotePageFiles().empty());
    EXPECT_EQ(RemotePageFiles().front().szName, "index.html");
    EXPECT_EQ(Index.szBody, RemotePageFiles().front().Bytes);
    EXPECT_NE(Index.szBody.find("<html"), std::string::npos);
    EXPECT_EQ(Router.Handle({"GET", "/index.html", "", "", ""}).szBody, Index.szBody);
    // Its script and style come with it, and it runs nothing from elsewhere.
    for (const char* szPath : {"/app.js", "/app.css"}) {
        const RRemoteResponse File = Router.Handle({"GET", szPath, "", "", ""});
        EXPECT_EQ(File.nStatus, 200) << szPath;
        EXPECT_FALSE(File.szBody.empty()) << szPath;
    }
    // A missing header gives an empty string, which fails both checks below. Names are compared
    // exactly, case included.
    const auto Header = [&Index](const std::string& szName) {
        for (const auto& [szKey, szValue] : Index.Headers) {
            if (szKey == szName) {
                return szValue;
            }
        }
        return std::string();
    };
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // policy begins with this text.
    EXPECT_EQ(Header("Content-Security-Policy").rfind("default-src 'self'", 0), 0u);
    EXPECT_EQ(Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Router.Handle({"GET", "/nothing.js", "", "", ""}).nStatus, 404);
    EXPECT_EQ(Router.Handle({"GET", "", "", "", ""}).nStatus, 404) << "no path at all";
    EXPECT_EQ(Router.Handle({"GET", "index.html", "", "", ""}).nStatus, 404);
    // Handle answers the wrong method with 405; the 413 for a page request with a body comes from
    // Refusal, which is not called here.
    EXPECT_EQ(Router.Handle({"POST", "/", "", "application/json", "{}"}).nStatus, 405);
    EXPECT_TRUE(Host.Calls.empty());
    // Page requests without a token do not count as wrong tries, so none was delayed.
    EXPECT_TRUE(Delays.empty());

    EXPECT_EQ(RemotePageContentType("app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(RemotePageContentType("app.css"), "text/css; charset=utf-8");
    // A name with no known ending falls back to the general binary type.
    EXPECT_EQ(RemotePageContentType("x"), "application/octet-stream");
}

}  // namespace
}  // namespace mossbell
