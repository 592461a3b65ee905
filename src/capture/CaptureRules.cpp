/*
 * Cuts the values a capture needs (session ids, loader address, referer, service address, forum
 * game address) out of markup by looking for fixed text around them, with no HTML or script
 * parsing. Each cut first turns the UTF-8 input into code points, then chains Find, Tail and UpTo,
 * and encodes the piece as UTF-8 again. Find returns a 1-based position, so adding a marker's
 * length to it gives the first character after the marker. The functions share no mutable state
 * and can be called in any order.
 */
#include "capture/CaptureRules.h"

#include "capture/ConfiguredValues.h"
#include "text/TextDecode.h"

#include <algorithm>
#include <charconv>

namespace mossbell {

namespace {

// Surrogates and values above 0x10FFFF are replaced first, so whatever is appended here is
// well-formed. U+00E9, for example, takes the two-byte branch and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t AsciiLower(char32_t c) {
    return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

bool StartsWithIgnoringCase(std::u32string_view Text, std::u32string_view Prefix) {
    // The length test must come first: std::equal reads as many characters from Text as Prefix
    // has.
    return Text.size() >= Prefix.size() &&
           std::equal(Prefix.begin(), Prefix.end(), Text.begin(),
                      [](char32_t a, char32_t b) { return AsciiLower(a) == AsciiLower(b); });
}

// The value of exactly nDigits hex digits, or none.
std::optional<unsigned> HexValue(std::u32string_view Digits, std::size_t nDigits) {
    // HexNumber accepts a length of its own accord, so this test is what stops a cut-off "%4" from
    // reading as the byte 4.
    return Digits.size() == nDigits ? HexNumber(Digits) : std::nullopt;
}

// The "%uXXXX" escape at position i of Text (0-based), if there is one with its four digits.
std::optional<unsigned> UnitEscapeAt(std::u32string_view Text, std::size_t i) {
    // The bounds test also keeps i + 2 within the text's size, beyond which substr would throw.
    if (i + 1 >= Text.size() || Text[i] != U'%' || AsciiLower(Text[i + 1]) != U'u') {
        return std::nullopt;
    }
    return HexValue(Text.substr(i + 2, 4), 4);
}

// The text up to (not including) the first occurrence of End; none of it when End does not occur.
std::u32string_view UpTo(std::u32string_view Text, std::u32string_view End) {
    // Find's position less one is the count of characters before End. A missing End gives -1,
    // which Head turns into the empty text.
    return Head(Text, Find(End, Text) - 1);
}

}  // namespace

std::u32string ToCodePoints(std::string_view szUtf8) {
    // The loop reads continuation bytes without a bounds check, so it relies on this result being
    // well-formed UTF-8.
    const std::string valid = DecodeText(szUtf8, TEncoding::Utf8);
    std::u32string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2,
        // 3 and 4. E2 82 AC starts as 2, then grows to 0x82 and 0x20AC.
        char32_t c = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t j = 1; j < len; ++j) {
            c = (c << 6) | (static_cast<unsigned char>(valid[i + j]) & 0x3F);
        }
        out += c;
        i += len;
    }
    return out;
}

std::string ToUtf8(std::u32string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (const char32_t c : Text) {
        AppendUtf8(out, c);
    }
    return out;
}

std::ptrdiff_t Find(std::u32string_view Marker, std::u32string_view Text) {
    if (Marker.empty()) {
        return 0;
    }
    const std::size_t at = Text.find(Marker);
    return at == std::u32string_view::npos ? 0 : static_cast<std::ptrdiff_t>(at) + 1;
}

std::u32string_view Tail(std::u32string_view Text, std::ptrdiff_t p) {
    // Clamped while still signed, since 0 - 1 converted to size_t would be a huge offset.
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(p, 1) - 1);
    return from >= Text.size() ? std::u32string_view() : Text.substr(from);
}

std::u32string_view Head(std::u32string_view Text, std::ptrdiff_t n) {
    // A negative n must be caught before the cast, which would otherwise make it huge and return
    // the whole text.
    return n <= 0 ? std::u32string_view() : Text.substr(0, static_cast<std::size_t>(n));
}

std::u32string ReplaceAll(std::u32string_view Text, std::u32string_view Old, std::u32string_view New) {
    // An empty Old would match everywhere without advancing i, and the loop would never end.
    if (Old.empty()) {
        return std::u32string(Text);
    }
    std::u32string out;
    out.reserve(Text.size());
    std::size_t i = 0;
    while (i < Text.size()) {
        if (StartsWithIgnoringCase(Text.substr(i), Old)) {
            out += New;
            i += Old.size();
        } else {
            out += Text[i++];
        }
    }
    return out;
}

