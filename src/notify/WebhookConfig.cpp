#include "notify/WebhookConfig.h"

#include "text/TextDecode.h"

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <ctime>

namespace mossbell {

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAsciiAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Lowered(std::string_view szText) {
    std::string szLower(szText);
    std::transform(szLower.begin(), szLower.end(), szLower.begin(), AsciiLower);
    return szLower;
}

// The parts of an address that the checks look at.
struct RUrlParts {
    std::string_view szScheme;    // empty: none
    bool bAuthority = false;      // "//" follows the scheme
    std::string_view szHostPort;  // the authority without its user part
    std::string_view szHost;
};

RUrlParts PartsOf(std::string_view szUrl) {
    RUrlParts Parts;
    const std::size_t nColon = szUrl.find(':');
    if (nColon == std::string_view::npos || nColon == 0 || !IsAsciiAlpha(szUrl[0])) {
        return Parts;
    }
    const std::string_view szScheme = szUrl.substr(0, nColon);
    const bool bSchemeChars = std::all_of(szScheme.begin(), szScheme.end(), [](char c) {
        return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
    if (!bSchemeChars) {
        return Parts;
    }
    Parts.szScheme = szScheme;
    std::string_view szRest = szUrl.substr(nColon + 1);
    if (!szRest.starts_with("//")) {
        return Parts;
    }
    Parts.bAuthority = true;
    szRest.remove_prefix(2);
    std::string_view szAuthority = szRest.substr(0, szRest.find_first_of("/?#"));
    if (const std::size_t nAt = szAuthority.rfind('@'); nAt != std::string_view::npos) {
        szAuthority.remove_prefix(nAt + 1);
    }
    Parts.szHostPort = szAuthority;
    if (szAuthority.starts_with('[')) {
        const std::size_t nClose = szAuthority.find(']');
        Parts.szHost = nClose == std::string_view::npos ? szAuthority : szAuthority.substr(0, nClose + 1);
    } else {
        Parts.szHost = szAuthority.substr(0, szAuthority.find(':'));
    }
    return Parts;
}

constexpr std::string_view kRefusedLine = "[SYSTEM]网络通知地址不可用，通知未开启：";

// Text for a chat that reads Markdown, shown as it stands: every character that could start formatting, a
// masked link, a link, a mention, a heading, a list or a quote gets a backslash (after a line break too). A
// character name from the game thus neither pings a channel nor hides a link behind other words.
std::string MarkdownEscaped(std::string_view szText) {
    static constexpr std::string_view kSpecial = "\\*_~`|<>#-[]():@";
    std::string szEscaped;
    for (const char c : szText) {
        if (kSpecial.find(c) != std::string_view::npos) {
            szEscaped += '\\';
        }
        szEscaped += c;
    }
    return szEscaped;
}

}  // namespace

std::size_t TNoticeSet::IndexOf(TNotice Event) {
    return static_cast<std::size_t>(std::find(kAllNotices.begin(), kAllNotices.end(), Event) - kAllNotices.begin());
}

RNoticeEvents ParseNoticeEvents(std::string_view szList) {
    RNoticeEvents Result;
    bool bNamed = false;
    while (true) {
        const std::size_t nComma = szList.find(',');
        const std::string szName = Lowered(TrimSpacesAndTabs(szList.substr(0, nComma)));
        if (szName == "all") {
            Result.Events = TNoticeSet::All();
            bNamed = true;
        } else if (szName == "none") {
            bNamed = true;
        } else if (!szName.empty()) {
            const auto pEvent = std::find_if(kAllNotices.begin(), kAllNotices.end(),
                                             [&](TNotice Event) { return NoticeName(Event) == szName; });
            if (pEvent != kAllNotices.end()) {
                Result.Events.Add(*pEvent);
                bNamed = true;
            } else {
                Result.Unknown.push_back(std::string(TrimSpacesAndTabs(szList.substr(0, nComma))));
            }
        }
        if (nComma == std::string_view::npos) {
            break;
        }
        szList.remove_prefix(nComma + 1);
    }
    // An empty list asks for no choice, so every notice goes; a list of unknown names chose, and chose none.
    if (!bNamed && Result.Unknown.empty()) {
        Result.Events = TNoticeSet::All();
    }
    return Result;
}

std::string NoticeEventsText(const TNoticeSet& Events) {
    if (Events.IsAll()) {
        return "all";
    }
    if (Events.IsEmpty()) {
        return "none";
    }
    std::string szText;
    for (TNotice Event : kAllNotices) {
        if (Events.Has(Event)) {
            szText += (szText.empty() ? "" : ",") + std::string(NoticeName(Event));
        }
    }
    return szText;
}

std::string_view WebhookFormatName(TWebhookFormat Format) {
    switch (Format) {
        case TWebhookFormat::Json:
            return "json";
        case TWebhookFormat::Ntfy:
            return "ntfy";
        case TWebhookFormat::Discord:
            return "discord";
    }
    return "json";
}

std::optional<TWebhookFormat> ParseWebhookFormat(std::string_view szName) {
    const std::string szLower = Lowered(TrimSpacesAndTabs(szName));
    if (szLower.empty()) {
        return TWebhookFormat::Json;
    }
    for (TWebhookFormat Format : kAllWebhookFormats) {
        if (WebhookFormatName(Format) == szLower) {
            return Format;
        }
    }
    return std::nullopt;
}

std::string WebhookUrlProblem(std::string_view szUrl) {
    if (std::any_of(szUrl.begin(), szUrl.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7F;
        })) {
        return "地址含有空白或控制字符";
    }
    const RUrlParts Parts = PartsOf(szUrl);
    if (Parts.szScheme.empty()) {
        return "地址须以 http:// 或 https:// 开头";
    }
    const std::string szScheme = Lowered(Parts.szScheme);
    if (szScheme != "http" && szScheme != "https") {
        return fmt::format("只接受 http 或 https 地址，不接受 {}:", WithoutControls(Parts.szScheme));
    }
    if (!Parts.bAuthority) {
        return "地址须以 http:// 或 https:// 开头";
    }
    if (Parts.szHost.empty()) {
        return "地址缺少主机名";
    }
    return {};
}

std::string WebhookUrlOrigin(std::string_view szUrl) {
    const RUrlParts Parts = PartsOf(szUrl);
    return Lowered(Parts.szScheme) + "://" + WithoutControls(Parts.szHostPort);
}

bool WebhookUrlHoldsSecret(std::string_view szUrl) {
    const RUrlParts Parts = PartsOf(szUrl);
    if (!Parts.bAuthority) {
        return !szUrl.empty();
    }
    // The authority with its user part, and what follows it.
    const std::size_t nAuthority = Parts.szScheme.size() + 3;
    const std::size_t nRest = szUrl.find_first_of("/?#", nAuthority);
    const std::string_view szAuthority = szUrl.substr(nAuthority, nRest - nAuthority);
    const std::string_view szRest = nRest == std::string_view::npos ? std::string_view() : szUrl.substr(nRest);
    return szAuthority.find('@') != std::string_view::npos || (!szRest.empty() && szRest != "/");
}

RWebhookSetup WebhookSetupOf(std::string_view szUrl, std::string_view szFormat, std::string_view szEvents) {
    RWebhookSetup Setup;
    szUrl = TrimSpacesAndTabs(szUrl);
    if (szUrl.empty()) {
        return Setup;
    }
    if (const std::string szProblem = WebhookUrlProblem(szUrl); !szProblem.empty()) {
        Setup.LogLines.push_back(std::string(kRefusedLine) + szProblem);
        return Setup;
    }
    const std::optional<TWebhookFormat> Format = ParseWebhookFormat(szFormat);
    if (!Format) {
        Setup.LogLines.push_back(fmt::format("[SYSTEM]网络通知格式无法识别，通知未开启：{}（可用 json、ntfy、discord）",
                                             WithoutControls(szFormat)));
        return Setup;
    }
    const RNoticeEvents Events = ParseNoticeEvents(szEvents);
    for (const std::string& szUnknown : Events.Unknown) {
        Setup.LogLines.push_back("[SYSTEM]网络通知事件名无法识别，已忽略：" + WithoutControls(szUnknown));
    }
    RWebhookConfig Config;
    Config.szUrl = std::string(szUrl);
    Config.Format = *Format;
    Config.Events = Events.Events;
    Setup.LogLines.push_back(
        fmt::format("[SYSTEM]网络通知已开启：{}（{}）", WebhookUrlOrigin(szUrl), WebhookFormatName(*Format)));
    Setup.Config = std::move(Config);
    return Setup;
}

RWebhookRequest WebhookRequestOf(const RNotice& Notice, TWebhookFormat Format) {
    RWebhookRequest Request;
    switch (Format) {
        case TWebhookFormat::Json:
            Request.szContentType = "application/json; charset=utf-8";
            Request.szBody = boost::json::serialize(boost::json::object{
                {"event", NoticeName(Notice.Event)},
                {"title", Notice.szTitle},
                {"text", Notice.szText},
                {"character", Notice.szCharacter},
                {"time", Iso8601Local(Notice.Time)},
            });
            break;
        case TWebhookFormat::Ntfy:
            Request.szContentType = "text/plain; charset=utf-8";
            // Header values go as raw UTF-8, which such servers take as it stands; control characters, line
            // breaks among them, could start header lines of their own and are replaced.
            Request.Headers = {{"Title", WithoutControls(Notice.szTitle)},
                               {"Tags", std::string(NoticeName(Notice.Event))}};
            // Plain text: no "Markdown" header asks the server to read it otherwise, so the character's name
            // needs no escaping here.
            Request.szBody = Notice.szText;
            break;
        case TWebhookFormat::Discord:
            Request.szContentType = "application/json; charset=utf-8";
            // The text names the character, which the game names; the chat pings nobody for it.
            Request.szBody = boost::json::serialize(boost::json::object{
                {"content", "**" + MarkdownEscaped(Notice.szTitle) + "** " + MarkdownEscaped(Notice.szText)},
                {"allowed_mentions", boost::json::object{{"parse", boost::json::array{}}}},
            });
            break;
    }
    return Request;
}

std::string Iso8601Local(std::chrono::system_clock::time_point Time) {
    const std::time_t nTime = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(Time));
    std::tm Local{};
    localtime_r(&nTime, &Local);
    char szText[40] = {};
    std::strftime(szText, sizeof szText, "%Y-%m-%dT%H:%M:%S%z", &Local);
    // strftime writes the offset as +hhmm; ISO 8601's extended form, which the rest of the text uses, is +hh:mm.
    std::string szResult(szText);
    if (szResult.size() >= 5) {
        szResult.insert(szResult.size() - 2, ":");
    }
    return szResult;
}

}  // namespace mossbell
