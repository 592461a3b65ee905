// The status server over loopback: a client on another thread, the test's loop taking the hand-offs.

#include "remote/RemoteHost.h"
#include "remote/RemoteServer.h"
#include "support/RawHttp.h"
#include "threading/EventLoopUiThread.h"

#include <httplib.h>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace mossbell {
namespace {

// How often a wait looks at a condition that no hand-off or wake-up announces.
constexpr auto kPoll = std::chrono::milliseconds(2);

namespace json = boost::json;
using namespace std::chrono_literals;

// How much the process may grow while refusing the cases below: a few MB; more under AddressSanitizer, whose
// quarantine keeps freed memory from being used again, so that even the clients' own requests add up there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxGrowthKiB = 32 * 1024;
#else
constexpr long kMaxGrowthKiB = 4 * 1024;
#endif
using test::Chunked;
using test::RRawReply;
using test::TClientSocket;
using test::Whole;
using TClock = std::chrono::steady_clock;

const std::string kToken(64, '7');
const std::string kBearer = "Authorization: Bearer " + kToken + "\r\n";

// The memory this process holds, in KiB.
long ResidentKiB() {
    std::ifstream Status("/proc/self/status");
    std::string szLine;
    while (std::getline(Status, szLine)) {
        if (szLine.starts_with("VmRSS:")) {
            return std::stol(szLine.substr(6));
        }
    }
    return -1;
}

class TCountingHost final : public TRemoteHost {
  public:
    explicit TCountingHost(std::thread::id Ui) : F_ui(Ui) {}
    RRemoteStatus Status() override {
        bOnUiThread = bOnUiThread && std::this_thread::get_id() == F_ui;
        RRemoteStatus Status;
        Status.Log = {"[SYSTEM]一"};
        return Status;
    }
    std::optional<std::filesystem::path> RecordsFile() const override { return std::nullopt; }
    void SetSwitch(int nSlot, bool bOn) override {
        bOnUiThread = bOnUiThread && std::this_thread::get_id() == F_ui;
        Switches.emplace_back(nSlot, bOn);
    }
    bool Run(const std::string&) override { return false; }
    void Pause() override {}
    void Resume() override {}

    std::vector<std::pair<int, bool>> Switches;
    bool bOnUiThread = true;

  private:
    std::thread::id F_ui;
};

class RemoteServerTest : public ::testing::Test {
  protected:
    // Runs fn on a thread of its own, serving hand-offs until it returns.
    template <typename Fn>
    auto Client(Fn fn) {
        auto Result = std::async(std::launch::async, fn);
        EXPECT_TRUE(pUi->runUntil([&] { return Result.wait_for(0s) == std::future_status::ready; }, 30s, kPoll));
        return Result.get();
    }

    httplib::Client Http() const {
        httplib::Client c("127.0.0.1", pServer->Port());
        c.set_read_timeout(10, 0);
        return c;
    }

