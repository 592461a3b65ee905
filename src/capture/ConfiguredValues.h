#pragma once

#include <array>
#include <string_view>

namespace mossbell {

// Values built into the program. They all live in ConfiguredValues.cpp, so that pointing the program at
// other servers is a change of one file.

// One entry of the browser page's portal list: a short label and the address it opens.
struct RPortal {
    std::string_view szLabel;
    std::string_view szUrl;
};

// A shipped address, enciphered for DecodeHexText with its own key. The key only keeps the address out of
// plain sight in the binary; it guards nothing.
struct REncipheredText {
    std::string_view szHex;
    std::string_view szKey;
};

// The portal list of the browser page, in list order: login portal, game page at top level, game page in a
// frame, forum wrapper.
extern const std::array<RPortal, 4> PortalList;

// Opened when the browser page is first shown.
extern const REncipheredText StartAddress;
// Opened by the advert button.
extern const REncipheredText AdvertAddress;

// A notice line that only the forum portal's game page carries.
extern const std::string_view ForumPageMarker;
// The host of the forum's Flash file server, from which the forum page embeds its wrapper.
extern const std::string_view ForumFlashHost;

// The title bar and status bar name the support group; the advert box names the business contact.
extern const std::string_view SupportGroupNumber;
extern const std::string_view BusinessContactNumber;
// The advert box's three lines.
extern const std::array<std::string_view, 3> AdvertLines;

}  // namespace mossbell
