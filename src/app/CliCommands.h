#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mossbell {

class EventLoopUiThread;
class TCliWindowSide;
class TGameAction;
class TIniOptions;
class TLogRing;
class TRemoteServer;

// What the commands of the command-line runner work with.
struct RCliContext {
    TGameAction& Engine;
    EventLoopUiThread& Ui;
    const TIniOptions& Options;
    TCliWindowSide& Window;
    std::ostream& Err;
};

// The action names that `run` takes, in the order of the help text.
std::vector<std::string> CliActionNames();

// Starts the named action as `run` does, without waiting for it. False: no such action.
bool StartCliAction(RCliContext& Context, const std::string& szAction);

// The exit status when the game service ended the session: what was left to do was not started.
inline constexpr int kSessionLostStatus = 3;

// Starts each action as the window does and waits until it and all its hand-offs are done, then the next.
// Returns 0, or kSessionLostStatus when the session was lost (the remaining actions are not started).
int RunCliActions(RCliContext& Context, const std::vector<std::string>& Actions);

// The browser's session capture over a page fetched from szUrl (a forum page is followed once), then the
// actions as RunCliActions runs them. Returns the exit status: 1, with the reason on the error stream, when
// no session was captured; kSessionLostStatus as RunCliActions.
int RunCliCapture(RCliContext& Context, const std::string& szUrl, const std::vector<std::string>& Actions);

// The capture alone: 0 when the session was captured (the name request waited for), else 1.
int CaptureCliSession(RCliContext& Context, const std::string& szUrl);

// The status server of a schedule, and what its status shows besides the engine and the scheduler.
struct RCliRemote {
    TRemoteServer& Server;
    const TLogRing& Log;
    std::string szProfile;  // "" for the default profile
    std::optional<std::filesystem::path> RecordsFile;
};

struct RCliSchedule {
    std::optional<int> nTicks;  // unset: until SIGINT or SIGTERM
    int nTickMs = 1000;
    // The slots switched on; unset, slots 1..5 when the options say OpenAllTimerOnCreate.
    std::optional<std::vector<int>> Switches;
    std::string szCaptureUrl;  // captured first, and again after the session was lost
    RCliRemote* pRemote = nullptr;
};

// The window's scheduler for nTicks slot-timer ticks, one every nTickMs, then waits for runs in flight.
// While the game service does not answer, the timers start nothing and the due probes go out. When the
// session is lost, a capture URL is fetched again after 5, 10, 20, 40 … seconds (at most 300 apart) until a
// new session comes; without one the schedule ends. With a status server, its API reaches this schedule's
// switches, run-now buttons and pause from the start (the first capture included) until it ends.
// Returns 0, 1 when the first capture failed, kSessionLostStatus when it ended so, or 128 + the signal when
// SIGINT or SIGTERM ended a schedule of nTicks (0 without).
int RunCliSchedule(RCliContext& Context, const RCliSchedule& Schedule);

}  // namespace mossbell
