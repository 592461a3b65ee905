#pragma once

#include "engine/Notice.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace mossbell {

// What the replies to the commands say about the session and the network, and when to probe. Pure rules:
// the caller serialises the calls, passes the monotonic time and sends the probes.
//
// - A refusal is a reply whose "ret" is not 0 (or no JSON object with "ret"); no answer is a transport
//   failure. A streak is broken by any other kind of reply; an accepted reply ends both streaks.
// - After kRefusalStreak refusals in a row one probe goes out. Refused: the session is lost. Accepted: all
//   is well. No answer: it counts as a transport failure.
// - After kTransportStreak transport failures in a row the network is down. Probes then go out after 15 s,
//   30, 60, 120, 300 s and every 300 s after, until one is accepted (network restored) or refused (network
//   restored, session lost). A command's reply while down is as good as a probe's: the service answered.
// - A lost session stays lost until a fresh session is captured.
class TSessionHealth {
  public:
    static constexpr int kRefusalStreak = 3;
    static constexpr int kTransportStreak = 3;

    enum class TReply { Accepted, Refused, NoAnswer };
    using TEvent = TNotice;  // SessionLost, SessionRestored, NetworkDown and NetworkRestored come from here

    // What a command's reply text counts as: the empty text is no answer, a JSON object whose "ret" is 0 is
    // accepted, anything else a refusal.
    static TReply Classify(std::string_view szReply);

    struct RStep {
        bool bProbe = false;  // send one probe now, and report its reply to ProbeReply
        std::vector<TEvent> Events;
    };

    // The reply to an ordinary command.
    RStep CommandReply(TReply Reply, std::uint64_t nNowMs);
    // The reply to a probe that a step or ProbeDue asked for.
    RStep ProbeReply(TReply Reply, std::uint64_t nNowMs);
    // A probe that went out with a session since replaced: its reply says nothing, the next one may go out.
    void ProbeAbandoned() { F_bProbeOut = false; }
    // While the network is down and no probe is out: whether the next one is due; if so it counts as sent.
    bool ProbeDue(std::uint64_t nNowMs);
    // A session was captured that is not the lost one.
    RStep SessionCaptured();

    bool NetworkDown() const { return F_bNetworkDown; }
    bool SessionLost() const { return F_bSessionLost; }
    // Monotonic milliseconds of the next probe while the network is down (0: none planned).
    std::uint64_t NextProbeMs() const { return F_bNetworkDown && !F_bProbeOut ? F_nNextProbeMs : 0; }

  private:
    void Accepted(RStep& Step);
    void NoAnswer(RStep& Step, std::uint64_t nNowMs);
    void LoseSession(RStep& Step);
    void PlanProbe(std::uint64_t nNowMs);

    int F_nRefusals = 0;
    int F_nNoAnswers = 0;
    bool F_bProbeOut = false;
    bool F_bNetworkDown = false;
    bool F_bSessionLost = false;
    int F_nProbesWhileDown = 0;
    std::uint64_t F_nNextProbeMs = 0;
};

}  // namespace mossbell
