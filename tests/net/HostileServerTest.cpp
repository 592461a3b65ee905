// The client profile against servers that misbehave on purpose: bodies without end, trickles, connections
// that never complete, redirects that would carry the session elsewhere. Each request must end in bounded
// time and memory, with a failure that says why.

#include "net/WebClient.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

// An HTTP server on 127.0.0.1 whose routes a test writes with cpp-httplib's own streaming calls.
class StreamingServer {
  public:
    // fnRoutes sets the routes up before the server starts listening.
    explicit StreamingServer(const std::function<void(httplib::Server&, StreamingServer&)>& fnRoutes) {
        // Routes go in before the bind and the thread, so no request can meet a half-filled route
        // table.
        fnRoutes(F_server, *this);
        // The system picks a free port. Binding here, not on the thread, means F_nPort is settled
        // before Url() can be called.
        F_nPort = F_server.bind_to_any_port("127.0.0.1");
        F_thread = std::thread([this] { F_server.listen_after_bind(); });
        // Waits at most 1000 x 5 ms = 5 s for the listener thread to report that it runs, then
        // returns either way.
        for (int i = 0; i < 1000 && !F_server.is_running(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
    }
    ~StreamingServer() {
        // The flag goes up before stop(), so that a provider still streaming gives up at its next
        // call. join() waits for listen_after_bind to return, which an endless body could
        // otherwise hold up.
        bStop = true;
        F_server.stop();
        F_thread.join();
    }
    std::string Url(const std::string& szPath) const { return "http://127.0.0.1:" + std::to_string(F_nPort) + szPath; }

    // Atomic because the destroying thread writes it while the server's own threads read it from
    // the content providers.
    std::atomic<bool> bStop{false};

  private:
    httplib::Server F_server;
    int F_nPort = 0;
    std::thread F_thread;
};

// The high-water mark of the whole process, test server included; it never falls again. Linux
// reports ru_maxrss in kilobytes, hence the division. The only caller is compiled out under the
// address sanitizer, so the function may go unused.
[[maybe_unused]] long PeakResidentMb() {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss / 1024;
}

// Turns the outcome into text that a test can compare. The reply itself is dropped, and an
// exception of another type passes through and fails the test.
std::string FailureOf(const std::function<std::string()>& fnRequest) {
    try {
        fnRequest();
    } catch (const THttpError& e) {
        return e.what();
    }
    return "no failure";
}

TEST(HostileServerTest, BodiesBeyondTheCapFailWithinBoundedMemory) {
    // One 64 KB buffer serves every write, so the server side adds little to the measured memory.
    // It is declared before Server and so outlives the handlers that refer to it.
    const std::string szChunk(1 << 16, 'x');
    // 150 MB announced by its length, 150 MB chunked, and a chunked body without end.
    const auto Stream = [&](StreamingServer& Server, std::size_t nTotal) {
        // nTotal is copied because the handler is called long after Stream has returned.
        return [&, nTotal](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/json", [&, nTotal, nSent = std::size_t{0}](size_t, httplib::DataSink& sink) mutable {
                    // A total of 0 means no end. With 150 MB, 157286400 / 65536 = 2400 chunks go
                    // out before done() closes the body properly.
                    if (Server.bStop || (nTotal != 0 && nSent >= nTotal)) {
                        sink.done();
                        return true;
                    }
                    nSent += szChunk.size();
                    return sink.write(szChunk.data(), szChunk.size());
                });
        };
    };
    StreamingServer Server([&](httplib::Server& Routes, StreamingServer& Self) {
        Routes.Get("/chunked", Stream(Self, 150u << 20));
        Routes.Get("/endless", Stream(Self, 0));
        Routes.Get("/long", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(150u << 20, "application/json",
                                     [&](size_t nOffset, size_t nLength, httplib::DataSink& sink) {
                                         // nLength is what remains of the announced length, so the
                                         // piece must not exceed it.
                                         const std::size_t n = std::min(nLength, szChunk.size());
                                         (void)nOffset;
                                         return !Self.bStop && sink.write(szChunk.data(), n);
                                     });
        });
    });

    // The figure is taken after the first reply, 150 MB in chunks, as a server would send it.
    for (const char* szPath : {"/chunked", "/long", "/endless"}) {
        SCOPED_TRACE(szPath);
        const std::string szFailure = FailureOf([&] { return CreateWebClient(false)->Get(Server.Url(szPath)); });
        EXPECT_EQ(szFailure, "Reply larger than 64 MB refused");
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's quarantine keeps freed memory on purpose
        if (std::string_view(szPath) == "/chunked") {
            // Only the first path can be measured this way, since the peak would carry over to
            // later ones. The bound leaves room for the 64 MB cap and for the test process itself.
            EXPECT_LT(PeakResidentMb(), 200) << "a reply beyond the cap was kept in memory";
        }
#endif
    }
}

