/*
 * Follows two streaks, refusals and missing answers, and turns them into events and probe
 * requests. Classify sorts a reply text, and CommandReply or ProbeReply then moves the state and
 * returns what the caller has to do. F_bProbeOut links the two paths: it is set when a probe is
 * asked for and holds back further ones until ProbeReply or ProbeAbandoned clears it.
 */
#include "engine/SessionHealth.h"

#include "replies/JsonAccess.h"

#include <algorithm>
#include <array>
#include <exception>

namespace mossbell {

namespace {

// Seconds from going down (or from the last unanswered probe) to the next probe.
constexpr std::array<std::uint64_t, 5> kProbeBackoffSeconds = {15, 30, 60, 120, 300};

}  // namespace

TSessionHealth::TReply TSessionHealth::Classify(std::string_view szReply) {
    if (szReply.empty()) {
        return TReply::NoAnswer;
    }
    try {
        // Read as every decoder reads it, so that what counts as accepted here is what the actions take.
        const TJsonDocument Doc(szReply);
        return Doc.Root()["ret"].AsInt64() == 0 ? TReply::Accepted : TReply::Refused;
    } catch (const std::exception&) {
        return TReply::Refused;
    }
}

TSessionHealth::RStep TSessionHealth::CommandReply(TReply Reply, std::uint64_t nNowMs) {
    RStep Step;
    if (F_bSessionLost) {
        return Step;  // replies to the lost session's last commands say nothing new
    }
    switch (Reply) {
        case TReply::Accepted:
            Accepted(Step);
            break;
        case TReply::Refused:
            if (F_bNetworkDown) {  // whatever the service says, it answered
                F_bNetworkDown = false;
                Step.Events.push_back(TEvent::NetworkRestored);
            }
            F_nNoAnswers = 0;
            // The count goes up even while a probe is out, because the increment is evaluated
            // first. If that probe is then abandoned with three or more refusals gathered, the
            // next refusal asks for a new one at once.
            if (++F_nRefusals >= kRefusalStreak && !F_bProbeOut) {
                F_nRefusals = 0;
                F_bProbeOut = true;
                Step.bProbe = true;
            }
            break;
        case TReply::NoAnswer:
            NoAnswer(Step, nNowMs);
            break;
    }
    return Step;
}

TSessionHealth::RStep TSessionHealth::ProbeReply(TReply Reply, std::uint64_t nNowMs) {
    RStep Step;
    // Cleared before the lost-session test: a late reply that left it set would block every probe
    // after the next capture.
    F_bProbeOut = false;
    if (F_bSessionLost) {
        return Step;
    }
    switch (Reply) {
        case TReply::Accepted:
            Accepted(Step);
            break;
        case TReply::Refused:
            if (F_bNetworkDown) {
                F_bNetworkDown = false;
                Step.Events.push_back(TEvent::NetworkRestored);
            }
            // Follows the network check, so a refusal that ends an outage reports NetworkRestored
            // first and SessionLost second.
            LoseSession(Step);
            break;
        case TReply::NoAnswer:
            // NoAnswer returns early while the network is down and would plan nothing. The old
            // probe time has already passed, so without this branch the next probe would be due
            // immediately instead of after the longer wait.
            if (F_bNetworkDown) {
                PlanProbe(nNowMs);
            } else {
                NoAnswer(Step, nNowMs);
            }
            break;
    }
    return Step;
}

bool TSessionHealth::ProbeDue(std::uint64_t nNowMs) {
    if (!F_bNetworkDown || F_bProbeOut || F_bSessionLost || nNowMs < F_nNextProbeMs) {
        return false;
    }
    // Marked as sent here, so a second call before the reply returns false.
    F_bProbeOut = true;
    return true;
}

TSessionHealth::RStep TSessionHealth::SessionCaptured() {
    RStep Step;
    // Only the streaks and the lost flag change; an outage goes on until the service answers.
    F_nRefusals = 0;
    F_nNoAnswers = 0;
    if (F_bSessionLost) {
        F_bSessionLost = false;
        Step.Events.push_back(TEvent::SessionRestored);
    }
    return Step;
}

void TSessionHealth::Accepted(RStep& Step) {
    F_nRefusals = 0;
    F_nNoAnswers = 0;
    if (F_bNetworkDown) {
        F_bNetworkDown = false;
        Step.Events.push_back(TEvent::NetworkRestored);
    }
}

void TSessionHealth::NoAnswer(RStep& Step, std::uint64_t nNowMs) {
    F_nRefusals = 0;
    // The first two failures return here and the third goes on. During an outage the short circuit
    // leaves the counter at 0, so a new streak starts from nothing afterwards.
    if (F_bNetworkDown || ++F_nNoAnswers < kTransportStreak) {
        return;
    }
    F_nNoAnswers = 0;
    F_bNetworkDown = true;
    // Must come before PlanProbe, which picks the wait by this count; otherwise a second outage
    // would start with the long waits of the first.
    F_nProbesWhileDown = 0;
    PlanProbe(nNowMs);
    Step.Events.push_back(TEvent::NetworkDown);
}

void TSessionHealth::LoseSession(RStep& Step) {
    F_bSessionLost = true;
    F_nRefusals = 0;
    F_nNoAnswers = 0;
    Step.Events.push_back(TEvent::SessionLost);
}

void TSessionHealth::PlanProbe(std::uint64_t nNowMs) {
    // The count is capped at the last entry: calls one to five use indexes 0 to 4, and the sixth
    // stays at 4. Called first at 100000 ms, this plans the probe for 115000.
    const std::size_t nStep = std::min<std::size_t>(F_nProbesWhileDown, kProbeBackoffSeconds.size() - 1);
    F_nNextProbeMs = nNowMs + kProbeBackoffSeconds[nStep] * 1000;
    ++F_nProbesWhileDown;
}

}  // namespace mossbell
