#pragma once

#include "scheduler/ActionScheduler.h"

namespace mossbell {

class TGameAction;

// The scheduler's slots bound to the engine's actions, as the window and the command-line runner use them.
// The engine must outlive the scheduler.
RSchedulerActions EngineSchedulerActions(TGameAction& Engine);

}  // namespace mossbell