    std::shared_ptr<EventLoopUiThread> pUi = std::make_shared<EventLoopUiThread>();
    TCountingHost Host{std::this_thread::get_id()};
    std::unique_ptr<TRemoteServer> pServer =
        std::make_unique<TRemoteServer>(RRemoteServerSetup{"127.0.0.1", 0, kToken}, pUi);
};

TEST_F(RemoteServerTest, ServesThePageAndTheApiWithTheTokenOnly) {
    pServer->SetHost(&Host);
    EXPECT_GT(pServer->Port(), 0);
    EXPECT_EQ(pServer->Url(), "http://127.0.0.1:" + std::to_string(pServer->Port()) + "/");
    EXPECT_TRUE(pServer->Loopback());

    const auto Page = Client([&] { return Http().Get("/"); });
    ASSERT_TRUE(Page);
    EXPECT_EQ(Page->status, 200);
    EXPECT_EQ(Page->get_header_value("Content-Type"), "text/html; charset=utf-8");

    const auto Refused = Client([&] { return Http().Get("/api/status"); });
    ASSERT_TRUE(Refused);
    EXPECT_EQ(Refused->status, 401);
    EXPECT_EQ(Refused->get_header_value("WWW-Authenticate"), "Bearer");

    const auto Status = Client([&] { return Http().Get("/api/status", {{"Authorization", "Bearer " + kToken}}); });
    ASSERT_TRUE(Status);
    EXPECT_EQ(Status->status, 200);
    EXPECT_EQ(Status->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(Status->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(json::parse(Status->body).at("log"), json::parse(R"(["[SYSTEM]一"])"));
    const auto Switch = Client([&] {
        return Http().Post("/api/switch/2", {{"Authorization", "Bearer " + kToken}}, R"({"on":true})",
                           "application/json");
    });
    ASSERT_TRUE(Switch);
    EXPECT_EQ(Switch->status, 200);
    EXPECT_EQ(Host.Switches, (std::vector<std::pair<int, bool>>{{2, true}}));
    // A cookie reaches every port of the host, whatever server listens there: it opens nothing.
    const auto ByCookie = Client([&] {
        return Http().Post("/api/switch/3", {{"Cookie", "mossbell_token=" + kToken}}, R"({"on":true})",
                           "application/json");
    });
    ASSERT_TRUE(ByCookie);
    EXPECT_EQ(ByCookie->status, 401);
    EXPECT_TRUE(Host.bOnUiThread) << "every host call on the user-interface thread";
    for (const httplib::Result* r : {&Page, &Refused, &Status, &ByCookie}) {
        for (const auto& [szName, szValue] : (*r)->headers) {
            EXPECT_EQ(szName.rfind("Access-Control-", 0), std::string::npos) << "no CORS header: " << szName;
        }
    }

    // A form from another site cannot carry JSON, nor can a preflight get anything.
    const auto Form = Client([&] {
        return Http().Post("/api/switch/2", {{"Authorization", "Bearer " + kToken}}, "on=true",
                           "application/x-www-form-urlencoded");
    });
    EXPECT_EQ(Form->status, 415);
    const auto Preflight = Client([&] { return Http().Options("/api/switch/2"); });
    EXPECT_EQ(Preflight->status, 401);
    const auto Big = Client([&] {
        return Http().Post("/api/switch/2", {{"Authorization", "Bearer " + kToken}}, std::string(100 * 1024, ' '),
                           "application/json");
    });
    EXPECT_EQ(Big->status, 413) << "bodies are small";
    EXPECT_EQ(Host.Switches.size(), 1u);
}

// Requests as a stranger on the network may send them: each is refused, from its head where it can be, and
// the server keeps nothing of them.
TEST_F(RemoteServerTest, HeadsAndBodiesOverTheLimitsAreRefusedAndNoBodyIsReadWithoutTheToken) {
    pServer->SetHost(&Host);
    const std::string szChunked = "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
    std::string szManyHeaders = "GET /api/status HTTP/1.1\r\nHost: x\r\n" + kBearer;
    for (int i = 0; i < 97; ++i) {
        szManyHeaders += "X-" + std::to_string(i) + ": y\r\n";
    }
    szManyHeaders += "X-last: y\r\n";  // 100 header lines
    const struct {
        const char* szName;
        test::TRequestPieces Request;
        int nStatus;
    } Cases[] = {
        {"a chunked body of 1 MB for the page", Chunked("POST / HTTP/1.1\r\nHost: x\r\n" + szChunked, 1 << 20, 4096),
         413},
        {"a chunked body of 1 MB for the API without the token",
         Chunked("POST /api/switch/1 HTTP/1.1\r\nHost: x\r\n" + szChunked, 1 << 20, 4096), 401},
        {"a chunked body of 1 MB with the token",
         Chunked("POST /api/switch/1 HTTP/1.1\r\nHost: x\r\n" + kBearer + szChunked, 1 << 20, 4096), 413},
        // Only the head is sent: a server that waited for the body would answer nothing.
        {"a body announced without the token",
         Whole("POST /api/pause HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
               "60000\r\n\r\n"),
         401},
        {"a body of 256 MB announced",
         Whole("POST /api/pause HTTP/1.1\r\nHost: x\r\nContent-Length: 268435456\r\n\r\n"), 413},
        {"a body over the limit announced with the token",
         Whole("POST /api/pause HTTP/1.1\r\nHost: x\r\n" + kBearer +
               "Content-Type: application/json\r\nContent-Length: 65537\r\n\r\n"),
         413},
        {"101 header lines", Whole(szManyHeaders + "X-more: y\r\n\r\n"), 431},
        {"100 header lines", Whole(szManyHeaders + "\r\n"), 200},
        {"a header line of 9 KB", Whole("GET / HTTP/1.1\r\nX: " + std::string(9 * 1024, 'a') + "\r\n\r\n"), 431},
        {"a head of 40 KB",
         Whole("GET / HTTP/1.1\r\n" +
               [] {
                   std::string s;
                   for (int i = 0; i < 8; ++i) {
                       s += "X-" + std::to_string(i) + ": " + std::string(5000, 'a') + "\r\n";
                   }
                   return s;
               }() +
               "\r\n"),
         431},
        {"a request line of 9 KB", Whole("GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n\r\n"), 414},
    };
    const long nBefore = ResidentKiB();
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szName);
        TClientSocket Socket(pServer->Port());
        const RRawReply Reply = Client([&] { return Socket.Exchange(c.Request); });
        EXPECT_EQ(Reply.nStatus, c.nStatus) << Reply.szHead;
    }
    // One process for server and clients: what the server kept would show here.
    EXPECT_LT(ResidentKiB() - nBefore, kMaxGrowthKiB);
    EXPECT_EQ(Host.Switches.size(), 0u);
}

// The player's status is answered at once while others hold connections: some send their heads a byte at a
// time, some send nothing.
TEST_F(RemoteServerTest, SlowAndIdleConnectionsKeepNoWorkerFromThePlayer) {
    pServer->SetHost(&Host);
    std::vector<std::unique_ptr<TClientSocket>> Slow;
    std::vector<std::unique_ptr<TClientSocket>> Idle;
    for (int i = 0; i < 8; ++i) {
        Slow.push_back(std::make_unique<TClientSocket>(pServer->Port()));
    }
    for (int i = 0; i < 40; ++i) {
        Idle.push_back(std::make_unique<TClientSocket>(pServer->Port()));
    }
    const std::string szHead = "GET /api/status HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    std::atomic<bool> bDone = false;
    std::thread Trickle([&] {
        for (std::size_t n = 0; !bDone; ++n) {
            for (auto& pSocket : Slow) {
                send(pSocket->Fd(), &szHead[n % szHead.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    for (int i = 0; i < 3; ++i) {
        const auto tpStart = TClock::now();
        const auto Status = Client([&] { return Http().Get("/api/status", {{"Authorization", "Bearer " + kToken}}); });
        const auto Took = TClock::now() - tpStart;
        ASSERT_TRUE(Status);
        EXPECT_EQ(Status->status, 200);
        EXPECT_LT(Took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(Took).count() << " ms";
    }
    bDone = true;
    Trickle.join();
}

TEST_F(RemoteServerTest, StopEndsEveryConnectionWithinASecond) {
    pServer->SetHost(&Host);
    // A head that never ends, a body that never comes (after the token), and a connection that says nothing.
    TClientSocket SlowHead(pServer->Port());
    const std::string szHead = "GET / HTTP/1.1\r\nHost: x\r\n";
    send(SlowHead.Fd(), szHead.data(), szHead.size(), MSG_NOSIGNAL);
    TClientSocket SlowBody(pServer->Port());
    const std::string szPost = "POST /api/pause HTTP/1.1\r\nHost: x\r\n" + kBearer +
                               "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    send(SlowBody.Fd(), szPost.data(), szPost.size(), MSG_NOSIGNAL);
    TClientSocket Silent(pServer->Port());
    // The server has the body's start: its status page answers meanwhile.
    const auto Page = Client([&] { return Http().Get("/"); });
    ASSERT_TRUE(Page);

    const auto tpStart = TClock::now();
    pServer->Stop();
    pServer.reset();
    const auto Took = TClock::now() - tpStart;
    EXPECT_LT(Took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(Took).count() << " ms";
    for (TClientSocket* pSocket : {&SlowHead, &SlowBody, &Silent}) {
        EXPECT_TRUE(pSocket->ClosedByServer(1s));
    }
}

TEST_F(RemoteServerTest, AStoppedServerReachesNoHostAndFreesItsPort) {
    pServer->SetHost(&Host);
    pServer->Stop();
    const auto After = Client([&] { return Http().Get("/api/status", {{"Authorization", "Bearer " + kToken}}); });
    EXPECT_FALSE(After && After->status == 200);

    const int nPort = pServer->Port();
    pServer.reset();
    // The port is free again, and a second server on a port in use is refused.
    TRemoteServer Again(RRemoteServerSetup{"127.0.0.1", nPort, kToken}, pUi);
    EXPECT_EQ(Again.Port(), nPort);
    try {
        TRemoteServer Twice(RRemoteServerSetup{"127.0.0.1", nPort, kToken}, pUi);
        ADD_FAILURE() << "two servers on one port";
    } catch (const TRemoteServerError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(nPort)), std::string::npos) << e.what();
    }
}

TEST_F(RemoteServerTest, AHandOffWaitingAtShutdownIsAnswered503) {
    pServer->SetHost(&Host);
    auto Pending = std::async(std::launch::async, [&] {
        return Http().Get("/api/status", {{"Authorization", "Bearer " + kToken}});
    });
    // The request waits for the loop, which never takes it: hand-offs are shut down instead. Whether it came in
    // before or after, it is answered 503 and the server then stops without waiting on anyone.
    std::this_thread::sleep_for(100ms);
    pUi->shutdown();
    const auto r = Pending.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    pServer.reset();
}

TEST(RemoteServerAddressTest, LoopbackIsTheMachineItselfOnly) {
    for (const char* szAddress : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
        EXPECT_TRUE(IsLoopbackAddress(szAddress)) << szAddress;
    }
    for (const char* szAddress : {"0.0.0.0", "::", "192.168.1.2", "128.0.0.1", "example.test", "", "127.0.0.1x"}) {
        EXPECT_FALSE(IsLoopbackAddress(szAddress)) << szAddress;
    }
}

}  // namespace
}  // namespace mossbell
