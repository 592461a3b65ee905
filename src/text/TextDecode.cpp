/*
 * Reads byte strings as UTF-8 and puts U+FFFD in place of what cannot be decoded. DecodeText and
 * WithoutControls walk a shrinking view: Utf8SequenceLength judges its head, which is then copied
 * whole or replaced, and removed. A malformed head costs one byte, so both loops advance on each
 * pass and pick up again at the next well-formed sequence. Trimming copies nothing and returns a
 * view into the caller's buffer.
 */
#include "text/TextDecode.h"

#include <cstdint>

namespace mossbell {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view s) {
    // Needs a non-empty view; both callers loop only while bytes remain.
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length, so the overlong C0 80 decodes to
        // 0, below 0x80, and is rejected at the end.
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return (cp < min || cp > 0x10FFFF || surrogate) ? 0 : len;
}

}  // namespace

std::string WithoutControls(std::string_view szText) {
    std::string out;
    out.reserve(szText.size());
    while (!szText.empty()) {
        const std::size_t len = Utf8SequenceLength(szText);
        const auto b0 = static_cast<std::uint8_t>(szText[0]);
        const auto b1 = len == 2 ? static_cast<std::uint8_t>(szText[1]) : 0;
        const bool bControl = len == 0 || (len == 1 && (b0 < 0x20 || b0 == 0x7F)) ||
                              (len == 2 && b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F);  // U+0080..U+009F
        if (bControl) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(szText.substr(0, len));
        }
        szText.remove_prefix(len == 0 ? 1 : len);
    }
    return out;
}

std::string DecodeText(std::string_view szRaw, TEncoding) {
    std::string out;
    out.reserve(szRaw.size());
    while (!szRaw.empty()) {
        const std::size_t len = Utf8SequenceLength(szRaw);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            szRaw.remove_prefix(1);
        } else {
            out.append(szRaw.substr(0, len));
            szRaw.remove_prefix(len);
        }
    }
    return out;
}

std::string_view TrimSpacesAndTabs(std::string_view szText) {
    while (!szText.empty() && (szText.front() == ' ' || szText.front() == '\t')) {
        szText.remove_prefix(1);
    }
    while (!szText.empty() && (szText.back() == ' ' || szText.back() == '\t')) {
        szText.remove_suffix(1);
    }
    return szText;
}

}  // namespace mossbell
