#pragma once

#include "events/PlayEvents.h"

#include <chrono>
#include <string>
#include <string_view>

namespace mossbell {

// The notice's title and text for a character; szDetail says why mining stopped, or what the day achieved.
RNotice MakeNotice(TNotice Event, std::string_view szCharacter, std::string_view szDetail = {},
                   std::chrono::system_clock::time_point Time = std::chrono::system_clock::now());

}  // namespace mossbell
