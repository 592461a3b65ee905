#pragma once

#include <chrono>
#include <ctime>

namespace mossbell::test {

// A moment given in local time (of the zone the process has at the call).
inline std::chrono::system_clock::time_point LocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute = 0,
                                                       int nSecond = 0) {
    std::tm Tm{};
    Tm.tm_year = nYear - 1900;
    Tm.tm_mon = nMonth - 1;
    Tm.tm_mday = nDay;
    Tm.tm_hour = nHour;
    Tm.tm_min = nMinute;
    Tm.tm_sec = nSecond;
    Tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&Tm));
}

}  // namespace mossbell::test
