// The status server kept as the options ask: started, moved, stopped, refused, and retired off the
// user-interface thread while a worker of the server waits for it.

#include "remote/RemoteHost.h"
#include "remote/RemoteKeeper.h"
#include "settings/untIniOptions.h"
#include "support/TempDir.h"
#include "threading/EventLoopUiThread.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

namespace mossbell {
namespace {

using namespace std::chrono_literals;
using TOutcome = RRemoteApplied::TOutcome;

// Counts the Status calls, so that a test can tell whether a request got as far as the host. The
// counter has no lock: it relies on Status running on the test's thread, where the hand-offs are
// taken.
class TStatusHost final : public TRemoteHost {
  public:
    RRemoteStatus Status() override {
        ++nStatus;
        return {};
    }
    std::optional<std::filesystem::path> RecordsFile() const override { return std::nullopt; }
    void SetSwitch(int, bool) override {}
    bool Run(const std::string&) override { return false; }
    void Pause() override {}
    void Resume() override {}

    int nStatus = 0;
};

// The loop of the test, which also says when a worker has handed something to it.
class TWatchedUi final : public UiThread {
  public:
    // The flag is set before the call is passed on, because the worker then blocks in the loop's
    // runSync until the loop takes it. Set afterwards, it would leave WaitForHandOff waiting for
    // ever.
    void runSync(std::function<void()> fn) override {
        {
            std::lock_guard Lock(F_mutex);
            F_bHandedOff = true;
        }
        F_handedOff.notify_all();
        Loop.runSync(std::move(fn));
    }
    bool isUiThread() const override { return Loop.isUiThread(); }
    // Blocks without turning the loop, so the worker's call stays untaken. The condition covers a
    // hand-off that came before the wait began. The flag is not reset, so this announces the first
    // hand-off only.
    void WaitForHandOff() {
        std::unique_lock Lock(F_mutex);
        F_handedOff.wait(Lock, [this] { return F_bHandedOff; });
    }

    EventLoopUiThread Loop;

