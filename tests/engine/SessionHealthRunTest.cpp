// Session health as the engine lives it: refusals probe the session, a lost session is cleared and not
// taken again, a silent service is probed on a backoff until it answers; the player is told each time.

#include "support/EngineFixture.h"
#include "support/ManualTickClock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mossbell::test {
namespace {

// Drives the engine with scripted replies and a clock moved by hand, and collects the notices it
// publishes. Three refused commands in a row bring a probe, command 1001; three unanswered ones
// take the network down.
class SessionHealthRunTest : public EngineFixture {
  protected:
    // The base set-up comes first because pEngine is used right after it. The clock is swapped
    // before the first command, so the probe delays run on time that the test moves itself.
    void SetUp() override {
        EngineFixture::SetUp();
        pEngine->SetTickClock(Clock);
        Listening = pEngine->Subscribe(NoticesOf([this](const RNotice& Notice) { Notices.push_back(Notice); }));
    }

    // Waiting after each box lets its reply, and a probe that follows from it, finish before the
    // next command starts.
    void OpenBoxes(int n) {
        for (int i = 0; i < n; ++i) {
            pEngine->DoOpenBox();
            WaitIdle();
        }
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const RNotice& n : Notices) {
            names.emplace_back(NoticeName(n.Event));
        }
        return names;
    }

    // Counts over the whole test so far; a caller that wants the new commands alone takes the
    // difference of two calls.
    std::size_t Sent(int nCmd) const {
        const std::vector<int> Commands = Server.Commands();
        return static_cast<std::size_t>(std::count(Commands.begin(), Commands.end(), nCmd));
    }

    std::shared_ptr<ManualTickClock> Clock = std::make_shared<ManualTickClock>();
    std::vector<RNotice> Notices;
    // Declared after Notices, so it is destroyed first and the listener cannot write into a vector
    // that is already gone.
    TEventSubscription Listening;
};

TEST_F(SessionHealthRunTest, OrdinaryRefusalsCostOneProbeAndNothingElse) {
    // Only 5007 is refused here; the probe gets the server's default reply, which counts as
    // accepted.
    Server.SetCommandReplies({{5007, R"({"ret":7})"}});
    OpenBoxes(3);
    EXPECT_EQ(Server.Commands(), (std::vector<int>{5007, 5007, 5007, 1001}));
    EXPECT_EQ(Server.Requests().back().szBody, "userid=123&sid=s3ss10n&t=1001");
    OpenBoxes(3);
    // The accepted probe starts the count again: refusals four to six form a new streak and bring
    // the second probe.
    EXPECT_EQ(Sent(1001), 2u);
    EXPECT_TRUE(pEngine->Session().IsComplete());
    EXPECT_TRUE(Notices.empty());
    EXPECT_EQ(LogLines().size(), 6u) << "the probe logs nothing of its own";
}

TEST_F(SessionHealthRunTest, ALostSessionIsClearedToldAndNeverTakenAgain) {
    // An answered 1001 first teaches the engine the name, which the notice of the loss must then
    // carry.
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    pEngine->DoGetNowUserInfo();
    WaitIdle();
    // The refused 5007 only builds the streak; it is the refusal of the probe itself that loses
    // the session.
    Server.SetCommandReplies({{1001, R"({"ret":3})"}, {5007, R"({"ret":3})"}});
    OpenBoxes(3);

    EXPECT_FALSE(pEngine->Session().IsComplete());
    EXPECT_TRUE(pEngine->SessionLost());
    EXPECT_EQ(pWindow->InitOKCalls().back(), false);
    EXPECT_EQ(pWindow->StatusTexts().back(), "登录已失效，正在重新获取…");
    EXPECT_EQ(LogLines().back(), "[SYSTEM]登录已失效，停止发送指令，等待重新获取登录信息");
    ASSERT_EQ(Names(), (std::vector<std::string>{"session_lost"}));
    EXPECT_NE(Notices[0].szText.find("Hero"), std::string::npos) << Notices[0].szText;
    EXPECT_EQ(Notices[0].szText.find("s3ss10n"), std::string::npos);

    const std::size_t nSent = Server.Requests().size();
    OpenBoxes(1);
    EXPECT_EQ(Server.Requests().size(), nSent) << "no command goes out without a session";

    // The lost session offered again is not taken, by either way in.
    const RSessionSnapshot Lost{"123", "s3ss10n", Server.Url("/service/main.ashx"), "http://game.test/Main.swf"};
    EXPECT_TRUE(pEngine->IsLostSession("s3ss10n"));
    EXPECT_FALSE(pEngine->SetCapturedSession(Lost));
    // This way in reports no result here, so the refusal shows only in the session staying
    // incomplete.
    pEngine->SetUserInfo("123", "s3ss10n");
    EXPECT_FALSE(pEngine->Session().IsComplete());

    RSessionSnapshot Fresh = Lost;
    // Only the sid differs from the lost session, so it is the sid that decides whether a session
    // is taken.
    Fresh.szSid = "fr3sh";
    EXPECT_TRUE(pEngine->SetCapturedSession(Fresh));
    EXPECT_FALSE(pEngine->SessionLost());
    EXPECT_EQ(Names(), (std::vector<std::string>{"session_lost", "session_restored"}));
    Server.SetCommandReplies({{5007, R"({"ret":0,"data":[]})"}});
    OpenBoxes(1);
    EXPECT_EQ(Server.Requests().back().Field("sid"), "fr3sh");
}

