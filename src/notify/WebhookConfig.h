#pragma once

#include "engine/Notice.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell {

// Every notice, in the order the options and the settings page list them.
inline constexpr std::array kAllNotices{TNotice::SessionLost,     TNotice::SessionRestored, TNotice::NetworkDown,
                                        TNotice::NetworkRestored, TNotice::MiningStopped,   TNotice::DailySummary};

// A set of notices, one bit per entry of kAllNotices.
class TNoticeSet {
  public:
    static TNoticeSet All() { return TNoticeSet().set(); }

    bool Has(TNotice Event) const { return F_bits.test(IndexOf(Event)); }
    TNoticeSet& Add(TNotice Event) {
        F_bits.set(IndexOf(Event));
        return *this;
    }
    bool IsAll() const { return F_bits.all(); }
    bool IsEmpty() const { return F_bits.none(); }
    bool operator==(const TNoticeSet&) const = default;

  private:
    TNoticeSet& set() {
        F_bits.set();
        return *this;
    }
    static std::size_t IndexOf(TNotice Event);
    std::bitset<kAllNotices.size()> F_bits;
};

// The names of the options' Events list: "all" (or nothing) means every notice, "none" no notice, otherwise a
// comma list of NoticeName()s, blanks and case not counting. Names it does not know are left out and handed
// back.
struct RNoticeEvents {
    TNoticeSet Events;
    std::vector<std::string> Unknown;
};
RNoticeEvents ParseNoticeEvents(std::string_view szList);
// The list as the options file holds it: "all" for every notice, "none" for none, else the names in the order
// of kAllNotices.
std::string NoticeEventsText(const TNoticeSet& Events);

// How a notice is put into a webhook request.
//   json:    {"event":…,"title":…,"text":…,"character":…,"time":"2024-05-01T12:00:00+08:00"}
//   ntfy:    the text as a plain-text body, the title in the header "Title" and the event name in "Tags"
//   discord: {"content":"**title** text","allowed_mentions":{"parse":[]}}, title and text with Markdown escaped
//            and no mention pinging anybody
enum class TWebhookFormat { Json, Ntfy, Discord };
inline constexpr std::array kAllWebhookFormats{TWebhookFormat::Json, TWebhookFormat::Ntfy, TWebhookFormat::Discord};

std::string_view WebhookFormatName(TWebhookFormat Format);
// A name of WebhookFormatName, case and blanks not counting; nothing is the default, json.
std::optional<TWebhookFormat> ParseWebhookFormat(std::string_view szName);

// Why szUrl cannot be a webhook address, in the words of the log line; empty when it can: an http or https
// address with a host and neither blanks nor control characters.
std::string WebhookUrlProblem(std::string_view szUrl);
// Scheme, host and port of an address that WebhookUrlProblem accepts, which is all that log lines show of
// it: its path and query may hold the token that opens the hook, its user part a password.
std::string WebhookUrlOrigin(std::string_view szUrl);
// Whether the address says more than its origin: a user part, or a path, query or fragment past a lone "/",
// any of which may be the secret that opens the hook.
bool WebhookUrlHoldsSecret(std::string_view szUrl);

struct RWebhookConfig {
    std::string szUrl;
    TWebhookFormat Format = TWebhookFormat::Json;
    TNoticeSet Events = TNoticeSet::All();
    // The most one attempt may take, and the pause before its one retry.
    std::chrono::milliseconds Timeout{10000};
    std::chrono::milliseconds RetryDelay{2000};
    // Notices waiting to be sent; when one more comes, the oldest goes.
    std::size_t nQueueLimit = 100;

    bool operator==(const RWebhookConfig&) const = default;
};

// What the webhook options ask for: the hook (none when the address is empty, refused, or the format
// unknown) and the log lines that tell the player what became of them.
struct RWebhookSetup {
    std::optional<RWebhookConfig> Config;
    std::vector<std::string> LogLines;
};
RWebhookSetup WebhookSetupOf(std::string_view szUrl, std::string_view szFormat, std::string_view szEvents);

// One webhook request, before it is sent.
struct RWebhookRequest {
    std::string szContentType;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string szBody;
};
RWebhookRequest WebhookRequestOf(const RNotice& Notice, TWebhookFormat Format);

// The local time of a notice in ISO 8601 with the offset from UTC: "2024-05-01T12:00:00+08:00".
std::string Iso8601Local(std::chrono::system_clock::time_point Time);

}  // namespace mossbell
