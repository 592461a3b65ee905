#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mossbell {

// The text rules of session capture: where the game page, the game loader's reply and the forum page keep
// the values a session needs, and how they are cut out.
//
// The cuts never test whether a marker was found. A missing marker gives position 0 and the cut goes on
// with whatever the rules then yield, so a page that changes its shape yields odd values rather than none.
//
// Texts are UTF-8. Positions are 1-based and count characters, not bytes; bytes that are not well-formed
// UTF-8 read as U+FFFD.

// Characters of a UTF-8 text, and back. Code points that UTF-8 cannot carry are written as U+FFFD.
std::u32string ToCodePoints(std::string_view szUtf8);
std::string ToUtf8(std::u32string_view Text);

// The position of the first occurrence of Marker in Text; 0 when there is none (or Marker is empty).
std::ptrdiff_t Find(std::u32string_view Marker, std::u32string_view Text);
// Text from position p to its end; p below 1 counts as 1, p beyond the end gives the empty text.
std::u32string_view Tail(std::u32string_view Text, std::ptrdiff_t p);
// The first n characters of Text; none for n <= 0, all of it for n beyond its length.
std::u32string_view Head(std::u32string_view Text, std::ptrdiff_t n);
// Every occurrence of Old, letter case aside (ASCII letters), replaced by New, left to right; the inserted
// text is not searched again. An empty Old changes nothing.
std::u32string ReplaceAll(std::u32string_view Text, std::u32string_view Old, std::u32string_view New);

// The number that a text of hex digits spells; none when it is empty or holds anything but hex digits.
std::optional<unsigned> HexNumber(std::u32string_view Digits);

// Percent-decoding of a URL: "%XX" is the byte XX, "%uXXXX" the UTF-8 form of that UTF-16 unit (a pair of
// surrogate units makes one character, a lone one U+FFFD); an escape without its hex digits is dropped with
// the characters it has; "+" stays "+"; every other character stands for itself. The bytes read as UTF-8.
std::string PercentDecode(std::string_view szText);

// The markers the rules look for.
inline constexpr std::u32string_view kGameMarker = U"LoadGame(0,";
inline constexpr std::u32string_view kLoaderPathMarker = U"/Scripts/LoadGame.ashx";
inline constexpr std::u32string_view kSidMarker = U"var sid='";
inline constexpr std::u32string_view kRefererMarker = U"embedSWF(\"";
inline constexpr std::u32string_view kServiceUrlMarker = U".serviceUrl = \"";
inline constexpr std::u32string_view kServicePath = U"service/main.ashx";
inline constexpr std::u32string_view kForumUrlMarker = U"?url=";

// The start of the attribute by which the forum page embeds its Flash wrapper, from the configured host.
std::u32string ForumFlashPrefix();

// The game address in the forum page's markup, still percent-encoded.
std::string GetForumGameUrl(std::string_view szHtml);

// The address of the game loader named in the game page's markup, on the given host ("host" or "host:port").
std::string BuildLoaderUrl(std::string_view szHtml, std::string_view szHostName);

// What the game loader announces: the game movie's address, sent as Referer, and the command service.
struct RLoaderReply {
    std::string szReferer;
    std::string szServiceUrl;
    bool operator==(const RLoaderReply&) const = default;
};
RLoaderReply ParseLoaderReply(std::string_view szReply);

// The player's ids in the game page's markup.
struct RSessionIds {
    std::string szUid;
    std::string szSid;
    bool operator==(const RSessionIds&) const = default;
};
RSessionIds ParseSessionIds(std::string_view szHtml);

}  // namespace mossbell
