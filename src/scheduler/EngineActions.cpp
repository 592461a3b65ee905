#include "scheduler/EngineActions.h"

#include "engine/GameAction.h"

namespace mossbell {

RSchedulerActions EngineSchedulerActions(TGameAction& Engine) {
    TGameAction* e = &Engine;
    return RSchedulerActions{
        .OpenBox = [e] { e->DoOpenBox(); },
        .CleanBag = [e] { e->DoCleanBag(true); },
        .Battle = [e] { e->DoBattle(); },
        .GongFang = [e] { e->DoGongFang(); },
        .UseFood = [e] { e->DoUseFood(); },
        .InitKuang = [e] { e->DoInitKuang(); },
        .WaKuang = [e] { e->DoWaKuang(); },
        .RefreshKuangWuList = [e] { e->DoRefreshKuangWuList(); },
        .Paused = [e] { return e->NetworkDown(); },
    };
}

}  // namespace mossbell