TEST(HostileServerTest, ATrickleEndsWithinTheReadTimeOutsBound) {
    StreamingServer Server([](httplib::Server& Routes, StreamingServer& Self) {
        Routes.Get("/trickle", [&Self](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [&Self](size_t, httplib::DataSink& sink) {
                // One byte every 500 ms: never a stall, never done.
                for (int i = 0; i < 10 && !Self.bStop; ++i) {
                    std::this_thread::sleep_for(50ms);
                }
                return !Self.bStop && sink.write("x", 1);
            });
        });
    });
    auto pClient = CreateWebClient(false);
    // Twice the gap between two bytes, so a limit on each single read would never fire; the
    // transfer has to be ended for being too slow overall.
    pClient->SetReadTimeout(1000ms);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_NE(FailureOf([&] { return pClient->Get(Server.Url("/trickle")); }), "no failure");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s) << "bounded by the slow-transfer limit";
}

TEST(HostileServerTest, AConnectionThatNeverCompletesEndsWithinTheReadTimeOut) {
    // A listener that never accepts, its queue filled, drops further connection attempts.
    const int nListener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(nListener, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the system chooses the port; getsockname below reads it back
    // for the connections that follow.
    ASSERT_EQ(::bind(nListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ASSERT_EQ(::listen(nListener, 0), 0);
    socklen_t nLength = sizeof Address;
    ::getsockname(nListener, reinterpret_cast<sockaddr*>(&Address), &nLength);
    std::vector<int> Fillers;
    // Eight attempts are meant to overfill a queue opened with a backlog of 0. The sockets are
    // non-blocking, because a connect that never completes would otherwise hang the test itself;
    // its result is ignored for the same reason.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        // The descriptors stay open until the request has ended, so that their places in the queue
        // remain taken.
        Fillers.push_back(fd);
    }

    auto pClient = CreateWebClient(false);
    pClient->SetReadTimeout(500ms);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_NE(
        FailureOf([&] { return pClient->Get("http://127.0.0.1:" + std::to_string(ntohs(Address.sin_port)) + "/"); }),
        "no failure");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s) << "libcurl's own connect limit is 300 s";
    for (const int fd : Fillers) {
        ::close(fd);
    }
    ::close(nListener);
}

TEST(HostileServerTest, RedirectsOfSessionRequestsStayWithTheirHost) {
    RecordingServer Elsewhere;
    RecordingServer Service;
    Service.SetHandler([&](const RRecordedRequest& req) {
        RReply r;
        if (req.szPath == "/away") {
            // 307 keeps the method and the body, so a client that follows it posts the sid to the
            // other server.
            r.nStatus = 307;
            r.Headers.emplace("Location", Elsewhere.Url("/service/main.ashx"));
        } else if (req.szPath == "/here") {
            r.nStatus = 308;
            // A relative location resolves against the server that sent it, so this redirect stays
            // within the rule.
            r.Headers.emplace("Location", "/final");
        } else {
            r.szBody = "final";
        }
        return r;
    });
    // Case 0 runs without the rule and case 1 with it. The outcome of case 0 shows only in the
    // request count after the loop: one from case 0 plus none from case 1.
    for (const int nCase : {0, 1}) {
        auto pClient = CreateWebClient(false);
        pClient->SetSameOriginRedirects(nCase == 1);
        const std::string szResult =
            FailureOf([&] { return pClient->Post(Service.Url("/away"), "userid=1&sid=secret&t=1001"); });
        if (nCase == 1) {
            EXPECT_EQ(szResult, "Redirect to another host refused");
        }
    }
    EXPECT_EQ(Elsewhere.Requests().size(), 1u) << "only the client without the rule followed";

    auto pClient = CreateWebClient(false);
    pClient->SetSameOriginRedirects(true);
    EXPECT_EQ(pClient->Post(Service.Url("/here"), "t=1"), "final") << "the same host may still redirect";
}

TEST(HostileServerTest, AHeaderValueWithALineBreakIsRefused) {
    RecordingServer Service;
    auto pClient = CreateWebClient(false);
    // Sent as it stands, the value would end the Referer line and start a header of its own. The
    // setter is called outside FailureOf, so the refusal has to come from Post, before anything
    // reaches the server.
    pClient->SetReferer("http://game.test/\r\nX-Injected: 1");
    EXPECT_EQ(FailureOf([&] { return pClient->Post(Service.Url("/service/main.ashx"), "t=1"); }),
              "Header value with a line break refused");
    EXPECT_TRUE(Service.Requests().empty());
}

}  // namespace
}  // namespace mossbell::test
