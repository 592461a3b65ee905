// The webhook kept as its options ask: remade only when they change, what became of them told, the hook's own
// lines handed to the user-interface thread, and what is queued sent before the program ends.

#include "notify/WebhookKeeper.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mossbell::test {
namespace {

// Gives the keeper two callbacks that end in this fixture: log lines go straight into Lines, while
// jobs wait in F_jobs until a test calls TakeJobs. That makes the hand-off visible, because a line
// sent through a job is missing from Lines before the call and present after it. F_mutex guards
// the jobs, which may be handed over from another thread; Lines has no lock and belongs to the
// test's own thread.
class WebhookKeeperTest : public ::testing::Test {
  protected:
    // Runs the jobs handed to "the user-interface thread" so far.
    void TakeJobs() {
        std::vector<std::function<void()>> Taken;
        {
            std::lock_guard Lock(F_mutex);
            // The jobs are swapped out under the lock and run after it is released. A job that
            // handed over another one would otherwise lock the same mutex twice.
            Taken.swap(F_jobs);
        }
        for (const auto& fnJob : Taken) {
            fnJob();
        }
    }
    bool Logged(const std::string& szStart) const {
        for (const std::string& szLine : Lines) {
            if (szLine.starts_with(szStart)) {
                return true;
            }
        }
        return false;
    }

    RecordingServer Server;
    std::vector<std::string> Lines;
    TWebhookKeeper Keeper{[this](const std::string& szLine) { Lines.push_back(szLine); },
                          [this](std::function<void()> fnJob) {
                              std::lock_guard Lock(F_mutex);
                              F_jobs.push_back(std::move(fnJob));
                          }};

  private:
    std::mutex F_mutex;
    std::vector<std::function<void()>> F_jobs;
};

TEST_F(WebhookKeeperTest, RemakesTheHookOnlyWhenItsOptionsChangeAndTellsWhatBecameOfThem) {
    Keeper.Apply("javascript:alert(1)", "ntfy", "all");
    EXPECT_EQ(Keeper.Notifier(), nullptr);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_TRUE(Logged("[SYSTEM]网络通知地址不可用，通知未开启：")) << Lines[0];
    // A refused setup is remembered too, so applying it again does not repeat the complaint.
    Keeper.Apply("javascript:alert(1)", "ntfy", "all");
    EXPECT_EQ(Lines.size(), 1u);

    Keeper.Apply(Server.Url("/hook/t0ken"), "ntfy", "session_lost");
    ASSERT_NE(Keeper.Notifier(), nullptr);
    EXPECT_TRUE(Logged("[SYSTEM]网络通知已开启："));
    const TWebhookNotifier* pFirst = Keeper.Notifier();
    // Counted along with the pointer, since a remade hook could land at the same address but would
    // log its start again.
    const std::size_t nLines = Lines.size();
    Keeper.Apply(Server.Url("/hook/t0ken"), "ntfy", "session_lost");
    EXPECT_EQ(Keeper.Notifier(), pFirst);
    EXPECT_EQ(Lines.size(), nLines);

    // Only the format differs here, and that alone has to give a new notifier.
    Keeper.Apply(Server.Url("/hook/t0ken"), "json", "session_lost");
    ASSERT_NE(Keeper.Notifier(), nullptr);
    EXPECT_EQ(Keeper.Notifier()->Config().Format, TWebhookFormat::Json);
    Keeper.Apply("", "json", "session_lost");
    EXPECT_EQ(Keeper.Notifier(), nullptr);
}

TEST_F(WebhookKeeperTest, FinishSendsWhatIsQueuedAndTheHooksLinesReachTheLogThroughTheHandOff) {
    // With 500 as the answer to every request, both the first attempt and the retry fail.
    Server.SetHandler([](const RRecordedRequest&) { return Reply(500, "no"); });
    Keeper.Apply(Server.Url("/hook/t0ken"), "ntfy", "all");
    ASSERT_NE(Keeper.Notifier(), nullptr);
    Keeper.Notify(MakeNotice(TNotice::NetworkDown, "勇者"));
    // Finish has to return only after the sending is over, since the requests are counted next
    // without any wait.
    Keeper.Finish();
    EXPECT_EQ(Keeper.Notifier(), nullptr);
    EXPECT_EQ(Server.Requests().size(), 2u);  // the attempt and its retry
    // The failure line exists by now but still sits in a job, so the log must not show it yet.
    EXPECT_FALSE(Logged("[SYSTEM]网络通知发送失败"));
    TakeJobs();
    EXPECT_TRUE(Logged("[SYSTEM]网络通知发送失败（http://127.0.0.1:" + std::to_string(Server.Port()) + "）"));
    for (const std::string& szLine : Lines) {
        EXPECT_EQ(szLine.find("t0ken"), std::string::npos) << szLine;
    }
    // Nothing goes out after.
    Keeper.Notify(MakeNotice(TNotice::NetworkDown, "勇者"));
    EXPECT_EQ(Server.Requests().size(), 2u);
}

}  // namespace
}  // namespace mossbell::test
