#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mossbell {

class EventLoopUiThread;
class TCliWindowSide;
class TGameAction;
class TIniOptions;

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

// The window's scheduler for nTicks slot-timer ticks, one every nTickMs, then waits for runs in flight.
// Switches: the slots switched on; unset, slots 1..5 when the options say OpenAllTimerOnCreate.
// While the game service does not answer, the timers start nothing and the due probes go out. When the
// session is lost, a capture URL is fetched again after 5, 10, 20, 40 … seconds (at most 300 apart) until a
// new session comes; without one the schedule ends. Returns 0, or kSessionLostStatus when it ended so.
int RunCliSchedule(RCliContext& Context, int nTicks, int nTickMs, const std::optional<std::vector<int>>& Switches,
                   const std::string& szCaptureUrl = {});

}  // namespace mossbell
