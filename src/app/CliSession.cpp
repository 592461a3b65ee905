/*
 * Turns a session file into one optional value per known key, or throws on the first fault, so a
 * caller never gets a half-read result. The state of the file is judged before its text is parsed.
 * Lines are then cut off the front of a view and their values copied out.
 */
#include "app/CliSession.h"

#include "settings/PrivateFile.h"
#include "text/TextDecode.h"

#include <algorithm>

namespace mossbell {

namespace {

// Never returns, which is why the cases of the switch below need no break after calling it.
[[noreturn]] void Fail(const std::filesystem::path& File, const std::string& szWhy) {
    throw TSessionFileError(WithoutControls(File.string()) + ": " + szWhy);
}

}  // namespace

RSessionValues ReadSessionFile(const std::filesystem::path& File) {
    TPrivateFile Private(File);
    std::string szText;
    const bool bRead = Private.ReadAll(kMaxSessionFileBytes, szText);
    switch (Private.Problem()) {
        case TPrivateProblem::None:
            break;
        case TPrivateProblem::Missing:
            Fail(File, "no such file");
        case TPrivateProblem::Link:
            Fail(File, "is a symbolic link; name the file itself");
        case TPrivateProblem::WrongKind:
            Fail(File, "is no regular file");
        case TPrivateProblem::OtherOwner:
            Fail(File, "belongs to another user; a session file must be this user's own");
        case TPrivateProblem::OthersMay:
            Fail(File, "other users may read or write it, so the session may be known; make it private (chmod 600)");
        case TPrivateProblem::Unreadable:
            Fail(File, "cannot be read: " + Private.Error());
    }
    // Problem() is None by now, so a failed read is taken to mean more than kMaxSessionFileBytes.
    if (!bRead) {
        Fail(File, "larger than 64 KB, too large for a session file");
    }

    RSessionValues Values;
    std::string_view szRest = szText;
    for (int nLine = 1; !szRest.empty(); ++nLine) {
        const std::size_t nEnd = szRest.find('\n');
        std::string_view szLine = szRest.substr(0, nEnd);
        // Without a final newline nEnd is npos, and npos + 1 would wrap to 0, remove nothing and
        // loop forever. For "uid=1\nsid=2" the first pass removes 6 characters and the second the
        // remaining 5.
        szRest.remove_prefix(nEnd == std::string_view::npos ? szRest.size() : nEnd + 1);
        if (szLine.ends_with('\r')) {
            szLine.remove_suffix(1);
        }
        szLine = TrimSpacesAndTabs(szLine);
        if (szLine.empty() || szLine.starts_with('#')) {
            continue;
        }
        const std::string szWhere = "line " + std::to_string(nLine) + ": ";
        // Only the first '=' splits, so a value may hold more of them: "referer=a?b=c" gives
        // "a?b=c".
        const std::size_t nEquals = szLine.find('=');
        if (nEquals == std::string_view::npos) {
            Fail(File, szWhere + "no key=value");
        }
        const std::string_view szKey = TrimSpacesAndTabs(szLine.substr(0, nEquals));
        const auto pName = std::find_if(kSessionKeys.begin(), kSessionKeys.end(),
                                        [&](const RSessionKeyName& Name) { return Name.szFileKey == szKey; });
        if (pName == kSessionKeys.end()) {
            Fail(File, szWhere + "unknown key '" + WithoutControls(szKey) +
                           "' (known: uid, sid, service-url, referer, notify-url)");
        }
        std::optional<std::string>& Value = Values[static_cast<std::size_t>(pName - kSessionKeys.begin())];
        // An empty value counts as given too: "uid=" followed by "uid=5" is refused.
        if (Value) {
            Fail(File, szWhere + std::string(szKey) + " is given twice");
        }
        Value = std::string(TrimSpacesAndTabs(szLine.substr(nEquals + 1)));
    }
    return Values;
}

}  // namespace mossbell
