// The webhook notifier against a real hook on loopback: what arrives in each format, the bounded queue, the
// time-out with its one retry, and what the player is told when the hook fails.

#include "notify/WebhookNotifier.h"
#include "support/RecordingServer.h"
#include "support/SinkLines.h"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <memory>
#include <mutex>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

// Sets a running TWebhookNotifier against a RecordingServer and compares what the server recorded
// with what reached the log sink. Notify only queues, so a test calls Drain before it reads either
// side, or WaitForRequests when the server is holding an answer back. Replies that stall, fail or
// redirect lead to the retry and the log lines. This limit is only a ceiling for a test that
// hangs; the drains are expected to end well before it.
constexpr auto kDrainLimit = 30s;

using LogLines = SinkLines;

class WebhookNotifierTest : public ::testing::Test {
  protected:
    RWebhookConfig Config(TWebhookFormat Format = TWebhookFormat::Ntfy) const {
        RWebhookConfig Config;
        // The path plays the part of the hook's token, so a test can search the log for it.
        Config.szUrl = Server.Url("/hook/s3cr3t-token");
        Config.Format = Format;
        // No pause before the retry, so tests with failing hooks stay quick.
        Config.RetryDelay = 0ms;
        return Config;
    }

    // A notice whose text says which one it is.
    static RNotice Numbered(int n, TNotice Event = TNotice::NetworkDown) {
        RNotice Notice = MakeNotice(Event, "勇者");
        // In the default ntfy format the text is the whole body, so Bodies shows which notices
        // arrived and in what order.
        Notice.szText = std::to_string(n);
        return Notice;
    }

    // The bodies that arrived, in order.
    std::vector<std::string> Bodies() const {
        std::vector<std::string> Bodies;
        for (const RRecordedRequest& req : Server.Requests()) {
            Bodies.push_back(req.szBody);
        }
        return Bodies;
    }

    RecordingServer Server;
    LogLines Log;  // outlives every notifier of a test
};

