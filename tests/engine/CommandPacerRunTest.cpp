// The commands' cap as the engine lives it: the commands of concurrent runs reach the service at the pace the
// cap allows, the session probe takes its turn like any command, and a command that waits for its turn ends
// unsent when its session goes or the engine is released.

#include "support/EngineFixture.h"
#include "support/ManualTickClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace mossbell::test {
namespace {

constexpr std::uint64_t kStartMs = 1'000'000;
constexpr std::uint64_t kSpanMs = 60'000;

class CommandPacerRunTest : public EngineFixture {
  protected:
    struct RArrival {
        std::uint64_t nMs;  // on the manual clock
        int nCmd;
        bool operator==(const RArrival&) const = default;
    };

    void SetUp() override {
        EngineFixture::SetUp();
        pEngine->SetTickClock(pClock);
        Serve();
    }

    // An engine of its own for a case, set up as the fixture's, on the same clock and service.
    void FreshEngine() {
        pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
        pEngine->SetLogComp(&Box);
        pEngine->SetWindowSide(pWindow);
        pRuns = pEngine->Runs();
        pEngine->SetUserInfo("123", "s3ss10n");
        pEngine->SetTickClock(pClock);
    }

    void Serve() {
        Server.SetHandler([this](const RRecordedRequest& Request) {
            {
                std::lock_guard lock(F_mutex);
                F_arrivals.push_back({pClock->MonotonicMs(), Request.Cmd()});
            }
            return Reply(200, Request.Cmd() == 5007 ? szOpenBoxReply : R"({"ret":0,"data":{"username":"Hero"}})");
        });
    }

    std::vector<RArrival> Arrivals() const {
        std::lock_guard lock(F_mutex);
        return F_arrivals;
    }

    // Pumps the runs' hand-offs until nCommands have either reached the service or wait for their turn, and
    // the first waiting one has looked at the clock since it last moved: only then may the clock move on.
    void Settle(std::size_t nCommands) {
        ASSERT_TRUE(pUi->runUntil(
            [&] {
                const std::size_t nWaiting = pEngine->CommandsWaiting();
                return Arrivals().size() + nWaiting == nCommands && (nWaiting == 0 || pClock->WaitingAtNow() == 1);
            },
            std::chrono::seconds(20), kPoll));
    }

    std::shared_ptr<ManualTickClock> pClock = std::make_shared<ManualTickClock>(kStartMs);
    std::string szOpenBoxReply = R"({"ret":0})";

  private:
    mutable std::mutex F_mutex;
    std::vector<RArrival> F_arrivals;
};

TEST_F(CommandPacerRunTest, CommandsOfConcurrentRunsReachTheServiceAtTheCapsPace) {
    pEngine->SetMaxCommandsPerMinute(2);
    constexpr std::size_t kRuns = 5;
    for (std::size_t i = 0; i < kRuns; ++i) {
        pEngine->DoOpenBox();
    }
    // The clock moves 20 seconds at a time, each time once everything has settled.
    for (int nStep = 0; Arrivals().size() < kRuns; ++nStep) {
        ASSERT_LT(nStep, 50) << "the commands stopped going";
        if (nStep > 0) {
            pClock->Advance(20'000);
        }
        Settle(kRuns);
    }
    WaitIdle();

    std::vector<std::uint64_t> Times;
    for (const RArrival& a : Arrivals()) {
        EXPECT_EQ(a.nCmd, 5007);
        Times.push_back(a.nMs - kStartMs);
    }
    std::sort(Times.begin(), Times.end());
    // Two a minute, each as soon as the span lets it: none earlier, none later.
    EXPECT_EQ(Times, (std::vector<std::uint64_t>{0, 0, kSpanMs, kSpanMs, 2 * kSpanMs}));
    EXPECT_EQ(pEngine->CommandsWaiting(), 0u);
}

TEST_F(CommandPacerRunTest, TheSessionProbeTakesItsTurnLikeAnyCommand) {
    szOpenBoxReply = R"({"ret":1})";  // refused: the third refusal in a row asks for a probe
    pEngine->SetMaxCommandsPerMinute(3);
    for (int i = 0; i < 3; ++i) {
        pEngine->DoOpenBox();
    }
    Settle(4);
    ASSERT_EQ(Arrivals().size(), 3u);
    EXPECT_EQ(pEngine->CommandsWaiting(), 1u);

    pClock->Advance(kSpanMs);
    Settle(4);
    WaitIdle();
    const std::vector<RArrival> All = Arrivals();
    ASSERT_EQ(All.size(), 4u);
    EXPECT_EQ(All.back(), (RArrival{kStartMs + kSpanMs, 1001}));
    EXPECT_FALSE(pEngine->SessionLost());
}

TEST_F(CommandPacerRunTest, AWaitingCommandEndsUnsentWhenItsSessionGoesTheProgramEndsOrTheEngineIsReleased) {
    struct Case {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        {"session cleared", [&] { pEngine->UnSetUserInfo(); }},
        {"session replaced", [&] { pEngine->SetUserInfo("456", "fr3sh"); }},
        {"program ends", [&] { pEngine->EndCommandWaits(); }},
        {"engine released", [&] { pEngine.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshEngine();
        pEngine->SetMaxCommandsPerMinute(1);
        pClock->Advance(kSpanMs);  // a span of its own
        const std::size_t nBefore = Arrivals().size();

        pEngine->DoOpenBox();
        pEngine->DoOpenBox();
        Settle(nBefore + 2);
        ASSERT_EQ(pEngine->CommandsWaiting(), 1u);

        c.end();
        WaitIdle();  // the clock stays: the waiting run ends because it was woken
        EXPECT_EQ(Arrivals().size(), nBefore + 1) << "the waiting command went out";
        if (pEngine) {
            EXPECT_EQ(pEngine->CommandsWaiting(), 0u);
        }
    }
    for (const std::string& szLine : LogLines()) {
        EXPECT_EQ(szLine.find("运行出错"), std::string::npos) << szLine;
    }
}

}  // namespace
}  // namespace mossbell::test
