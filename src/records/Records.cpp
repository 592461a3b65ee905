/*
 * Builds the text names under which items and events are recorded, from a detail or an enumerator.
 */
#include "records/Records.h"

namespace mossbell {

std::string FoodEatenItem(std::string_view szWhich) {
    return "food_eaten:" + std::string(szWhich);
}

std::string CellsDugItem(std::string_view szOreKind) {
    return "cells_dug:" + std::string(szOreKind);
}

// Events are stored under these names, so a renamed one no longer matches the records already
// written. A value outside the enumerators gives "unknown".
std::string_view RecordEventName(TRecordEvent Event) {
    switch (Event) {
        case TRecordEvent::Capture:
            return "capture";
        case TRecordEvent::SessionLost:
            return "session_lost";
        case TRecordEvent::SessionRestored:
            return "session_restored";
        case TRecordEvent::NetworkDown:
            return "network_down";
        case TRecordEvent::NetworkRestored:
            return "network_restored";
        case TRecordEvent::MiningStopped:
            return "mining_stopped";
    }
    return "unknown";
}

}  // namespace mossbell
