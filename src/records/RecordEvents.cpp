#include "records/RecordEvents.h"

#include <utility>

namespace mossbell {

void RecordPlayEvent(TRecordStore& Store, const RPlayEvent& Event) {
    switch (Event.Kind) {
        case TPlayEvent::RunEnded:
            Store.RecordRun(Event.Run);
            break;
        case TPlayEvent::InventoryRead:
            Store.RecordInventory(Event.szUid, Event.Counts, Event.Time);
            break;
        case TPlayEvent::SessionCaptured:
            // The user id names the character in the records; the session id stays out of them.
            Store.RecordEvent(Event.szUid, Event.Kind, "userid=" + Event.szUid, Event.Time);
            break;
        case TPlayEvent::SessionLost:
        case TPlayEvent::SessionRestored:
        case TPlayEvent::NetworkDown:
        case TPlayEvent::NetworkRestored:
        case TPlayEvent::MiningStopped:
            Store.RecordEvent(Event.szUid, Event.Kind, Event.Notice.szText, Event.Time);
            break;
        case TPlayEvent::DailySummary:
            break;  // made from the runs, which are recorded themselves
    }
}

TPlayEventStream::TListener RecordsListener(std::shared_ptr<TRecordStore> pStore) {
    return [pStore = std::move(pStore)](const RPlayEvent& Event) { RecordPlayEvent(*pStore, Event); };
}

}  // namespace mossbell
