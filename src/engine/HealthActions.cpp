// Session health as the engine's callers see it: the state and the probes while the network is down.

#include "engine/EngineCore.h"

namespace mossbell {

bool TGameAction::NetworkDown() const {
    return F_core->NetworkDown();
}

bool TGameAction::SessionLost() const {
    return F_core->SessionLost();
}

bool TGameAction::IsLostSession(std::string_view szSid) const {
    return F_core->IsLostSession(szSid);
}

void TGameAction::ProbeIfDue() {
    if (!F_core->HealthProbeDue()) {
        return;
    }
    F_core->StartRun({}, [](TActionRun& run) {
        const RSessionSnapshot& Session = run.Session();
        if (!Session.IsComplete()) {
            // Nothing goes out without a session; the next tick may probe again.
            run.Core().HealthProbeAbandoned();
            return;
        }
        const TSessionHealth::RStep Step = run.Core().HealthProbeReply(Session.szSid, run.Probe(Session));
        run.HealthEvents(Step.Events, Session.szSid);
    });
}

}  // namespace mossbell
