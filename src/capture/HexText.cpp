#include "capture/HexText.h"

#include "capture/CaptureRules.h"

#include <fmt/format.h>

#include <optional>

namespace mossbell {

namespace {

// The number that the pair at 1-based position nPos spells; a pair cut short by the end of the text is
// read as far as it goes.
unsigned ReadPair(std::u32string_view Hex, std::ptrdiff_t nPos) {
    const std::u32string_view pair = Head(Tail(Hex, nPos), 2);
    const std::optional<unsigned> value = HexNumber(pair);
    if (!value) {
        throw THexTextError(fmt::format("'{}' is not a valid hexadecimal number", ToUtf8(pair)));
    }
    return *value;
}

std::u32string CheckedKey(std::string_view szKey) {
    std::u32string Key = ToCodePoints(szKey);
    if (Key.empty()) {
        throw THexTextError("the key of a hex text is empty");
    }
    return Key;
}

}  // namespace

std::string DecodeHexText(std::string_view szHex, std::string_view szKey) {
    const std::u32string Hex = ToCodePoints(szHex);
    const std::u32string Key = CheckedKey(szKey);
    std::u32string Text;
    unsigned nPrev = ReadPair(Hex, 1);
    std::size_t k = 0;
    std::ptrdiff_t nPos = 3;
    do {
        const unsigned nCur = ReadPair(Hex, nPos);
        k = k < Key.size() ? k + 1 : 1;
        const char32_t x = nCur ^ Key[k - 1];
        // Modulo 255, not 256: equal values give 255.
        Text += nPrev < x ? x - nPrev : x + 255 - nPrev;
        nPrev = nCur;
        nPos += 2;
    } while (nPos < std::ssize(Hex));
    return ToUtf8(Text);
}

std::string EncodeHexText(std::string_view szText, std::string_view szKey, std::uint8_t nSeed) {
    const std::u32string Text = ToCodePoints(szText);
    const std::u32string Key = ToCodePoints(szKey);
    if (Key.empty() || Text.empty()) {
        throw std::invalid_argument("a hex text needs a key and at least one character");
    }
    for (const char32_t c : Key) {
        if (c > 255) {
            throw std::invalid_argument("a key character's code must be below 256");
        }
    }
    std::string Hex = fmt::format("{:02X}", nSeed);
    unsigned nPrev = nSeed;
    std::size_t k = 0;
    for (const char32_t c : Text) {
        // x is the value whose distance from the previous pair, modulo 255, is the character's code.
        unsigned x = 0;
        if (c >= 1 && c <= 255 && nPrev + c <= 255) {
            x = nPrev + c;
        } else if (c <= 255 && nPrev + c >= 255) {
            x = nPrev + c - 255;
        } else {
            throw std::invalid_argument(fmt::format("character U+{:04X} cannot be enciphered here", unsigned(c)));
        }
        k = k < Key.size() ? k + 1 : 1;
        const unsigned nCur = x ^ Key[k - 1];
        Hex += fmt::format("{:02X}", nCur);
        nPrev = nCur;
    }
    return Hex;
}

}  // namespace mossbell
