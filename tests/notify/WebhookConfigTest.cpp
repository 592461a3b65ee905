// The webhook options as the player writes them: the address check, the format and event names, the setup
// that comes of them, and the time as a hook receives it.

#include "notify/WebhookConfig.h"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace mossbell::test {
namespace {

// Checks functions that take text and give back a value, so no server is needed. An address is
// judged, cut down to its origin and searched for secrets; format and event names are parsed and
// written back; WebhookSetupOf then joins these steps into a config and the log lines for the
// player. Most tests walk a table, and the trace or message names the row that failed. The last
// test changes TZ for the whole process and relies on the TimeZone guard to put it back.
TEST(WebhookConfigTest, OnlyHttpAndHttpsAddressesWithAHostAreTaken) {
    const struct {
        const char* szUrl;
        const char* szProblem;  // a part of the reason; "" when the address is taken
    } Cases[] = {
        {"http://127.0.0.1:8080/hook", ""},
        {"HTTPS://Hooks.Example/x?token=abc#frag", ""},
        {"https://user:pw@hooks.example/x", ""},
        {"http://[::1]:9/x", ""},
        {"ftp://hooks.example/x", "不接受 ftp:"},
        {"file:///etc/passwd", "不接受 file:"},
        {"javascript:alert(1)", "不接受 javascript:"},
        {"data:text/plain,hi", "不接受 data:"},
        {"hooks.example/x", "须以 http:// 或 https:// 开头"},
        {"//hooks.example/x", "须以 http:// 或 https:// 开头"},
        {"http:hooks.example/x", "须以 http:// 或 https:// 开头"},
        {"http://", "缺少主机名"},
        {"https://user:pw@/x", "缺少主机名"},
        {"http://:80/x", "缺少主机名"},
        {"http://hooks.example/a b", "空白或控制字符"},
        {"http://hooks.example/x\r\nHost: evil", "空白或控制字符"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szUrl);
        const std::string szProblem = WebhookUrlProblem(Case.szUrl);
        // A taken address must give exactly an empty reason. Searching for "" would succeed in any
        // string, so a wrongly refused address would pass the check below.
        if (*Case.szProblem == '\0') {
            EXPECT_EQ(szProblem, "");
        } else {
            // Only the telling part is matched, so the sentence around it can change; its full
            // wording for ftp is pinned in the setup test.
            EXPECT_NE(szProblem.find(Case.szProblem), std::string::npos) << szProblem;
        }
    }
}

// Login, path, query and fragment are dropped, while a port that was written is kept.
TEST(WebhookConfigTest, TheOriginIsAllThatIsShownOfAnAddress) {
    EXPECT_EQ(WebhookUrlOrigin("https://user:pw@hooks.example:8443/hook/s3cr3t?token=abc"),
              "https://hooks.example:8443");
    // The scheme comes out in lower case but the host keeps its spelling. With no path, the
    // question mark itself has to end the host.
    EXPECT_EQ(WebhookUrlOrigin("HTTP://Hooks.Example?token=abc"), "http://Hooks.Example");
    // The colons inside the brackets belong to the host; only the one after them starts the port.
    EXPECT_EQ(WebhookUrlOrigin("http://[::1]:9#x"), "http://[::1]:9");
}

// A lone slash after the host adds nothing, so it is no secret. A login, a longer path, a query or
// a fragment counts whatever it looks like: "my-topic" is as secret as "t0ken".
TEST(WebhookConfigTest, AnAddressHoldsASecretWhenItSaysMoreThanItsOrigin) {
    const struct {
        const char* szUrl;
        bool bSecret;
    } Cases[] = {
        {"https://hooks.example", false},
        {"https://hooks.example/", false},
        {"http://[::1]:9/", false},
        {"https://user:pw@hooks.example", true},
        {"https://hooks.example/?token=abc", true},
        {"https://hooks.example?token=abc", true},
        {"https://discord.example/api/webhooks/1/t0ken", true},
        {"https://ntfy.example/my-topic", true},
        {"https://hooks.example/#t0ken", true},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(WebhookUrlHoldsSecret(Case.szUrl), Case.bSecret) << Case.szUrl;
    }
}

// The character's name comes from the game: a chat that reads Markdown shows it as it stands and pings nobody.
TEST(WebhookConfigTest, AChatShowsTheGamesTextsAsTheyStand) {
    // The name carries a mass mention, a link, a role mention and a run of Markdown marks, so one
    // notice tries them together.
    const RNotice Notice = MakeNotice(TNotice::SessionLost, "@everyone [免费礼包](http://x.test/) <@&123> *_~`|#-");
    const RWebhookRequest Discord = WebhookRequestOf(Notice, TWebhookFormat::Discord);
    // Parsed values are compared, so key order and JSON escaping don't matter. Each doubled
    // backslash here is a single one in the message. The empty "parse" list is Discord's own
    // switch against pings and works even if an escape were missed.
    EXPECT_EQ(boost::json::parse(Discord.szBody),
              (boost::json::value{{"content",
                                   "**登录已失效** 角色 \\@everyone \\[免费礼包\\]\\(http\\://x.test/\\) "
                                   "\\<\\@&123\\> \\*\\_\\~\\`\\|\\#\\- 的登录已失效，正在重新获取。"},
                                  {"allowed_mentions", boost::json::object{{"parse", boost::json::array{}}}}}))
        << Discord.szBody;

    // ntfy reads Markdown only when a header asks for it, and none does: the text goes as it stands.
    const RWebhookRequest Ntfy = WebhookRequestOf(Notice, TWebhookFormat::Ntfy);
    EXPECT_EQ(Ntfy.szBody, Notice.szText);
    for (const auto& [szName, szValue] : Ntfy.Headers) {
        // ntfy takes the switch under either header name, so both have to be absent.
        EXPECT_NE(szName, "Markdown");
        EXPECT_NE(szName, "X-Markdown");
    }
}

// Names are trimmed and matched in any case, and empty entries between commas are skipped. An
// empty list means every event, yet a list holding only an unknown name gives the empty set.
TEST(WebhookConfigTest, EventListsNameNoticesOrAll) {
    const TNoticeSet All = TNoticeSet::All();
    const struct {
        const char* szList;
        TNoticeSet Events;
        std::vector<std::string> Unknown;
        const char* szText;  // as the options file keeps the set
    } Cases[] = {
        {"", All, {}, "all"},
        {" all ", All, {}, "all"},
        {"mining_stopped, SESSION_LOST",
         TNoticeSet().Add(TNotice::SessionLost).Add(TNotice::MiningStopped),
         {},
         "session_lost,mining_stopped"},
        {"network_down,,network_restored,",
         TNoticeSet().Add(TNotice::NetworkDown).Add(TNotice::NetworkRestored),
         {},
         "network_down,network_restored"},
        {"session_restored, bogus", TNoticeSet().Add(TNotice::SessionRestored), {"bogus"}, "session_restored"},
        {"bogus", TNoticeSet(), {"bogus"}, "none"},
        {"None", TNoticeSet(), {}, "none"},
        {"session_lost,session_restored,network_down,network_restored,mining_stopped,daily_summary", All, {}, "all"},
        {"session_lost,session_restored,network_down,network_restored,mining_stopped",
         TNoticeSet()
             .Add(TNotice::SessionLost)
             .Add(TNotice::SessionRestored)
             .Add(TNotice::NetworkDown)
             .Add(TNotice::NetworkRestored)
             .Add(TNotice::MiningStopped),
         {},
         "session_lost,session_restored,network_down,network_restored,mining_stopped"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szList);
        const RNoticeEvents Parsed = ParseNoticeEvents(Case.szList);
        EXPECT_TRUE(Parsed.Events == Case.Events);
        EXPECT_EQ(Parsed.Unknown, Case.Unknown);
        // The text is built from the set, so it has a fixed order: "mining_stopped, SESSION_LOST"
        // comes back as "session_lost,mining_stopped". An empty set must be written "none",
        // because "" would be read back as all.
        EXPECT_EQ(NoticeEventsText(Parsed.Events), Case.szText);
    }
}

TEST(WebhookConfigTest, FormatNamesAreTheThreeKnownOnesAndNothingIsJson) {
    EXPECT_EQ(ParseWebhookFormat(""), TWebhookFormat::Json);
    EXPECT_EQ(ParseWebhookFormat("json"), TWebhookFormat::Json);
    EXPECT_EQ(ParseWebhookFormat(" NTFY "), TWebhookFormat::Ntfy);
    EXPECT_EQ(ParseWebhookFormat("Discord"), TWebhookFormat::Discord);
    // An unknown name gives no value instead of the default, so a caller can tell a typo from an
    // option left empty.
    EXPECT_EQ(ParseWebhookFormat("slack"), std::nullopt);
    // A format added to the list without a name that parses back fails here.
    for (TWebhookFormat Format : kAllWebhookFormats) {
        EXPECT_EQ(ParseWebhookFormat(WebhookFormatName(Format)), Format);
    }
}

TEST(WebhookConfigTest, TheSetupSaysWhatBecameOfTheOptions) {
    // An address of blanks counts as no address, which is not an error and so logs nothing.
    const RWebhookSetup Off = WebhookSetupOf("  ", "json", "all");
    EXPECT_FALSE(Off.Config);
    EXPECT_TRUE(Off.LogLines.empty()) << "no address: notifications are simply off";

    const RWebhookSetup Refused = WebhookSetupOf("ftp://hooks.example/s3cr3t", "json", "all");
    EXPECT_FALSE(Refused.Config);
    ASSERT_EQ(Refused.LogLines.size(), 1u);
    // The whole line is compared, which also shows that the refused address's path is not in it.
    EXPECT_EQ(Refused.LogLines[0], "[SYSTEM]网络通知地址不可用，通知未开启：只接受 http 或 https 地址，不接受 ftp:");

    // An unknown format keeps the hook off, while an unknown event name further down is only
    // skipped.
    const RWebhookSetup Unknown = WebhookSetupOf("https://hooks.example/x", "slack", "all");
    EXPECT_FALSE(Unknown.Config);
    ASSERT_EQ(Unknown.LogLines.size(), 1u);
    EXPECT_NE(Unknown.LogLines[0].find("slack"), std::string::npos);

    const RWebhookSetup On = WebhookSetupOf(" https://hooks.example/hook/s3cr3t ", "ntfy", "session_lost, bogus");
    // This has to stop the test on failure, since the next lines read through the optional.
    ASSERT_TRUE(On.Config);
    EXPECT_EQ(On.Config->szUrl, "https://hooks.example/hook/s3cr3t");
    EXPECT_EQ(On.Config->Format, TWebhookFormat::Ntfy);
    EXPECT_TRUE(On.Config->Events == TNoticeSet().Add(TNotice::SessionLost));
    // The order counts too: first the ignored name, then the line that the hook is on, which shows
    // the origin and not the path.
    EXPECT_EQ(On.LogLines, (std::vector<std::string>{"[SYSTEM]网络通知事件名无法识别，已忽略：bogus",
                                                     "[SYSTEM]网络通知已开启：https://hooks.example（ntfy）"}));
}

// The time zone for one test, the machine's back afterwards.
class TimeZone {
  public:
    explicit TimeZone(const char* szZone) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive the change.
        if (const char* szOld = std::getenv("TZ")) {
            F_szOld = szOld;
        }
        ::setenv("TZ", szZone, 1);
        ::tzset();
    }
    // A TZ that was not set is removed again instead of being set to "", which is a different
    // setting. The tzset call makes the C library take up the restored value.
    ~TimeZone() {
        if (F_szOld) {
            ::setenv("TZ", F_szOld->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty when TZ was not set at all.
    std::optional<std::string> F_szOld;
};

TEST(WebhookConfigTest, TimesAreLocalWithTheirOffset) {
    // This is 04:00:00 UTC on 1 May 2024. The 999 milliseconds must be cut off; rounding would
    // show second 01.
    const auto Time = std::chrono::system_clock::from_time_t(1714536000) + std::chrono::milliseconds(999);
    const struct {
        const char* szZone;  // POSIX form, which needs no zone files: the sign is the other way round
        const char* szText;
    } Cases[] = {
        {"UTC0", "2024-05-01T04:00:00+00:00"},
        {"CST-8", "2024-05-01T12:00:00+08:00"},
        {"NST+3:30", "2024-05-01T00:30:00-03:30"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szZone);
        // The guard must exist before the time is formatted, and it ends with the row, so each
        // zone starts from the machine's own. At three and a half hours behind UTC, 04:00 becomes
        // 00:30.
        TimeZone Zone(Case.szZone);
        EXPECT_EQ(Iso8601Local(Time), Case.szText);
    }
}

}  // namespace
}  // namespace mossbell::test
