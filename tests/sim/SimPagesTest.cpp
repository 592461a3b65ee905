// The world's pages over loopback HTTP, read with the client's own capture rules: the game page alone, in a
// frame from the other host name and behind the forum page, the loader, the login portal, and the service.

#include "capture/CaptureRules.h"
#include "capture/ConfiguredValues.h"
#include "capture/PageScan.h"
#include "replies/GameJson.h"
#include "sim/SimServer.h"

#include <httplib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <memory>
#include <string>

namespace mossbell::sim {
namespace {

namespace json = boost::json;

// The path and query of an absolute http:// URL.
std::string PathOf(const std::string& szUrl) {
    // Starts at index 7, past the slashes of the scheme. With a host and port of 14 characters the
    // next slash is at 21, and the text from there on is the path; a URL without one stands for
    // the root.
    const std::size_t nPath = szUrl.find('/', std::string("http://").size());
    return nPath == std::string::npos ? "/" : szUrl.substr(nPath);
}

// The "name=value" of the login cookie a reply sets.
std::string LoginCookie(const httplib::Result& res) {
    const std::string setCookie = res->get_header_value("Set-Cookie");
    // Cuts off the attributes: name=value; HttpOnly becomes name=value. Without a semicolon, find
    // gives npos and the whole header is kept.
    return setCookie.substr(0, setCookie.find(';'));
}

// Each test gets a new world and server, so counts such as one log entry or one player start from
// nothing.
class SimPagesTest : public ::testing::Test {
  protected:
    void SetUp() override { Server.Start(); }

    // Uses a new client per call, so no cookie carries over; a test that means to stay logged in
    // passes szCookie. szHost picks the name to connect to, and with it the Host header the server
    // sees.
    httplib::Result Get(const std::string& szPath, const std::string& szCookie = {}, const std::string& szHost = {}) {
        httplib::Client client(szHost.empty() ? "127.0.0.1" : szHost, Server.Port());
        httplib::Headers headers;
        if (!szCookie.empty()) {
            headers.emplace("Cookie", szCookie);
        }
        auto res = client.Get(szPath, headers);
        EXPECT_TRUE(res) << szPath;
        return res;
    }

