// The cipher of the shipped addresses.

#include "capture/HexText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mossbell {
namespace {

TEST(HexTextTest, DecodesPairByPair) {
    const struct {
        const char* hex;
        const char* key;
        std::string text;
    } cases[] = {
        // 0x61^'0' = 0x51, 0x51-0x10 = 'A'; 0x93^'0' = 0xA3, 0xA3-0x61 = 'B'; the seventh digit is not read.
        {"1061937", "0", "AB"},
        {"10619", "0", "A"},
        // Three digits: the third alone is the second pair. 0x4^'A' = 0x45, 0x45-0x10 = '5'.
        {"104", "A", "5"},
        // The key starts over: the third character uses '0' again (0xD5^'0' = 0xE5, 0xE5-0x82 = 'c').
        {"005182D5", "01", "abc"},
        // Not above the previous pair: plus 255, so equal values give 255 ...
        {"4100", "A", "\u00FF"},
        // ... and 0x51-0xF0+255 = '`'.
        {"F061", "0", "`"},
        {"f061", "0", "`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeHexText(c.hex, c.key), c.text) << c.hex;
    }
}

TEST(HexTextTest, ShortTextsAndBadPairsFail) {
    for (const char* hex : {"", "4", "41", "4G41", "41zz", "41 4", "41中1", "-141"}) {
        EXPECT_THROW(DecodeHexText(hex, "key"), THexTextError) << hex;
    }
    EXPECT_THROW(DecodeHexText("4141", ""), THexTextError);
}

TEST(HexTextTest, EncodingIsTheInverse) {
    for (const std::string text : {"http://127.0.0.1:8090/advert", "\u00FF\u00E9\x01 x", "a"}) {
        for (const char* key : {"k", "Qm7#v", "\u00FF\x01"}) {
            for (const std::uint8_t seed : {0x00, 0x7F, 0xFF}) {
                const std::string hex = EncodeHexText(text, key, seed);
                EXPECT_EQ(DecodeHexText(hex, key), text) << hex << " " << key;
            }
        }
    }
    EXPECT_THROW(EncodeHexText("中", "key", 0), std::invalid_argument);
    EXPECT_THROW(EncodeHexText("a", "", 0), std::invalid_argument);
    EXPECT_THROW(EncodeHexText("", "key", 0), std::invalid_argument);
}

}  // namespace
}  // namespace mossbell
