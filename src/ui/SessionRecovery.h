#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

namespace mossbell {

// What the window does when the game session was lost: the browser page reloads at these times from the
// loss while no fresh session has come, so that the check timer can capture one; and when none has come by
// GiveUpAfter, the status line asks the player to log in again.
struct RSessionRecovery {
    std::vector<std::chrono::milliseconds> ReloadAfter{std::chrono::milliseconds(0), std::chrono::seconds(60),
                                                       std::chrono::minutes(5)};
    std::chrono::milliseconds GiveUpAfter = std::chrono::minutes(6);
};

// The schedule of RSessionRecovery on Qt's timers. Each step acts only while its recovery is the latest one
// begun and the session is still lost.
class TSessionRecovery final : public QObject {
  public:
    // fnStillLost: whether the session is still lost; fnReload: reloads the browser page; fnGiveUp: tells
    // the player that no session came.
    TSessionRecovery(RSessionRecovery Schedule, std::function<bool()> fnStillLost, std::function<void()> fnReload,
                     std::function<void()> fnGiveUp, QObject* pParent);

    // The session was lost: the schedule starts, again from its beginning when an earlier one runs, since it
    // is a new session that was lost.
    void Start();
    // The session came back: whatever is left of the schedule does nothing.
    void End() { ++F_nRecovery; }

  private:
    const RSessionRecovery F_schedule;
    const std::function<bool()> F_fnStillLost;
    const std::function<void()> F_fnReload;
    const std::function<void()> F_fnGiveUp;
    // Counts the recoveries begun or ended; a recovery's timers act only while it is the latest.
    int F_nRecovery = 0;
};

}  // namespace mossbell