TEST_F(WebhookNotifierTest, EachFormatArrivesAsTheHookExpectsIt) {
    // The quote and backslash here, and the line break and tab below, are characters that JSON
    // must escape. They have to come out of the parser unchanged.
    RNotice Notice = MakeNotice(TNotice::SessionLost, "勇者\"\\");
    Notice.szText += "\n第二行\t\"引号\" \\";
    // Markdown escaped: the backslashes of the name and the text.
    const std::string szContent = "**登录已失效** 角色 勇者\"\\\\ 的登录已失效，正在重新获取。\n第二行\t\"引号\" \\\\";

    for (TWebhookFormat Format : kAllWebhookFormats) {
        SCOPED_TRACE(WebhookFormatName(Format));
        // The server is shared by all the formats and keeps its records, so each round looks for
        // exactly one more.
        const std::size_t nBefore = Server.Requests().size();
        {
            TWebhookNotifier Notifier(Config(Format), Log.Sink());
            Notifier.Notify(Notice);
            ASSERT_TRUE(Notifier.Drain(kDrainLimit));
        }
        const std::vector<RRecordedRequest> Requests = Server.Requests();
        ASSERT_EQ(Requests.size(), nBefore + 1);
        const RRecordedRequest& req = Requests.back();
        EXPECT_EQ(req.szMethod, "POST");
        EXPECT_EQ(req.szPath, "/hook/s3cr3t-token");
        EXPECT_FALSE(req.HasHeader("Cookie"));
        switch (Format) {
            case TWebhookFormat::Json: {
                EXPECT_EQ(req.Header("Content-Type"), "application/json; charset=utf-8");
                const boost::json::value Body = boost::json::parse(req.szBody);
                // Unlike the Discord content, the JSON text has no Markdown escapes. The time is
                // the notice's own and not the moment of sending.
                EXPECT_EQ(Body, (boost::json::value{{"event", "session_lost"},
                                                    {"title", "登录已失效"},
                                                    {"text", Notice.szText},
                                                    {"character", "勇者\"\\"},
                                                    {"time", Iso8601Local(Notice.Time)}}))
                    << req.szBody;
                break;
            }
            case TWebhookFormat::Ntfy:
                EXPECT_EQ(req.Header("Content-Type"), "text/plain; charset=utf-8");
                EXPECT_EQ(req.szBody, Notice.szText);
                EXPECT_EQ(req.Header("Title"), "登录已失效");
                EXPECT_EQ(req.Header("Tags"), "session_lost");
                break;
            case TWebhookFormat::Discord:
                EXPECT_EQ(req.Header("Content-Type"), "application/json; charset=utf-8");
                EXPECT_EQ(
                    boost::json::parse(req.szBody),
                    (boost::json::value{{"content", szContent},
                                        {"allowed_mentions", boost::json::object{{"parse", boost::json::array{}}}}}))
                    << req.szBody;
                break;
        }
    }
    // A delivery that works is not logged.
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(WebhookNotifierTest, ATitleCannotAddHeaderLines) {
    RNotice Notice = MakeNotice(TNotice::MiningStopped, "勇者");
    // Sent as it is, the line break would end the Title header and make the rest a header of its
    // own.
    Notice.szTitle = "停止\r\nX-Forged: 1";
    TWebhookNotifier Notifier(Config(TWebhookFormat::Ntfy), Log.Sink());
    Notifier.Notify(Notice);
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_FALSE(Server.Requests()[0].HasHeader("X-Forged"));
    // Only the start is pinned, which leaves open what takes the place of the line break.
    EXPECT_EQ(Server.Requests()[0].Header("Title").find("停止"), 0u);
}

TEST_F(WebhookNotifierTest, OnlyTheChosenEventsAreSent) {
    RWebhookConfig Chosen = Config();
    Chosen.Events = TNoticeSet().Add(TNotice::SessionLost).Add(TNotice::MiningStopped);
    TWebhookNotifier Notifier(Chosen, Log.Sink());
    // Every kind is offered in the list's order; the two chosen ones must arrive in that same
    // order.
    for (TNotice Event : kAllNotices) {
        Notifier.Notify(MakeNotice(Event, "勇者"));
    }
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    std::vector<std::string> Tags;
    for (const RRecordedRequest& req : Server.Requests()) {
        Tags.push_back(req.Header("Tags"));
    }
    EXPECT_EQ(Tags, (std::vector<std::string>{"session_lost", "mining_stopped"}));
}

TEST_F(WebhookNotifierTest, AFullQueueDropsTheOldestWithOneLogLineAndNobodyWaits) {
    // The hook holds the first notice until released; meanwhile the queue fills.
    Server.SetHandler([](const RRecordedRequest& req) {
        RReply Reply = mossbell::test::Reply(200, "ok");
        // Only notice 0 is held back; the others are answered at once when their turn comes.
        Reply.bStall = req.szBody == "0";
        return Reply;
    });
    RWebhookConfig Slow = Config();
    // Long enough that the held attempt doesn't time out and get retried while the queue fills.
    Slow.Timeout = 60s;
    TWebhookNotifier Notifier(Slow, Log.Sink());
    Notifier.Notify(Numbered(0));
    // Notice 0 must have reached the server before the others are queued. It is then under way and
    // no longer takes up one of the 100 places.
    ASSERT_TRUE(Server.WaitForRequests(1));
    // One more than the queue holds: number 1 is pushed out when 101 comes in, and 2 to 101 stay.
    for (int n = 1; n <= 101; ++n) {
        Notifier.Notify(Numbered(n));
    }
    // This is read while the hook is still stalled, so reaching it shows that Notify did not wait.
    // The line names the event that was dropped and not its text.
    EXPECT_EQ(Log.Lines(),
              std::vector<std::string>{"[SYSTEM]网络通知积压已满（100 条），丢弃最早的一条：network_down"});

    Server.ReleaseStalled();
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    std::vector<std::string> Expected{"0"};
    for (int n = 2; n <= 101; ++n) {
        Expected.push_back(std::to_string(n));
    }
    EXPECT_EQ(Bodies(), Expected);
    EXPECT_EQ(Log.Lines().size(), 1u);
}

TEST_F(WebhookNotifierTest, ATimedOutAttemptIsTriedOnceMoreThenGivenUp) {
    Server.SetHandler([](const RRecordedRequest&) {
        RReply Reply = mossbell::test::Reply(200, "late");
        Reply.bStall = true;
        return Reply;
    });
    RWebhookConfig Quick = Config();
    // Short, because the test sits through it twice, once for each attempt.
    Quick.Timeout = 300ms;
    TWebhookNotifier Notifier(Quick, Log.Sink());
    Notifier.Notify(Numbered(1));
    // Drain succeeds although nothing was delivered: a notice that was given up no longer counts
    // as waiting.
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));

    EXPECT_EQ(Bodies(), (std::vector<std::string>{"1", "1"}));
    const std::vector<std::string> Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), 1u);
    // The address in the line stops at the port; the path is checked for separately below.
    EXPECT_NE(Lines[0].find("[SYSTEM]网络通知发送失败（http://127.0.0.1:" + std::to_string(Server.Port()) + "）："),
              std::string::npos)
        << Lines[0];
    EXPECT_NE(Lines[0].find("timed out"), std::string::npos) << Lines[0];
    EXPECT_EQ(Lines[0].find("s3cr3t"), std::string::npos) << "the path may hold the hook's token";
}

