#pragma once

#include "records/Records.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell {

class TActionScheduler;
class TGameAction;

// What the engine knows of the session: none yet, one in play, one the game service ended, or a service that
// does not answer (the scheduler then starts nothing).
enum class TRemoteSession { Capturing, Playing, SessionLost, NetworkDown };

// "capturing", "playing", "session_lost", "network_down".
std::string_view RemoteSessionName(TRemoteSession Session);

struct RRemoteSlot {
    int nSlot = 0;
    bool bOn = false;
    int nCount = 0;                            // what its bar shows
    int nThreshold = 0;                        // the count at which it fires
    std::optional<std::int64_t> nNextSeconds;  // to its next firing, rounded up; unset while it is off
    // Its state: the fixed word ("counting", "outside_window", …), the player's text ("23 秒", "08:00 开始")
    // and when it runs next as far as the rules tell (unset: unknown, or held by a stop condition).
    std::string szState;
    std::string szReason;
    std::optional<TRecordClock::time_point> NextAt;
};

// Today's totals from the records of play: the runs of every action added up, and what they achieved.
struct RRemoteToday {
    std::int64_t nRuns = 0;
    std::int64_t nCommands = 0;
    std::int64_t nRefusals = 0;
    std::int64_t nNoAnswer = 0;
    std::vector<std::pair<std::string, std::int64_t>> Items;  // in the day table's column order
};

// Everything the status page shows, as GET /api/status answers it.
struct RRemoteStatus {
    std::string szProfile;    // "" for the default profile
    std::string szCharacter;  // "" until the user info named the character
    std::string szUid;        // the session's user id, whose records Today adds up; not in the JSON
    TRemoteSession Session = TRemoteSession::Capturing;
    bool bPaused = false;  // the user's pause of the scheduler
    std::vector<RRemoteSlot> Slots;
    TInventoryCounts Inventory{};
    std::optional<RRemoteToday> Today;  // unset: records are off or cannot be read
    std::vector<std::string> Log;       // the last lines of the log, oldest first
};

// The JSON object of the status:
// {"profile":"","character":"","session":"playing","paused":false,
//  "slots":[{"slot":1,"on":true,"count":3,"threshold":30,"next":27,"state":"counting","reason":"27 秒",
//            "next_at":"2026-03-17T08:00:27+01:00" or null},…],
//  "inventory":[18 numbers],
//  "today":{"runs":0,"commands":0,"refusals":0,"no_answer":0,"items":{"boxes_opened":0,…}} or {},
//  "log":["…",…],
//  "labels":{"inventory":[18 names],"slots":[{"slot":1,"action":"openbox","caption":"自动冒险开箱子"},…],
//            "today":{"runs":"运行次数",…}}}
// The labels carry the player's words and the table of actions, so that the page keeps no list of its own.
std::string RemoteStatusJson(const RRemoteStatus& Status);
// A moment in ISO 8601 on the local clock, with its offset: "2026-03-17T08:00:00+01:00".
std::string LocalIsoTime(TRecordClock::time_point Time);

// The parts the engine and the scheduler know. User-interface thread, as they are.
TRemoteSession RemoteSessionOf(const TGameAction& Engine);
// Every slot of the scheduler, 1..6; nNextSeconds reckoned with one tick every Tick. The states are the host's.
std::vector<RRemoteSlot> RemoteSlotsOf(const TActionScheduler& Scheduler, std::chrono::milliseconds Tick);

RRemoteToday RemoteTodayOf(const RDayTotals& Day);
// Today's totals of a character (TRecordReader::CharacterToShow of szUid) from the records file; unset when
// it cannot be read (not yet written, locked, damaged). Any thread: it opens a reading connection of its own.
std::optional<RRemoteToday> ReadRemoteToday(const std::filesystem::path& File, std::string_view szUid);

}  // namespace mossbell
