// Hostile clients against the simulator's server on 127.0.0.1: heads and bodies over the limits (chunked ones
// too), large posts piling up in the request log, and idle connections by the hundred. Each is refused or
// outlasted within the limits while ordinary requests are still served.

#include "sim/SimServer.h"
#include "support/RawHttp.h"

#include <httplib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace mossbell::sim {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using TClock = std::chrono::steady_clock;

constexpr std::string_view kService = "/service/main.ashx";

using test::AllowOpenFiles;
using test::Chunked;
using test::CountClosedByServer;
using test::RRawReply;
using test::TClientSocket;
using test::TRequestPieces;
using test::Whole;

class BoundedHttpServerTest : public ::testing::Test {
  protected:
    // Must run before Connect(), since pServer is null until then. Port 0 asks the system for a
    // free port; the tests read its number back from pServer->Port().
    void Serve(const RHttpLimits& Limits = {}) {
        pServer = std::make_unique<TSimServer>(pWorld, "127.0.0.1", 0, Limits);
        pServer->Start();
    }

    std::unique_ptr<TClientSocket> Connect() { return std::make_unique<TClientSocket>(pServer->Port()); }

    // A command of a logged-in player through httplib's own client.
    httplib::Result Command(httplib::Client& Client, const RSimLogin& Login) {
        return Client.Post(std::string(kService), fmt::format("userid={}&sid={}&t=1001", Login.nUid, Login.szSid),
                           "application/x-www-form-urlencoded");
    }

    std::size_t Stored() const { return pWorld->Requests().size(); }

    // Equal to the limits of a server started by Serve() without arguments. Tests that size
    // requests from these fields must start it that way, or their at-the-limit cases no longer lie
    // at the limit.
    const RHttpLimits Defaults;
    std::shared_ptr<TSimWorld> pWorld =
        std::make_shared<TSimWorld>(std::make_shared<TManualSimClock>(), std::uint64_t{5});
    // Declared after pWorld, so it is destroyed first and the fixture still holds the world while
    // the server goes down.
    std::unique_ptr<TSimServer> pServer;
};

TEST_F(BoundedHttpServerTest, BodiesOverTheLimitAre413AndNotStoredChunkedOrNot) {
    Serve();
    const std::size_t nMax = Defaults.nMaxBodyBytes;
    auto head = [](std::string_view szRequestLine) {
        return fmt::format("{} HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", szRequestLine);
    };
    struct RCase {
        std::string szName;
        TRequestPieces Request;
        int nStatus;
        std::size_t nStored;
    };
    const std::string postService = fmt::format("POST {}", kService);
    // The limit is tried from both sides: nMax bytes give 200 and one log entry, nMax + 1 give 413
    // and none. Size is judged before the route, so the PUT and the page that takes no POST expect
    // 413 rather than a status about the method. In the extension case 2000 one-byte chunks carry
    // 1003 extra bytes each, about 2 MB of framing.
    const std::vector<RCase> cases{
        {"chunked, at the limit", Chunked(head(postService), nMax, 64 * 1024), 200, 1},
        {"chunked, a byte over", Chunked(head(postService), nMax + 1, 64 * 1024), 413, 0},
        {"chunked, over, to the login form", Chunked(head("POST /"), nMax + 1, 64 * 1024), 413, 0},
        {"chunked, four times over, to a page that takes no POST",
         Chunked(head("POST /sim/state"), 4 * nMax, 64 * 1024), 413, 0},
        {"chunked, four times over, PUT", Chunked(head("PUT /game"), 4 * nMax, 64 * 1024), 413, 0},
        // 2000 bytes of body in chunk size lines of a kilobyte each: the framing is what is too large.
        {"chunked, small body in large chunk extensions",
         Chunked(head(postService), 2000, 1, ";x=" + std::string(1000, 'e')), 413, 0},
        {"announced length far over, no body sent",
         Whole(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n", kService)), 413,
         0},
        {"announced length a byte over",
         Whole(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {}\r\n\r\n{}", kService, nMax + 1,
                           std::string(nMax + 1, 'a'))),
         413, 0},
        {"two different lengths",
         Whole(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nContent-Length: 200\r\n\r\nab",
                           kService)),
         400, 0},
        {"a transfer coding httplib cannot read",
         Whole(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n", kService)), 501,
         0},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // The log lives through the whole loop and keeps the first case's entry, so only the
        // difference tells what this request added.
        const std::size_t nBefore = Stored();
        auto pSocket = Connect();
        const RRawReply reply = pSocket->Exchange(c.Request);
        EXPECT_EQ(reply.nStatus, c.nStatus) << reply.szHead;
        EXPECT_EQ(Stored() - nBefore, c.nStored);
        // A chunked request, and any refused one, is its connection's last.
        EXPECT_TRUE(pSocket->ClosedByServer());
    }
}

