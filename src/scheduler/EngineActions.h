#pragma once

#include "scheduler/ActionScheduler.h"

namespace mossbell {

class TGameAction;
class TIniOptions;

// The scheduler's slots bound to the engine's actions by the table of actions, as the window and the
// command-line runner use them. The engine and the options must outlive the scheduler.
RSchedulerActions EngineSchedulerActions(TGameAction& Engine, const TIniOptions& Options);

}  // namespace mossbell
