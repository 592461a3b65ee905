#pragma once

#include "support/LocalTime.h"
#include "support/SinkLines.h"

#include "records/RecordStore.h"

#include <mutex>
#include <string>
#include <vector>

namespace mossbell::test {

using StoreLog = SinkLines;

}  // namespace mossbell::test