std::optional<unsigned> HexNumber(std::u32string_view Digits) {
    std::string narrow;
    for (const char32_t c : Digits) {
        // A bare cast would keep only the low byte and read U+0141 as the hex digit "A"; "?" makes
        // the parse fail instead.
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    unsigned value = 0;
    const char* const end = narrow.data() + narrow.size();
    const auto [stop, error] = std::from_chars(narrow.data(), end, value, 16);
    // from_chars accepts a valid start, so stop must reach the end: "4G" is refused. A value too
    // large for unsigned is refused through error.
    if (narrow.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string PercentDecode(std::string_view szText) {
    const std::u32string Text = ToCodePoints(szText);
    std::string bytes;
    bytes.reserve(szText.size());
    std::size_t i = 0;
    while (i < Text.size()) {
        if (Text[i] != U'%') {
            AppendUtf8(bytes, Text[i++]);
            continue;
        }
        const bool bUnit = i + 1 < Text.size() && AsciiLower(Text[i + 1]) == U'u';
        const std::size_t nDigitsAt = i + (bUnit ? 2 : 1);
        const std::size_t nDigits = bUnit ? 4 : 2;
        const std::optional<unsigned> value = HexValue(std::u32string_view(Text).substr(nDigitsAt, nDigits), nDigits);
        // Moves past the escape before its value is checked, so a bad one goes as a whole: "%%41"
        // loses "%%4" and leaves "1". The minimum handles an escape cut off by the end of the
        // text.
        i = std::min(nDigitsAt + nDigits, Text.size());
        if (!value) {
            continue;  // dropped with its characters
        }
        if (!bUnit) {
            // Added as a raw byte, because one character may span several escapes: "%E4%BD%A0"
            // becomes U+4F60 only in the final DecodeText.
            bytes += static_cast<char>(*value);
            continue;
        }
        char32_t c = *value;
        // Script escapes write a character beyond the basic plane as two units.
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Here i already stands after the first unit. "%uD83D%uDE00" gives 0x10000 + 0xF400 +
            // 0x200 = U+1F600; without a low unit i stays put, and whatever follows is decoded by
            // itself.
            if (const auto low = UnitEscapeAt(Text, i); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            }
        }
        AppendUtf8(bytes, c);
    }
    return DecodeText(bytes, TEncoding::Utf8);
}

std::u32string ForumFlashPrefix() {
    return U"src=\"http://" + ToCodePoints(ForumFlashHost) + U"/Files/swffiles/";
}

std::string GetForumGameUrl(std::string_view szHtml) {
    const std::u32string Html = ToCodePoints(szHtml);
    // From just after the five characters of `src="`, that is from the scheme on.
    std::u32string_view t = Tail(Html, Find(ForumFlashPrefix(), Html) + 5);
    // Searched from the embed's address on, so a "?url=" earlier in the page is not taken.
    t = Tail(t, Find(kForumUrlMarker, t) + std::ssize(kForumUrlMarker));
    return ToUtf8(UpTo(t, U"\""));
}

std::string BuildLoaderUrl(std::string_view szHtml, std::string_view szHostName) {
    const std::u32string Html = ToCodePoints(szHtml);
    const std::u32string_view s = Tail(Html, Find(kLoaderPathMarker, Html));
    // No marker length is added above, so the path keeps the marker itself. A query
    // "?a=1&amp;b=x@y" comes out as "?a=1&b=x%40y".
    const std::u32string path = ReplaceAll(ReplaceAll(UpTo(s, U"\""), U"&amp;", U"&"), U"@", U"%40");
    return "http://" + std::string(szHostName) + ToUtf8(path);
}

RLoaderReply ParseLoaderReply(std::string_view szReply) {
    const std::u32string Reply = ToCodePoints(szReply);
    const std::u32string_view referer = Tail(Reply, Find(kRefererMarker, Reply) + std::ssize(kRefererMarker));
    const std::u32string_view service = Tail(Reply, Find(kServiceUrlMarker, Reply) + std::ssize(kServiceUrlMarker));
    // The service path is joined on with no slash added, and even when the cut before it is empty.
    return {.szReferer = ToUtf8(UpTo(referer, U"\"")),
            .szServiceUrl = ToUtf8(UpTo(service, U"\"")) + ToUtf8(kServicePath)};
}

RSessionIds ParseSessionIds(std::string_view szHtml) {
    const std::u32string Html = ToCodePoints(szHtml);
    const std::u32string_view t = Tail(Html, Find(kSidMarker, Html) + std::ssize(kSidMarker));
    // The user id is searched after the session id's declaration only: an earlier call does not count.
    const std::u32string_view u = Tail(t, Find(kGameMarker, t) + std::ssize(kGameMarker));
    // With "var sid='ab12'; LoadGame(0,77)" the ids are "77" and "ab12". Blanks inside the cuts
    // are kept, and a missing closing character gives an empty id; ScanForCapture checks both ids
    // before using them.
    return {.szUid = ToUtf8(UpTo(u, U")")), .szSid = ToUtf8(UpTo(t, U"'"))};
}

}  // namespace mossbell