TEST_F(BoundedHttpServerTest, HeadsOverTheLimitsAre431Or414AndEndTheirConnection) {
    Serve();
    auto get = [](std::string_view szTarget, std::size_t nHeaders, std::size_t nValueBytes) {
        std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n", szTarget);
        // Starts at 1 because Host already counts as a header line: nHeaders = 4 gives Host and
        // X-Pad-1 to X-Pad-3, and nHeaders = 1 gives Host alone.
        for (std::size_t i = 1; i < nHeaders; ++i) {
            request += fmt::format("X-Pad-{}: {}\r\n", i, std::string(nValueBytes, 'b'));
        }
        return request + "\r\n";
    };
    const std::size_t nMaxHeaders = Defaults.nMaxHeaderCount;
    struct RCase {
        std::string szName;
        std::string szRequest;
        int nStatus;
    };
    // The text around the padding takes the sizes over the limits. A value of nMaxHeaderLineBytes
    // is too long once its name is added. Six header lines are Host and five pads of a fifth of
    // nMaxHeadBytes, whose values alone nearly fill the head. A query of nMaxRequestLineBytes does
    // the same to the request line, which has its own status, 414 instead of 431.
    const std::vector<RCase> cases{
        {"as many header lines as allowed", get("/sim/state", nMaxHeaders, 10), 200},
        {"a header line too many", get("/sim/state", nMaxHeaders + 1, 10), 431},
        {"one header line too long", get("/sim/state", 2, Defaults.nMaxHeaderLineBytes), 431},
        {"long lines adding up past the head limit", get("/sim/state", 6, Defaults.nMaxHeadBytes / 5), 431},
        {"a request line too long", get("/sim/state?" + std::string(Defaults.nMaxRequestLineBytes, 'q'), 1, 0), 414},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.szName);
        auto pSocket = Connect();
        const RRawReply reply = pSocket->Exchange(Whole(c.szRequest));
        EXPECT_EQ(reply.nStatus, c.nStatus) << reply.szHead;
        // The accepted request leaves its connection open for more, as HTTP/1.1 does by default,
        // so only refusals are checked for the close.
        if (c.nStatus != 200) {
            EXPECT_TRUE(pSocket->ClosedByServer());
        }
    }

    // 160 MiB of header lines offered without end: refused as soon as the head limit is passed; the server
    // reads no more than the socket buffers had taken in by then.
    constexpr std::size_t kOffered = 160 * 1024 * 1024;
    auto pSocket = Connect();
    const std::string line = "X-Pad: " + std::string(8000, 'b') + "\r\n";
    // Hands out one piece per call, and an empty string to end; nGiven lives in the lambda, hence
    // mutable. The blank line that would end the head is never sent, so a server that waited for
    // it would go on reading.
    const RRawReply reply = pSocket->Exchange([&, nGiven = std::size_t{0}]() mutable -> std::string {
        if (nGiven >= kOffered) {
            return {};
        }
        std::string piece = nGiven == 0 ? "GET /sim/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" : "";
        for (int i = 0; i < 8; ++i) {
            piece += line;
        }
        nGiven += piece.size();
        return piece;
    });
    EXPECT_EQ(reply.nStatus, 431);
    // A quarter is 40 MiB: ample room for what the socket buffers on both sides take in, yet far
    // below the offer, so a server that reads to the end fails here.
    EXPECT_LT(pSocket->Sent(), kOffered / 4);
    EXPECT_TRUE(pSocket->ClosedByServer());
}

