#pragma once

#include "support/SinkLines.h"

#include "records/RecordStore.h"

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace mossbell::test {

// A moment given in local time.
inline TRecordClock::time_point LocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute = 0,
                                          int nSecond = 0) {
    std::tm Tm{};
    Tm.tm_year = nYear - 1900;
    Tm.tm_mon = nMonth - 1;
    Tm.tm_mday = nDay;
    Tm.tm_hour = nHour;
    Tm.tm_min = nMinute;
    Tm.tm_sec = nSecond;
    Tm.tm_isdst = -1;
    return TRecordClock::from_time_t(std::mktime(&Tm));
}

using StoreLog = SinkLines;

}  // namespace mossbell::test
