#pragma once

// The records are made of the engine's events and of nothing else: the store listens to the stream.

#include "events/EventStream.h"
#include "records/RecordStore.h"

#include <memory>

namespace mossbell {

// What the records keep of one event: a run, an inventory point, or an event row for a capture ("userid=…")
// and for every notice but the daily summary (its text). Only queues (TRecordStore), so any thread.
void RecordPlayEvent(TRecordStore& Store, const RPlayEvent& Event);

// A listener that records every event in pStore, which it keeps while it listens.
TPlayEventStream::TListener RecordsListener(std::shared_ptr<TRecordStore> pStore);

}  // namespace mossbell