TEST_F(BoundedHttpServerTest, IdleConnectionsHoldNoWorkerAndAreClosedAfterTheIdleTime) {
    constexpr std::size_t kIdle = 1000;
    // The test holds both ends of every connection.
    if (!AllowOpenFiles(2 * kIdle + 256)) {
        GTEST_SKIP() << "this system does not allow " << 2 * kIdle + 256 << " open files";
    }
    RHttpLimits limits;
    limits.nIdleMs = 2000;
    Serve(limits);
    const RSimLogin login = *pWorld->Login("idle");
    std::vector<std::unique_ptr<TClientSocket>> idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
        idle.push_back(Connect());  // and send nothing
    }

    // Both requests come after the thousand silent connections are open. The timeouts turn a
    // missing answer into an empty result, which the asserts catch before it is dereferenced.
    httplib::Client client("127.0.0.1", pServer->Port());
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    const auto state = client.Get("/sim/state");
    ASSERT_TRUE(state) << httplib::to_string(state.error());
    EXPECT_EQ(state->status, 200);
    const auto command = Command(client, login);
    ASSERT_TRUE(command) << httplib::to_string(command.error());
    EXPECT_EQ(json::parse(command->body).at("ret").as_int64(), 0);

    // Every idle connection is closed once its idle time has passed.
    const auto tpDeadline = TClock::now() + std::chrono::milliseconds(limits.nIdleMs) + 5s;
    // The deadline is counted from after the last connection was opened: 2 s of idle time and 5 s
    // of slack.
    EXPECT_EQ(CountClosedByServer(idle, kIdle, tpDeadline), kIdle);
}

TEST_F(BoundedHttpServerTest, WhenTooManyConnectionsWaitTheLongestWaitingAreClosed) {
    constexpr std::size_t kIdle = 300;
    if (!AllowOpenFiles(2 * kIdle + 256)) {
        GTEST_SKIP() << "this system does not allow " << 2 * kIdle + 256 << " open files";
    }
    RHttpLimits limits;
    limits.nMaxWaitingConnections = 100;
    limits.nIdleMs = 60'000;  // only crowding closes connections here
    Serve(limits);
    std::vector<std::unique_ptr<TClientSocket>> idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
        // Opened in order, so the back of the vector is the newest connection; the last check
        // relies on that.
        idle.push_back(Connect());
    }
    httplib::Client client("127.0.0.1", pServer->Port());
    client.set_read_timeout(5s);
    const auto state = client.Get("/sim/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);

    // 300 opened and 100 allowed to wait leaves 200 to close. The check is for at least that many,
    // since the client's own connection can take a waiting place too and push out one more.
    const std::size_t nOver = kIdle - limits.nMaxWaitingConnections;
    EXPECT_GE(CountClosedByServer(idle, nOver, TClock::now() + 5s), nOver);
    // The newest connections were kept.
    pollfd pfd{idle.back()->Fd(), POLLIN, 0};
    // With a timeout of 0, poll only looks. A connection closed by the server would be readable
    // and give 1; 0 means that neither data nor an end has arrived.
    EXPECT_EQ(poll(&pfd, 1, 0), 0);
}