TEST_F(SessionHealthRunTest, ARunWhoseSessionIsDeclaredLostSendsNothingMore) {
    // The third refusal in a row comes in the middle of the workshop run; its probe is refused too.
    Server.SetCommandReplies({{1001, R"({"ret":3})"}, {5007, R"({"ret":3})"}, {2003, R"({"ret":3})"}});
    // Two refusals leave the streak one short; 2003 supplies the third, since the streak runs
    // across different commands.
    OpenBoxes(2);
    pEngine->DoGongFang();
    WaitIdle();

    EXPECT_EQ(Server.Commands(), (std::vector<int>{5007, 5007, 2003, 1001})) << "the workshop's list went out";
    // A request built after the session was cleared would show here as an empty field.
    for (const RRecordedRequest& Request : Server.Requests()) {
        EXPECT_EQ(Request.Field("userid"), "123") << Request.szBody;
        EXPECT_EQ(Request.Field("sid"), "s3ss10n") << Request.szBody;
    }
    EXPECT_TRUE(pEngine->SessionLost());
    // Quietly: the loss is the last word, no error line follows it.
    EXPECT_EQ(LogLines().back(), "[SYSTEM]登录已失效，停止发送指令，等待重新获取登录信息");
}

TEST_F(SessionHealthRunTest, AProbeDueWithoutASessionStaysHomeAndTheNextOneGoesOut) {
    Server.SetHandler([](const RRecordedRequest&) { return Reply(503, "down"); });
    OpenBoxes(3);
    ASSERT_TRUE(pEngine->NetworkDown());
    const std::size_t nSent = Server.Requests().size();
    // The session goes while the network is still down, so the probe due after 15 seconds has
    // nothing to identify itself with.
    pEngine->UnSetUserInfo();
    Clock->Advance(15'000);
    pEngine->ProbeIfDue();
    WaitIdle();
    EXPECT_EQ(Server.Requests().size(), nSent) << Server.Requests().back().szBody;

    pEngine->SetUserInfo("123", "s3ss10n");
    // The clock has not moved since the last call. Had the probe that stayed home counted as sent,
    // it would still be out and this call would send nothing.
    pEngine->ProbeIfDue();
    WaitIdle();
    ASSERT_EQ(Server.Requests().size(), nSent + 1);
    EXPECT_EQ(Server.Requests().back().szBody, "userid=123&sid=s3ss10n&t=1001");
}

TEST_F(SessionHealthRunTest, ALossBeforeTheNameWasKnownNamesTheCharacterByItsUserId) {
    Server.SetCommandReplies({{1001, R"({"ret":3})"}, {5007, R"({"ret":3})"}});
    OpenBoxes(3);
    ASSERT_EQ(Names(), (std::vector<std::string>{"session_lost"}));
    EXPECT_EQ(Notices[0].szText, "角色 用户123 的登录已失效，正在重新获取。");
    EXPECT_EQ(Notices[0].szCharacter, "用户123");
}

TEST_F(SessionHealthRunTest, ASilentServiceIsProbedOnABackoffWhileTheScheduleWaits) {
    Server.SetHandler([](const RRecordedRequest&) { return Reply(503, "down"); });
    OpenBoxes(3);
    EXPECT_TRUE(pEngine->NetworkDown());
    EXPECT_EQ(Names(), (std::vector<std::string>{"network_down"}));
    EXPECT_EQ(LogLines().back(), "[SYSTEM]游戏服务器连续无应答，定时操作已暂停，稍后自动重试");

    // Moves the clock, then returns how many probes that one call sent. The waits add up: 14'999
    // and then 1 reach the 15-second mark exactly.
    const auto ProbeAfter = [&](std::uint64_t nMs) {
        Clock->Advance(nMs);
        const std::size_t nBefore = Sent(1001);
        pEngine->ProbeIfDue();
        WaitIdle();
        return Sent(1001) - nBefore;
    };
    EXPECT_EQ(ProbeAfter(14'999), 0u);
    EXPECT_EQ(ProbeAfter(1), 1u);
    // The second wait is 30 seconds, counted from the failed answer; the clock stands still while
    // a probe is out.
    EXPECT_EQ(ProbeAfter(29'999), 0u);
    EXPECT_EQ(ProbeAfter(1), 1u);

    // This ends the 503 replies, so the third probe, due after 60 seconds, is answered and brings
    // the network back.
    Server.SetCommandReplies({});
    EXPECT_EQ(ProbeAfter(59'999), 0u);
    EXPECT_EQ(ProbeAfter(1), 1u);
    EXPECT_FALSE(pEngine->NetworkDown());
    EXPECT_EQ(Names(), (std::vector<std::string>{"network_down", "network_restored"}));
    EXPECT_EQ(ProbeAfter(600'000), 0u) << "no probes while all is well";
    EXPECT_TRUE(pEngine->Session().IsComplete());
}

}  // namespace
}  // namespace mossbell::test
