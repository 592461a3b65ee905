// Arbitrary text as a page, a loader reply and a forum page: nothing may crash, and the cuts keep the
// properties that capture relies on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "capture/CaptureRules.h"
#include "capture/ConfiguredValues.h"
#include "capture/PageScan.h"

namespace {

using namespace mossbell;

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

bool Contains(std::string_view szText, std::string_view szPart) {
    return szText.find(szPart) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view szText(reinterpret_cast<const char*>(pData), nSize);
    const std::u32string Text = ToCodePoints(szText);
    Check(ToCodePoints(ToUtf8(Text)) == Text);

    // Head and Tail split a text without losing or repeating a character.
    const std::ptrdiff_t nLength = std::ssize(Text);
    for (const std::ptrdiff_t n :
         {std::ptrdiff_t{-1}, std::ptrdiff_t{0}, std::ptrdiff_t{1}, nLength / 2, nLength, nLength + 1}) {
        Check(std::u32string(Head(Text, n)) + std::u32string(Tail(Text, n + 1)) == Text);
    }

    // Each value ends before the character that ends it.
    const RSessionIds Ids = ParseSessionIds(szText);
    Check(!Contains(Ids.szSid, "'") && !Contains(Ids.szUid, ")"));
    const RLoaderReply Loader = ParseLoaderReply(szText);
    Check(!Contains(Loader.szReferer, "\"") && Loader.szServiceUrl.ends_with("service/main.ashx"));
    const std::string szLoaderUrl = BuildLoaderUrl(szText, "h.test:81");
    Check(szLoaderUrl.starts_with("http://h.test:81") && !Contains(szLoaderUrl, "\"") && !Contains(szLoaderUrl, "@"));
    Check(!Contains(GetForumGameUrl(szText), "\""));

    // Without escapes, decoding gives the text back.
    const std::string szDecoded = PercentDecode(szText);
    if (!Contains(szText, "%")) {
        Check(szDecoded == ToUtf8(Text));
    }
    ReplaceAll(Text, U"&amp;", U"&");

    // The text as a page that frames itself: the forum page wins, then the frame's game page.
    const auto pFrame = std::make_shared<TTextDocument>("http://f.test/", std::string(szText));
    const RHtmlRes Res = ScanHtmlRes(TTextDocument("http://h.test:8080/", std::string(szText), {nullptr, pFrame}));
    const bool bGame = Find(kGameMarker, Text) > 0;
    const bool bForum = Find(ToCodePoints(ForumPageMarker), Text) > 0;
    Check(Res.nRes == (bForum ? kHtmlResForumPage : bGame ? kHtmlResGamePage : kHtmlResNothing));
    if (Res.nRes == kHtmlResGamePage) {
        Check(Res.szHostName == "f.test" && Res.szUrl == "http://f.test/" && Res.szHtml == szText);
    }
    if (Res.nRes == kHtmlResForumPage) {
        Check(Res.szHostName == (bGame ? "h.test:8080" : ""));
    }
    return 0;
}
