#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mossbell {

// What the player is told about, in the window, on a webhook and on the command line.
enum class TNotice { SessionLost, SessionRestored, NetworkDown, NetworkRestored, MiningStopped, DailySummary };

// "session_lost", "session_restored", "network_down", "network_restored", "mining_stopped",
// "daily_summary".
std::string_view NoticeName(TNotice Event);

struct RNotice {
    TNotice Event = TNotice::SessionLost;
    std::string szTitle;
    std::string szText;       // names the character, never the session
    std::string szCharacter;  // the character's name, or its user id while the name is not known
    std::chrono::system_clock::time_point Time;
};

// The notice's title and text for a character; szDetail says why mining stopped, or what the day achieved.
RNotice MakeNotice(TNotice Event, std::string_view szCharacter, std::string_view szDetail = {},
                   std::chrono::system_clock::time_point Time = std::chrono::system_clock::now());

}  // namespace mossbell
