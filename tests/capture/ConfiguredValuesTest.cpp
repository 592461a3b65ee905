// The built-in addresses point at the local game world.

#include "capture/CaptureRules.h"
#include "capture/ConfiguredValues.h"
#include "capture/HexText.h"

#include <gtest/gtest.h>

#include <string>

namespace mossbell {
namespace {

// On a mismatch the message gives the hex text to ship instead.
void ExpectDeciphersTo(const REncipheredText& Value, const std::string& szAddress) {
    // The length is counted in code points, so a key character outside ASCII still counts once
    // however many UTF-8 bytes it takes.
    EXPECT_EQ(ToCodePoints(Value.szKey).size(), 5u);
    // The first pair of the hex text is the seed of the chain, so reusing it makes the suggested
    // text start as the shipped one does. A text that starts with 10 gives nSeed 16.
    const auto nSeed = static_cast<std::uint8_t>(std::stoi(std::string(Value.szHex.substr(0, 2)), nullptr, 16));
    EXPECT_EQ(DecodeHexText(Value.szHex, Value.szKey), szAddress)
        << "encipher as " << EncodeHexText(szAddress, Value.szKey, nSeed);
}

TEST(ConfiguredValuesTest, AddressesPointAtTheLocalGameWorld) {
    ExpectDeciphersTo(StartAddress, "http://127.0.0.1:8090/");
    ExpectDeciphersTo(AdvertAddress, "http://127.0.0.1:8090/advert");
    EXPECT_NE(StartAddress.szKey, AdvertAddress.szKey);

    std::vector<std::string_view> urls;
    for (const RPortal& portal : PortalList) {
        EXPECT_FALSE(portal.szLabel.empty());
        urls.push_back(portal.szUrl);
    }
    // The vectors compare in order, so moving an entry of PortalList fails here as well as
    // changing one.
    EXPECT_EQ(urls, (std::vector<std::string_view>{"http://127.0.0.1:8090/", "http://127.0.0.1:8090/game",
                                                   "http://127.0.0.1:8090/framed", "http://127.0.0.1:8090/forum"}));
}

TEST(ConfiguredValuesTest, ForumMarkers) {
    EXPECT_EQ(ToCodePoints(ForumPageMarker).size(), 15u);
    EXPECT_EQ(ToUtf8(ForumFlashPrefix()), "src=\"http://flash.mossbell-forum.test/Files/swffiles/");
}

}  // namespace
}  // namespace mossbell
