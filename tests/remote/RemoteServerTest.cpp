// The status server over loopback: a client on another thread, the test's loop taking the hand-offs.

#include "remote/RemoteHost.h"
#include "remote/RemoteServer.h"
#include "threading/EventLoopUiThread.h"

#include <httplib.h>
#include <boost/json.hpp>

#include <gtest/gtest.h>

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

const std::string kToken(64, '7');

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
    const auto ByCookie = Client([&] {
        return Http().Post("/api/switch/2", {{"Cookie", "mossbell_token=" + kToken}, {"Origin", "http://evil.test"}},
                           R"({"on":true})", "application/json");
    });
    ASSERT_TRUE(ByCookie);
    EXPECT_EQ(ByCookie->status, 200);
    EXPECT_EQ(Host.Switches, (std::vector<std::pair<int, bool>>{{2, true}}));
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