  private:
    std::mutex F_mutex;
    std::condition_variable F_handedOff;
    bool F_bHandedOff = false;
};

class RemoteKeeperTest : public ::testing::Test {
  protected:
    test::TempDir Work;
    std::shared_ptr<EventLoopUiThread> pUi = std::make_shared<EventLoopUiThread>();
    // The keepers are locals of the tests, so they are gone before the host whose address they
    // hold.
    TStatusHost Host;
};

TEST_F(RemoteKeeperTest, ReadsTheOptionsWithTheirDefaultsAndRange) {
    TIniOptions Options;
    Options.RemoteEnabled(true);
    Options.RemotePort(70000);
    // 70000 is brought down to the highest port, 65535, and the address, not set yet, has its
    // default.
    EXPECT_EQ(RemoteOptionsOf(Options), (RRemoteOptions{true, 65535, "127.0.0.1"}));
    Options.RemotePort(8100);
    Options.RemoteBind("0.0.0.0");
    EXPECT_EQ(RemoteOptionsOf(Options), (RRemoteOptions{true, 8100, "0.0.0.0"}));
}

TEST_F(RemoteKeeperTest, StartsMovesAndStopsAsTheOptionsAsk) {
    TRemoteKeeper Keeper(pUi, Work.path() / "remote-token", &Host);
    // The first Apply reports Off although nothing was running; only the same options a second
    // time are Unchanged.
    EXPECT_EQ(Keeper.Apply({false, 0, "127.0.0.1"}).Outcome, TOutcome::Off);
    EXPECT_EQ(Keeper.Apply({false, 0, "127.0.0.1"}).Outcome, TOutcome::Unchanged);
    EXPECT_EQ(Keeper.Server(), nullptr);

    // Port 0 lets the system pick a free port, so Server()->Port() is where the real one is found.
    const RRemoteApplied Started = Keeper.Apply({true, 0, "127.0.0.1"});
    ASSERT_EQ(Started.Outcome, TOutcome::Listening);
    EXPECT_TRUE(Started.Token.bCreated);
    EXPECT_EQ(Started.Token.szHex.size(), 2 * kRemoteTokenBytes);
    ASSERT_NE(Keeper.Server(), nullptr);
    const TRemoteServer* pFirst = Keeper.Server();
    EXPECT_EQ(Keeper.Apply({true, 0, "127.0.0.1"}).Outcome, TOutcome::Unchanged);
    EXPECT_EQ(Keeper.Server(), pFirst);

    // Another address: a new server, with the token kept in the file.
    const RRemoteApplied Moved = Keeper.Apply({true, 0, "localhost"});
    ASSERT_EQ(Moved.Outcome, TOutcome::Listening);
    EXPECT_FALSE(Moved.Token.bCreated);
    EXPECT_EQ(Moved.Token.szHex, Started.Token.szHex);
    ASSERT_NE(Keeper.Server(), nullptr);
    const int nPort = Keeper.Server()->Port();
    httplib::Client Http("localhost", nPort);
    Http.set_read_timeout(10, 0);
    // The request needs a thread of its own: its answer comes from Status, which is handed to the
    // loop that runUntil turns below. A Get on this thread would block that loop.
    auto Reply = std::async(std::launch::async, [&] {
        return Http.Get("/api/status", {{"Authorization", "Bearer " + Moved.Token.szHex}});
    });
    ASSERT_TRUE(pUi->runUntil([&] { return Reply.wait_for(0s) == std::future_status::ready; }, 30s, 2ms));
    const auto Status = Reply.get();
    ASSERT_TRUE(Status);
    EXPECT_EQ(Status->status, 200);
    EXPECT_EQ(Host.nStatus, 1);

    EXPECT_EQ(Keeper.Apply({false, nPort, "localhost"}).Outcome, TOutcome::Off);
    EXPECT_EQ(Keeper.Server(), nullptr);
}

TEST_F(RemoteKeeperTest, ARefusedAddressIsTriedAgainOnEveryApplyAndARefusedTokenStartsNothing) {
    TRemoteKeeper Holder(pUi, Work.path() / "remote-token", &Host);
    ASSERT_EQ(Holder.Apply({true, 0, "127.0.0.1"}).Outcome, TOutcome::Listening);
    // Holder was asked for port 0, so the port it really got is read back; it stays in use while
    // Holder listens.
    const RRemoteOptions Taken{true, Holder.Server()->Port(), "127.0.0.1"};

    TRemoteKeeper Keeper(pUi, Work.path() / "remote-token", &Host);
    const RRemoteApplied Refused = Keeper.Apply(Taken);
    EXPECT_EQ(Refused.Outcome, TOutcome::BindRefused);
    EXPECT_FALSE(Refused.szError.empty());
    EXPECT_EQ(Refused.Token.szHex.size(), 2 * kRemoteTokenBytes);  // loaded before the address was tried
    EXPECT_EQ(Keeper.Server(), nullptr);
    // The same options, yet not Unchanged: a refused address does not count as applied. That is
    // why the next try succeeds without new options once Holder has let the port go.
    EXPECT_EQ(Keeper.Apply(Taken).Outcome, TOutcome::BindRefused);
    Holder.Close();
    EXPECT_EQ(Holder.Server(), nullptr);
    EXPECT_EQ(Keeper.Apply(Taken).Outcome, TOutcome::Listening);

    // A token file that others may read is never taken.
    const std::filesystem::path OpenToken = Work.path() / "open-token";
    // The text has the length of a real token, so that the permission added next is what the
    // refusal rests on.
    std::ofstream(OpenToken) << std::string(64, 'a') << "\n";
    std::filesystem::permissions(OpenToken, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    TRemoteKeeper Open(pUi, OpenToken, &Host);
    const RRemoteApplied NoToken = Open.Apply({true, 0, "127.0.0.1"});
    EXPECT_EQ(NoToken.Outcome, TOutcome::TokenRefused);
    EXPECT_NE(NoToken.szError.find(OpenToken.filename().string()), std::string::npos) << NoToken.szError;
    EXPECT_EQ(Open.Server(), nullptr);
}

TEST_F(RemoteKeeperTest, ClosingTakesTheHandOffsOfAWorkerThatWaitsForThisThread) {
    auto pWatched = std::make_shared<TWatchedUi>();
    // The last argument gives the keeper a way to run the queued hand-offs on this thread while
    // Close waits for the server to end. Without it the worker would stay blocked.
    TRemoteKeeper Keeper(pWatched, Work.path() / "remote-token", &Host,
                         [pWatched] { pWatched->Loop.processPending(); });
    const RRemoteApplied Started = Keeper.Apply({true, 0, "127.0.0.1"});
    ASSERT_EQ(Started.Outcome, TOutcome::Listening);
    httplib::Client Http("127.0.0.1", Keeper.Server()->Port());
    Http.set_read_timeout(10, 0);
    auto Reply = std::async(std::launch::async, [&] {
        return Http.Get("/api/status", {{"Authorization", "Bearer " + Started.Token.szHex}});
    });
    // A worker waits for this thread, which takes nothing until the keeper closes: destroying the server on
    // this thread would wait for that worker for ever.
    pWatched->WaitForHandOff();
    Keeper.Close();
    EXPECT_EQ(Keeper.Server(), nullptr);
    const auto Status = Reply.get();
    // The hand-off found no host: the server was stopped before this thread took it.
    EXPECT_EQ(Host.nStatus, 0);
    // Stopping may also cut the connection before the answer is out, so no reply is accepted too;
    // one that does arrive must be the 503.
    if (Status) {
        EXPECT_EQ(Status->status, 503);
    }
}

}  // namespace
}  // namespace mossbell
