// Arbitrary hex texts and keys through the decoder: it yields well-formed text or fails with its own
// error; and what the encoder makes of arbitrary text, the decoder reads back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/CaptureRules.h"
#include "capture/HexText.h"

namespace {

using namespace mossbell;

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // "hex\nkey", or the whole input as hex under a fixed key.
    const std::string_view szInput(reinterpret_cast<const char*>(pData), nSize);
    const std::size_t nCut = szInput.find('\n');
    const std::string_view szHex = szInput.substr(0, nCut);
    const std::string_view szKey = nCut == std::string_view::npos ? "Qm7#v" : szInput.substr(nCut + 1);
    try {
        const std::string szText = DecodeHexText(szHex, szKey);
        Check(!szText.empty() && ToUtf8(ToCodePoints(szText)) == szText);
    } catch (const THexTextError&) {
    }

    // The bytes as characters 1..255: a seed, a key of up to five, the rest the text.
    if (nSize >= 3) {
        const std::size_t nKey = 1 + pData[1] % 5;
        std::u32string Key;
        std::u32string Text;
        for (std::size_t i = 2; i < nSize; ++i) {
            (Key.size() < nKey ? Key : Text) += static_cast<char32_t>(pData[i]);
        }
        for (char32_t& c : Text) {
            c = c == 0 ? 1 : c;
        }
        if (!Text.empty()) {
            const std::string szHexText = EncodeHexText(ToUtf8(Text), ToUtf8(Key), pData[0]);
            Check(DecodeHexText(szHexText, ToUtf8(Key)) == ToUtf8(Text));
        }
    }
    return 0;
}
