/*
 * Keeps addresses instead of copies, so each start and each pause check sees the engine and
 * options as they then are.
 */
#include "scheduler/EngineActions.h"

#include "engine/GameAction.h"

namespace mossbell {

RSchedulerActions EngineSchedulerActions(TGameAction& Engine, const TIniOptions& Options) {
    TGameAction* e = &Engine;
    const TIniOptions* o = &Options;
    return RSchedulerActions{
        .Start = [e, o](TAction Action) { ActionRow(Action).Start(*e, *o); },
        .Paused = [e] { return e->NetworkDown(); },
    };
}

}  // namespace mossbell