TEST_F(WebhookNotifierTest, AFailureStreakIsLoggedOnceAndItsEndOnce) {
    // Atomic because the server's handler reads it while the test's thread sets it.
    std::atomic<bool> bUp{false};
    Server.SetHandler([&bUp](const RRecordedRequest&) { return Reply(bUp ? 200 : 500, "x"); });
    TWebhookNotifier Notifier(Config(), Log.Sink());
    for (int n = 1; n <= 3; ++n) {
        Notifier.Notify(Numbered(n));
    }
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    EXPECT_EQ(Bodies(), (std::vector<std::string>{"1", "1", "2", "2", "3", "3"})) << "each tried twice";
    // Six failed attempts for three notices still make a single line.
    ASSERT_EQ(Log.Lines().size(), 1u);
    EXPECT_EQ(Log.Containing("网络通知发送失败"), 1u);
    EXPECT_EQ(Log.Containing("HTTP/1.1 500"), 1u);

    bUp = true;
    Notifier.Notify(Numbered(4));
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    ASSERT_EQ(Log.Lines().size(), 2u);
    // The count is of notices and not of attempts, so it is 3 and not 6.
    EXPECT_EQ(Log.Lines()[1], "[SYSTEM]网络通知已恢复发送（http://127.0.0.1:" + std::to_string(Server.Port()) +
                                  "），此前 3 条未能送达");

    // A retry that gets through is no failure.
    std::atomic<int> nCalls{0};
    // The first call gets 503 and the second 200, so one notice needs two requests.
    Server.SetHandler([&nCalls](const RRecordedRequest&) { return Reply(nCalls++ == 0 ? 503 : 200, "x"); });
    Notifier.Notify(Numbered(5));
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    EXPECT_EQ(nCalls, 2);
    // Still the two lines from before: neither a failure nor a recovery is told for a notice that
    // its retry delivered.
    EXPECT_EQ(Log.Lines().size(), 2u);
}

TEST_F(WebhookNotifierTest, ARedirectIsNotFollowedAndTheNoticeCountsAsNotArrived) {
    Server.SetHandler([this](const RRecordedRequest& req) {
        // The target would answer 200, so a notifier that followed the redirect would take the
        // notice as delivered and log nothing.
        RReply Reply = mossbell::test::Reply(req.szPath == "/elsewhere" ? 200 : 302, "");
        Reply.Headers.emplace("Location", Server.Url("/elsewhere"));
        return Reply;
    });
    TWebhookNotifier Notifier(Config(), Log.Sink());
    Notifier.Notify(Numbered(1));
    ASSERT_TRUE(Notifier.Drain(kDrainLimit));
    for (const RRecordedRequest& req : Server.Requests()) {
        // How often the hook itself is asked is left open; what counts is that no request goes to
        // the other path.
        EXPECT_EQ(req.szPath, "/hook/s3cr3t-token");
    }
    EXPECT_EQ(Log.Containing("HTTP 302"), 1u);
}

TEST_F(WebhookNotifierTest, GoingAwayNeverWaitsForTheHook) {
    Server.SetHandler([](const RRecordedRequest&) {
        RReply Reply = mossbell::test::Reply(200, "late");
        Reply.bStall = true;
        return Reply;
    });
    RWebhookConfig Slow = Config();
    Slow.Timeout = 60s;
    // Held by pointer so that the test decides when the destructor runs.
    auto pNotifier = std::make_unique<TWebhookNotifier>(Slow, Log.Sink());
    pNotifier->Notify(Numbered(1));
    pNotifier->Notify(Numbered(2));
    // The first notice has to be under way, so that the destructor meets an open request as well
    // as a queued one.
    ASSERT_TRUE(Server.WaitForRequests(1));
    // A limit of zero only asks, and the answer is no while notices are left.
    EXPECT_FALSE(pNotifier->Drain(0ms));
    // With the hook stalled until the server goes, a destructor that waited for it would never return.
    pNotifier.reset();
    // Notices cut off by the notifier's end are not reported as failures.
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(WebhookNotifierTest, AnAddressOtherThanHttpIsRefusedAtOnce) {
    RWebhookConfig Ftp = Config();
    Ftp.szUrl = "ftp://127.0.0.1/hook";
    try {
        TWebhookNotifier Notifier(Ftp, Log.Sink());
        // Reached only if the constructor did not throw.
        FAIL() << "an ftp address was taken";
    } catch (const TWebhookRefused& e) {
        // The exception's text is the finished log line, the same one WebhookSetupOf gives for an
        // ftp address.
        EXPECT_EQ(std::string(e.what()),
                  "[SYSTEM]网络通知地址不可用，通知未开启：只接受 http 或 https 地址，不接受 ftp:");
    }
}

}  // namespace
}  // namespace mossbell::test