TEST_F(BoundedHttpServerTest, LargePostsLeaveTheRequestLogAndItsReplySmall) {
    Serve();
    const RSimLogin login = *pWorld->Login("poster");
    // 200 form posts of 256 KiB each, 64 fields of 4 KiB: 50 MiB that the log used to keep whole.
    std::string body = fmt::format("userid={}&sid={}&t=1001", login.nUid, login.szSid);
    // Adds f0 to f63 to the three fields of the command, so a post has 67 fields; the
    // droppedFields check below counts on this number.
    for (int i = 0; i < 64; ++i) {
        body += fmt::format("&f{}={}", i, std::string(4096, 'x'));
    }
    constexpr std::size_t kPosts = 200;
    httplib::Client client("127.0.0.1", pServer->Port());
    client.set_read_timeout(10s);
    for (std::size_t i = 0; i < kPosts; ++i) {
        const auto res = client.Post(std::string(kService), body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
    }

    EXPECT_LE(pWorld->RequestLogBytes(), TSimWorld::kRequestLogBytes);
    const auto log = client.Get("/sim/requests");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, 200);
    EXPECT_LE(log->body.size(), TSimWorld::kRequestLogBytes);
    // The posts total over 52 million bytes, so the reply must stay under about 5.2 million even
    // if kRequestLogBytes is raised.
    EXPECT_LT(log->body.size(), kPosts * body.size() / 10);
    const json::array entries = json::parse(log->body).as_array();
    // All 200 posts are still listed: the log stays small by shortening entries, not by dropping
    // them.
    ASSERT_EQ(entries.size(), kPosts);
    for (const json::value& entry : entries) {
        const json::array& fields = entry.at("fields").as_array();
        EXPECT_EQ(fields.size(), TSimWorld::kMaxLoggedFields);
        EXPECT_EQ(entry.at("droppedFields").as_int64(), 67 - static_cast<std::int64_t>(TSimWorld::kMaxLoggedFields));
        // A field is a pair of name and value. The last one kept is a pad of 4096 bytes, cut to
        // kMaxLoggedTextBytes with an ellipsis added. This needs kMaxLoggedFields to be above 3,
        // past userid, sid and t.
        EXPECT_EQ(fields.back().at(1).as_string(), std::string(TSimWorld::kMaxLoggedTextBytes, 'x') + "…");
        EXPECT_EQ(entry.at("ret").as_int64(), 0);
    }
}

TEST_F(BoundedHttpServerTest, OrdinaryRequestsShareAConnectionPipelinedOrInPieces) {
    Serve();
    const RSimLogin login = *pWorld->Login("keeper");
    const std::string command = fmt::format("userid={}&sid={}&t=1001", login.nUid, login.szSid);
    auto pSocket = Connect();

    // A post and a page in one write: the post's body ends where its length says and the page follows.
    const RRawReply first =
        pSocket->Exchange(Whole(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {}\r\n\r\n{}"
                                            "GET /sim/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                            kService, command.size(), command)));
    EXPECT_EQ(first.nStatus, 200);
    EXPECT_EQ(json::parse(first.szBody).at("ret").as_int64(), 0) << first.szBody;
    // Reads without sending: the request for this reply went out with the first write. What the
    // server read past the post's body must be kept and taken as the start of the next request.
    const RRawReply second = pSocket->Read();
    EXPECT_EQ(second.nStatus, 200);
    // The post is counted; the page request that asks is not.
    EXPECT_EQ(json::parse(second.szBody).at("requests").as_int64(), 1) << second.szBody;

    // A head in pieces, cut inside a line and between CR and LF, on the same connection.
    const std::vector<std::string> pieces{"GET /sim/st", "ate HTTP/1.1\r", "\nHost: 127.0.0.1\r\n\r", "\n"};
    // Walks through the four pieces on the socket already used twice. The lone line feed of the
    // last piece ends the head, so a full request exists only once it has arrived.
    const RRawReply third = pSocket->Exchange([&, i = std::size_t{0}]() mutable -> std::string {
        if (i > 0) {
            std::this_thread::sleep_for(20ms);  // so that the pieces arrive one by one
        }
        return i < pieces.size() ? pieces[i++] : std::string();
    });
    EXPECT_EQ(third.nStatus, 200);
    EXPECT_EQ(pWorld->Requests().size(), 1u);
}

}  // namespace
}  // namespace mossbell::sim
