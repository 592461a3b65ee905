// The client profile and the command transport, against a real server on loopback.

#include "engine/GameAction.h"
#include "net/LeActionBase.h"
#include "net/WebClient.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>

namespace mossbell::test {
namespace {

// Tests drive either the engine's DoCmd, which reports a failure as empty text, or a client of
// their own, which throws THttpError. The default read time-out is shared beyond a single client,
// so a test that shortens it relies on TearDown to restore it.
class TransportTest : public EngineFixture {
  protected:
    void TearDown() override {
        EngineFixture::TearDown();
        // Put back after every test, or the 200 and 300 ms values set below would carry over to
        // later tests and fail slow but sound replies.
        SetDefaultReadTimeout(std::chrono::milliseconds(20000));
    }

    // A free loopback port with nothing listening on it.
    static int RefusingPort() {
        // The number is read before gone is destroyed on return. That takes a port that was free a
        // moment ago instead of a fixed one that might be in use.
        RecordingServer gone;
        return gone.Port();
    }
};

// Header names are case-insensitive in HTTP, so they are compared in lower case. The set also
// drops order and repeats.
std::set<std::string> LowerNames(const RRecordedRequest& req) {
    std::set<std::string> names;
    for (const auto& [name, value] : req.Headers) {
        std::string lower = name;
        // The parameter is unsigned char because tolower is undefined for negative values, which a
        // plain char can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(lower);
    }
    return names;
}

TEST_F(TransportTest, GameCommandCarriesTheProfileAndTheFieldsAsTheyStand) {
    Server.SetCommandReplies({{1005, R"({"ret":0})"}});
    TStringList fields = pEngine->BuildCmdList(1005);
    fields.push_back("name=a b+c%d");  // would be mangled by percent-encoding
    // Trailing blanks are cut from the finished body, so this arrives as pad=x, while the blank
    // inside the name field above stays.
    fields.push_back("pad=x \t\r\n");  // blanks at the very end of the body go

    EXPECT_EQ(pEngine->DoCmd(fields), R"({"ret":0})");

    // Stops the test here if nothing arrived, since front() on an empty list is undefined.
    ASSERT_EQ(Server.Requests().size(), 1u);
    const RRecordedRequest req = Server.Requests().front();
    EXPECT_EQ(req.szMethod, "POST");
    EXPECT_EQ(req.szPath, "/service/main.ashx");
    EXPECT_EQ(req.szVersion, "HTTP/1.1");
    // The first three fields come from BuildCmdList and the added ones follow in the order they
    // were pushed. Blank, plus and percent sign arrive unescaped.
    EXPECT_EQ(req.szBody, "userid=123&sid=s3ss10n&t=1005&name=a b+c%d&pad=x");
    // The whole set is compared, so a header that libcurl adds by itself, such as Expect, fails
    // the test just as a missing one does.
    EXPECT_EQ(LowerNames(req),
              (std::set<std::string>{"host", "user-agent", "accept", "accept-language", "cache-control", "connection",
                                     "referer", "content-type", "content-length"}));
    EXPECT_EQ(req.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT6.0)");
    EXPECT_EQ(req.Header("Accept"), "*/*");
    EXPECT_EQ(req.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(req.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(req.Header("Connection"), "Keep-Alive");
    EXPECT_EQ(req.Header("Referer"), "http://game.test/Main.swf");
    EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(TransportTest, ReplyIsReadAsUtf8AndMalformedBytesDoNotFailIt) {
    Server.SetHandler([](const RRecordedRequest&) {
        RReply reply;
        // Two well-formed characters of three bytes each, then 0xFF, which can never occur in
        // UTF-8. Only that byte is expected to change, into the replacement character EF BF BD;
        // the text around it stays whole.
        reply.szBody = "{\"name\":\"\xE8\x8B\xB1\xE9\x9B\x84\",\"bad\":\"\xFF\"}";
        return reply;
    });
    EXPECT_EQ(pEngine->DoCmd(pEngine->BuildCmdList(1001)), "{\"name\":\"英雄\",\"bad\":\"\xEF\xBF\xBD\"}");
}

TEST_F(TransportTest, CookieSetByOneReplyGoesWithTheNextRequestFromAnotherThread) {
    Server.SetHandler([](const RRecordedRequest& req) {
        RReply reply;
        if (req.szPath == "/login") {
            reply.Headers.emplace("Set-Cookie", "transport_probe=v42; Path=/");
        }
        reply.szBody = R"({"ret":0})";
        return reply;
    });
    // The client is a temporary and is gone after this line, so the cookie has to be held outside
    // it to reach the next request.
    EXPECT_EQ(CreateWebClient(true)->Get(Server.Url("/login")), R"({"ret":0})");

    std::string reply;
    // Run on a second thread to show that cookies are not kept per thread. The reply may be read
    // only after join().
    std::thread other([&] { reply = pEngine->DoCmd(pEngine->BuildCmdList(1001)); });
    other.join();

    EXPECT_EQ(reply, R"({"ret":0})");
    ASSERT_EQ(Server.Requests().size(), 2u);
    // Searched for instead of compared whole, as the header may carry other cookies too.
    EXPECT_NE(Server.Requests()[1].Header("Cookie").find("transport_probe=v42"), std::string::npos);

    // A client without cookies sends none.
    CreateWebClient(false)->Get(Server.Url("/plain"));
    EXPECT_FALSE(Server.Requests()[2].HasHeader("Cookie"));
}

TEST_F(TransportTest, RedirectsAreFollowedToTheFinalBody) {
    Server.SetHandler([this](const RRecordedRequest& req) {
        RReply reply;
        if (req.szPath == "/service/main.ashx" || req.szPath == "/hop") {
            reply.nStatus = 302;
            // The path goes from /service/main.ashx to /hop to /final, which makes the three
            // requests counted below. Both hops name the same server, so the rule against other
            // hosts does not stop them.
            reply.Headers.emplace("Location", Server.Url(req.szPath == "/hop" ? "/final" : "/hop"));
        } else {
            reply.szBody = R"({"ret":0,"at":"final"})";
        }
        return reply;
    });
    EXPECT_EQ(pEngine->DoCmd(pEngine->BuildCmdList(1001)), R"({"ret":0,"at":"final"})");
    EXPECT_EQ(Server.Requests().size(), 3u);
}

TEST_F(TransportTest, AGameCommandIsNotRedirectedToAnotherHost) {
    RecordingServer Elsewhere;
    Server.SetHandler([&](const RRecordedRequest&) {
        RReply reply;
        reply.nStatus = 307;
        reply.Headers.emplace("Location", Elsewhere.Url("/service/main.ashx"));
        return reply;
    });
    pEngine->DoOpenBox();
    // The checks have to wait for the command to finish; before that, an empty request list would
    // prove nothing.
    WaitIdle();
    EXPECT_TRUE(Elsewhere.Requests().empty()) << "the session went to another host";
    // The client's error text reaches the window with the command number in front.
    EXPECT_EQ(pWindow->FailedCommands(), (std::vector<std::string>{"5007: Redirect to another host refused"}));
}

TEST_F(TransportTest, EveryFailureGivesTheEmptyText) {
    // Keeps the stalled case short; the other cases do not depend on it.
    SetDefaultReadTimeout(std::chrono::milliseconds(300));
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"status 500",
         [&] {
             // The body is a valid success reply on purpose: a transport that ignored the status
             // would return it and fail the comparison with the empty text.
             Server.SetHandler([](const RRecordedRequest&) {
                 RReply r;
                 r.nStatus = 500;
                 r.szBody = R"({"ret":0})";
                 return r;
             });
         }},
        {"status 404", [&] { Server.SetHandler([](const RRecordedRequest&) { return Reply(404, "{}"); }); }},
        {"refused connection",
         [&] { TServiceGlobals::SetServiceUrl("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/"); }},
        {"stalled reply",
         [&] {
             Server.SetHandler([](const RRecordedRequest&) {
                 RReply r;
                 r.szBody = R"({"ret":0})";
                 r.bStall = true;
                 return r;
             });
         }},
        {"no service address", [&] { TServiceGlobals::SetServiceUrl(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, because the refused connection case leaves the address pointing
        // at a dead port. A handler left from an earlier case does no harm: a later case sets its
        // own or never reaches Server.
        TServiceGlobals::SetServiceUrl(Server.Url("/service/main.ashx"));
        c.arrange();
        EXPECT_EQ(pEngine->DoCmd(pEngine->BuildCmdList(1001)), "");
    }
}

TEST_F(TransportTest, MultipartCommandGoesWithItsOwnBoundary) {
    Server.SetCommandReplies({});
    Server.SetHandler([](const RRecordedRequest&) { return Reply(200, R"({"ret":0})"); });
    TMultiPartForm form;
    form.AddFormField("userid", "123");
    form.AddFile("upload", "note.txt", "hello", "text/plain");

    EXPECT_EQ(pEngine->DoCmd(form), R"({"ret":0})");

    const RRecordedRequest req = Server.Requests().at(0);
    const std::string type = req.Header("Content-Type");
    // rfind with position 0 tests for a prefix. The boundary itself is not compared; that the
    // server finds both parts shows that the header and the body agree on it.
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    ASSERT_EQ(req.Parts.size(), 2u);
    EXPECT_EQ(req.Parts.find("userid")->second.szData, "123");
    EXPECT_EQ(req.Parts.find("upload")->second.szFileName, "note.txt");
    EXPECT_EQ(req.Parts.find("upload")->second.szContentType, "text/plain");
    EXPECT_EQ(req.Parts.find("upload")->second.szData, "hello");
    EXPECT_EQ(req.Header("Referer"), "http://game.test/Main.swf");
}

TEST_F(TransportTest, GeneralHelpersGiveTheClientsErrorTextOnFailure) {
    TLeActionBase base(true);
    Server.SetHandler([](const RRecordedRequest& req) {
        return req.szPath == "/broken" ? Reply(500, "oops") : Reply(200, "plain body");
    });
    EXPECT_EQ(base.DoGet(Server.Url("/ok")), "plain body");
    // Unlike DoCmd, these helpers return the error text in place of the reply. The caller gets the
    // status line and not the body "oops".
    EXPECT_EQ(base.DoGet(Server.Url("/broken")), "HTTP/1.1 500 Internal Server Error");

    const std::string unreachable = base.DoGet("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/");
    // Only a fragment of libcurl's message is checked, since the rest varies with the port and the
    // library version.
    EXPECT_NE(unreachable.find("Failed to connect"), std::string::npos) << unreachable;

    TMultiPartForm form;
    form.AddFormField("a", "1");
    // The same form is posted twice, so sending must not use it up.
    EXPECT_EQ(base.DoPost(form, Server.Url("/ok")), "plain body");
    EXPECT_EQ(base.DoPost(form, Server.Url("/broken")), "HTTP/1.1 500 Internal Server Error");
}

TEST_F(TransportTest, StalledReadEndsWithAReadTimeOut) {
    SetDefaultReadTimeout(std::chrono::milliseconds(200));
    Server.SetHandler([](const RRecordedRequest&) {
        RReply r;
        r.bStall = true;
        return r;
    });
    TLeActionBase base(true);
    EXPECT_EQ(base.DoGet(Server.Url("/slow")), "Read timed out.");
}

}  // namespace
}  // namespace mossbell::test

namespace mossbell::test {
namespace {

TEST(WebClientHeaderTest, CallersHeadersGoAsTheyStandAndCannotAddLinesOfTheirOwn) {
    RecordingServer server;
    server.SetHandler([](const RRecordedRequest&) { return Reply(202, "ok"); });
    auto client = CreateWebClient(false);
    // Status() is 0 until a reply has come in. The 202 below counts as success, so Post returns
    // its body instead of throwing.
    EXPECT_EQ(client->Status(), 0);
    client->AddHeader("Title", "登录已失效");
    client->AddHeader("X-Tags", "a,b");
    EXPECT_EQ(client->Post(server.Url("/hook"), "body"), "ok");
    EXPECT_EQ(client->Status(), 202);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Title"), "登录已失效");
    EXPECT_EQ(server.Requests()[0].Header("X-Tags"), "a,b");

    // A full line break, a bare line feed, a blank in the name, a colon in the name and an empty
    // name. Each gets a fresh client, so that one refused header cannot hide the next.
    const std::pair<std::string, std::string> Refused[] = {
        {"Title", "a\r\nX-Forged: 1"}, {"Title", "a\nb"}, {"Ti tle", "a"}, {"Title:", "a"}, {"", "a"}};
    for (const auto& [szName, szValue] : Refused) {
        SCOPED_TRACE(szName + ": " + szValue);
        auto refusing = CreateWebClient(false);
        refusing->AddHeader(szName, szValue);
        // AddHeader stands outside the check and must accept the pair without throwing; the
        // refusal belongs to Post.
        EXPECT_THROW(refusing->Post(server.Url("/hook"), "body"), THttpError);
    }
    // The one request is the accepted post from the first half of the test.
    EXPECT_EQ(server.Requests().size(), 1u) << "a refused header sends nothing";
}

TEST(WebClientTimeLimitTest, ARequestTheUserInterfaceWaitsForEndsWithinItsLimit) {
    RecordingServer server;
    server.SetHandler([](const RRecordedRequest&) {
        RReply r = Reply(200, "late");
        r.bStall = true;
        return r;
    });
    auto client = CreateWebClient(true);
    // Far above the 30 s checked below, so only the 300 ms limit can end the stalled request in
    // time. The wide margin between 0.3 s and 30 s allows for slow machines.
    client->SetReadTimeout(std::chrono::milliseconds(60'000));
    client->SetTimeLimit(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client->Get(server.Url("/loader")), THttpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "the read time-out was not the bound";
}

}  // namespace
}  // namespace mossbell::test
