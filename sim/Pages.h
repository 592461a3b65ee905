#pragma once

// The world's web pages: the login portal, the game page (alone and inside a frame from another host name),
// the forum's wrapper page, a page about the game, and the game loader script.

#include "sim/World.h"

#include <optional>
#include <string>
#include <string_view>

namespace mossbell::sim {

// The portal with its login form. `szNotice` is shown above the form (empty: none).
std::string PortalPage(const std::optional<RSimLogin>& Login, std::string_view szNotice = {});

// The game page: it loads the game loader and starts the game for the player's session.
std::string GamePage(const RSimLogin& Login);

// A portal page that shows the game page from szGameUrl in a frame.
std::string FramedPage(std::string_view szGameUrl);

// The forum's page that wraps the game at szGameUrl in its Flash player.
std::string ForumPage(std::string_view szGameUrl);

std::string AdvertPage();

// The game loader, for a game served at szOrigin ("http://host:port/"): it names the game movie and the
// command service's base address.
std::string LoaderScript(std::string_view szOrigin);

// The paths the pages use.
inline constexpr std::string_view kLoaderPath = "/Scripts/LoadGame.ashx";
inline constexpr std::string_view kServicePath = "/service/main.ashx";

}  // namespace mossbell::sim