    // Posts a game command to the service named by a captured page, as the engine sends it.
    std::string Command(const RLoaderReply& loader, const RSessionIds& ids, int nCmd) {
        // HostOfUrl() gives host and port together; the last colon separates them.
        const std::string host = HostOfUrl(loader.szServiceUrl);
        httplib::Client client(host.substr(0, host.rfind(':')), Server.Port());
        auto res = client.Post(PathOf(loader.szServiceUrl), {{"Referer", loader.szReferer}},
                               fmt::format("userid={}&sid={}&t={}", ids.szUid, ids.szSid, nCmd),
                               "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    }

    // What the client does with a game page it found: fetch the loader the page names, read the ids.
    RLoaderReply FetchLoader(const RHtmlRes& Found) {
        const std::string url = BuildLoaderUrl(Found.szHtml, Found.szHostName);
        // The URL comes out of HTML, where an ampersand is written as an entity. Left undecoded,
        // the rest of the entity would become part of the next parameter's name.
        EXPECT_EQ(url.find("&amp;"), std::string::npos);
        const auto res = Get(PathOf(url), {}, HostOfUrl(url).substr(0, HostOfUrl(url).rfind(':')));
        EXPECT_EQ(res->status, 200);
        return ParseLoaderReply(res->body);
    }

    // Must stay above Server, whose initializer uses it: members are initialized in declaration
    // order. The seed is fixed at 5, which /sim/state is expected to report.
    std::shared_ptr<TSimWorld> pWorld =
        std::make_shared<TSimWorld>(std::make_shared<TManualSimClock>(), std::uint64_t{5});
    TSimServer Server{pWorld, "127.0.0.1", 0};
    TGameJSON Json;
};

TEST_F(SimPagesTest, TheGamePageIsCapturedAndItsSessionPlays) {
    const auto page = Get("/game");
    ASSERT_EQ(page->status, 200);
    const RHtmlRes found = ScanHtmlRes(TTextDocument(Server.Url("/game"), page->body));
    ASSERT_EQ(found.nRes, kHtmlResGamePage);
    EXPECT_EQ(found.szHostName, fmt::format("127.0.0.1:{}", Server.Port()));

    const RLoaderReply loader = FetchLoader(found);
    EXPECT_EQ(loader.szServiceUrl, Server.Url("/service/main.ashx"));
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(loader.szReferer.rfind(Server.Url("/"), 0), 0u) << loader.szReferer;

    const RSessionIds ids = ParseSessionIds(found.szHtml);
    // Neither /game nor the loader was given a cookie, so the ids read from the page are what ties
    // this command to the player.
    EXPECT_EQ(Json.GetName(Command(loader, ids, 1001)), "游客" + ids.szUid) << "a visitor without login is a guest";
    const std::vector<RSimRequest> log = pWorld->Requests();
    // The page and the loader were requested too, yet the log holds one entry: it records the
    // service command, not the pages.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].szReferer, loader.szReferer);
    EXPECT_EQ(log[0].nRet, 0);
}

TEST_F(SimPagesTest, ThePortalLogsInByNameAndTheCookieKeepsThePlayer) {
    httplib::Client client("127.0.0.1", Server.Port());
    // The escapes are the UTF-8 bytes of 小王, three for each character.
    const auto login = client.Post("/", "username=%E5%B0%8F%E7%8E%8B&password=", "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    // 303 tells a browser to follow the post with a GET of /game. httplib does not follow
    // redirects unless told to, so the reply and its cookie can be examined here.
    EXPECT_EQ(login->status, 303);
    EXPECT_EQ(login->get_header_value("Location"), "/game");
    const std::string cookie = LoginCookie(login);
    EXPECT_NE(login->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);

    const auto game = Get("/game", cookie);
    const RSessionIds ids = ParseSessionIds(game->body);
    EXPECT_NE(game->body.find("小王"), std::string::npos);
    EXPECT_NE(Get("/", cookie)->body.find("已登录：小王"), std::string::npos);
    EXPECT_EQ(ParseSessionIds(Get("/game", cookie)->body), ids) << "the same session on every visit";

    // Logging in again is the same player with a new session; the old session ends.
    const auto again = client.Post("/", "username=%E5%B0%8F%E7%8E%8B", "application/x-www-form-urlencoded");
    const RSessionIds newIds = ParseSessionIds(Get("/game", LoginCookie(again))->body);
    EXPECT_EQ(newIds.szUid, ids.szUid);
    EXPECT_NE(newIds.szSid, ids.szSid);
    // Filled by hand, since Command() needs only the service URL and a referer, which stays empty
    // here.
    const RLoaderReply service{"", Server.Url("/service/main.ashx")};
    EXPECT_EQ(json::parse(Command(service, ids, 1001)).at("ret").as_int64(), 3);
    EXPECT_EQ(Json.GetName(Command(service, newIds, 1001)), "小王");

    // One name holds a control character, one is 49 bytes long, and one holds FF FE, bytes that
    // never occur in UTF-8. A cookie on such a refusal would let the client in all the same.
    for (const std::string& body :
         {std::string("username=a%01b"), "username=" + std::string(49, 'x'), std::string("username=%FF%FE")}) {
        const auto refused = client.Post("/", body, "application/x-www-form-urlencoded");
        EXPECT_EQ(refused->status, 400) << body;
        EXPECT_FALSE(refused->has_header("Set-Cookie"));
    }
}

TEST_F(SimPagesTest, AKickedPlayersNextGamePageCarriesANewSession) {
    const auto guest = Get("/game");
    const std::string cookie = LoginCookie(guest);
    const RSessionIds ids = ParseSessionIds(guest->body);
    httplib::Client client("127.0.0.1", Server.Port());
    struct RCase {
        std::string szPath;
        int nStatus;
    };
    // The first case does the kick that the rest of the test depends on. The others tell an
    // unknown player, 404, from a uid that is not a number or is absent, 400.
    for (const RCase& c : {RCase{"/sim/kick?uid=" + ids.szUid, 200}, RCase{"/sim/kick?uid=999", 404},
                           RCase{"/sim/kick?uid=x", 400}, RCase{"/sim/kick", 400}}) {
        const auto res = client.Post(c.szPath, "", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.nStatus) << c.szPath;
    }
    // A plain GET must not end a session, so following a link cannot kick a player.
    EXPECT_EQ(client.Get("/sim/kick?uid=" + ids.szUid)->status, 404) << "a kick is posted";

    const RLoaderReply service{"", Server.Url("/service/main.ashx")};
    // Checked before /game is asked for again, because that visit brings the new session.
    EXPECT_EQ(json::parse(Command(service, ids, 1001)).at("ret").as_int64(), 3);
    const RSessionIds fresh = ParseSessionIds(Get("/game", cookie)->body);
    EXPECT_EQ(fresh.szUid, ids.szUid) << "the guest's cookie keeps the player";
    EXPECT_NE(fresh.szSid, ids.szSid);
    EXPECT_EQ(json::parse(Command(service, fresh, 1001)).at("ret").as_int64(), 0);
}

TEST_F(SimPagesTest, TheFramedPageShowsTheSamePlayersGameFromTheOtherHostName) {
    httplib::Client client("127.0.0.1", Server.Port());
    const std::string cookie = LoginCookie(client.Post("/", "username=erin", "application/x-www-form-urlencoded"));
    const auto outer = Get("/framed", cookie);
    EXPECT_EQ(ScanHtmlRes(TTextDocument(Server.Url("/framed"), outer->body)).nRes, kHtmlResNothing)
        << "only the frame holds the game";

    const std::string marker = "<iframe id=\"gameFrame\" src=\"";
    const std::size_t nSrc = outer->body.find(marker);
    ASSERT_NE(nSrc, std::string::npos);
    // Takes the text from behind the marker to the next quote. The marker has 28 characters: found
    // at 100, with the closing quote at 165, src starts at 128 and is 37 long.
    const std::string src =
        outer->body.substr(nSrc + marker.size(), outer->body.find('"', nSrc + marker.size()) - nSrc - marker.size());
    EXPECT_EQ(HostOfUrl(src), fmt::format("localhost:{}", Server.Port()));

    const auto frame = Get(PathOf(src), {}, "localhost");
    const auto frameDoc = std::make_shared<TTextDocument>(src, frame->body);
    const RHtmlRes found = ScanHtmlRes(TTextDocument(Server.Url("/framed"), outer->body, {frameDoc}));
    ASSERT_EQ(found.nRes, kHtmlResGamePage);
    // The host is the frame's, not the outer page's; FetchLoader() connects to it, and the service
    // URL must name it too.
    EXPECT_EQ(found.szHostName, fmt::format("localhost:{}", Server.Port()));

    const RLoaderReply loader = FetchLoader(found);
    EXPECT_EQ(loader.szServiceUrl, fmt::format("http://localhost:{}/service/main.ashx", Server.Port()));
    EXPECT_EQ(Json.GetName(Command(loader, ParseSessionIds(found.szHtml), 1001)), "erin");

    // Asked for on localhost, the frame comes from 127.0.0.1.
    const auto fromLocalhost = Get("/framed", {}, "localhost");
    // The expected src closes right after /game: for a visitor without a login cookie nothing is
    // added to it.
    EXPECT_NE(fromLocalhost->body.find(fmt::format("src=\"http://127.0.0.1:{}/game\"", Server.Port())),
              std::string::npos);
}

TEST_F(SimPagesTest, TheForumPageLeadsToTheGamePage) {
    const auto forum = Get("/forum");
    const RHtmlRes found = ScanHtmlRes(TTextDocument(Server.Url("/forum"), forum->body));
    EXPECT_EQ(found.nRes, kHtmlResForumPage);
    EXPECT_EQ(found.szUrl, Server.Url("/game"));
    EXPECT_NE(forum->body.find(ToUtf8(ForumFlashPrefix())), std::string::npos);
    EXPECT_NE(forum->body.find(ForumPageMarker), std::string::npos);
}

TEST_F(SimPagesTest, TheAdvertAndTheTestViewsAreServed) {
    const auto advert = Get("/advert");
    EXPECT_EQ(advert->status, 200);
    EXPECT_NE(advert->body.find(AdvertLines[0]), std::string::npos);

    // Visiting without a cookie creates the guest who is the only player in the state below.
    const RSessionIds ids = ParseSessionIds(Get("/game")->body);
    const RLoaderReply service{"", Server.Url("/service/main.ashx")};
    Command(service, ids, 1007);
    const json::value state = json::parse(Get("/sim/state")->body);
    // The parser stores 5 as a signed integer, so as_uint64 would throw; to_number converts.
    EXPECT_EQ(state.at("seed").to_number<std::uint64_t>(), 5u);
    ASSERT_EQ(state.at("players").as_array().size(), 1u);
    EXPECT_EQ(std::to_string(state.at("players").at(0).at("userid").as_int64()), ids.szUid);
    const auto requests = Get("/sim/requests");
    EXPECT_EQ(json::parse(requests->body).as_array().at(0).at("cmd").as_int64(), 1007);
    EXPECT_EQ(requests->body.find(ids.szSid), std::string::npos) << "session ids are not shown";

    httplib::Client client("127.0.0.1", Server.Port());
    // The second hex escape ends at g, which is no hex digit; a letter from a to f there would be
    // read into it. A body that is not a form still gets JSON, with ret 1.
    const auto garbage = client.Post("/service/main.ashx", "\x01\x02garbage", "application/octet-stream");
    EXPECT_EQ(json::parse(garbage->body).at("ret").as_int64(), 1);
    EXPECT_EQ(Get("/service/main.ashx")->status, 405);
}

TEST_F(SimPagesTest, AbsoluteLinksNameOnlyThisServer) {
    const std::string self = fmt::format("http://127.0.0.1:{}/", Server.Port());
    for (const std::string& host :
         {std::string("evil.example"), fmt::format("evil.example:{}", Server.Port()), std::string("localhost:1")}) {
        httplib::Client client("127.0.0.1", Server.Port());
        // httplib sends a Host header it is given in place of its own, while the connection still
        // goes to 127.0.0.1. If the server copied that header into the loader, the client would
        // post its session ids to the host it names.
        const auto loader = client.Get("/Scripts/LoadGame.ashx", {{"Host", host}});
        ASSERT_TRUE(loader);
        EXPECT_EQ(ParseLoaderReply(loader->body).szServiceUrl, self + "service/main.ashx") << host;
    }

    struct RCase {
        std::string szHostHeader, szBound, szExpected;
    };
    for (const RCase& c : std::vector<RCase>{
             {"127.0.0.1:8090", "127.0.0.1", "127.0.0.1:8090"},
             {"localhost:8090", "127.0.0.1", "localhost:8090"},
             {"LocalHost:8090", "127.0.0.1", "localhost:8090"},
             {"[::1]:8090", "127.0.0.1", "[::1]:8090"},
             {"127.0.0.2:8090", "127.0.0.2", "127.0.0.2:8090"},
             {"127.0.0.2:8090", "127.0.0.1", "127.0.0.1:8090"},
             {"127.0.0.1:8091", "127.0.0.1", "127.0.0.1:8090"},
             {"127.0.0.1:80x", "127.0.0.1", "127.0.0.1:8090"},
             {"127.0.0.1", "127.0.0.1", "127.0.0.1:8090"},
             {"", "::1", "[::1]:8090"},
             {"evil.example:8090", "localhost", "localhost:8090"},
         }) {
        EXPECT_EQ(ServedAuthority(c.szHostHeader, c.szBound, 8090).Text(), c.szExpected) << c.szHostHeader;
    }
}

TEST(SimServerTest, ServesOnLoopbackAddressesOnly) {
    for (const std::string host : {"127.0.0.1", "127.10.20.30", "localhost", "::1"}) {
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    }
    // The two wildcard addresses would listen on all interfaces. The IPv4-mapped form and the
    // trailing space show that near matches of a loopback address are turned down as well.
    for (const std::string host :
         {"0.0.0.0", "192.168.1.10", "::", "::ffff:127.0.0.1", "", "example.test", "127.0.0.1 "}) {
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    }
    auto pWorld = std::make_shared<TSimWorld>(std::make_shared<TManualSimClock>(), std::nullopt);
    // The constructor itself throws, so a server on such an address never gets as far as Start().
    EXPECT_THROW(TSimServer(pWorld, "0.0.0.0", 0), std::invalid_argument);
}

}  // namespace
}  // namespace mossbell::sim
