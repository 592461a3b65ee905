// The rule check of one tick: all six slots asked at one moment, each with ten windows, weekdays, a daily cap
// and a stop condition, in a zone that changes its clock twice a year. Inside a window the check also finds
// when the running count ends; outside, the next opening (outside all windows of the day: tomorrow's first).

#include "rules/PlayRules.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace mossbell;

RPlayRules BusyRules() {
    TIniOptions Options;
    std::string szWindows;
    for (int nHour = 0; nHour < 20; nHour += 2) {
        char szWindow[16];
        std::snprintf(szWindow, sizeof szWindow, "%s%02d:00-%02d:30", szWindows.empty() ? "" : ",", nHour, nHour);
        szWindows += szWindow;
    }
    for (int nSlot = 1; nSlot <= kRuleSlots; ++nSlot) {
        Options.Rule(RuleOption(nSlot, TSlotRule::Window), szWindows);
        Options.Rule(RuleOption(nSlot, TSlotRule::Days), "1-5");
        Options.Rule(RuleOption(nSlot, TSlotRule::DailyMax), "1000");
        Options.Rule(RuleOption(nSlot, TSlotRule::StopWhen), "铜>=500;未知1<3");
    }
    Options.Rule(TOption::DayStart, "04:00");
    return ReadPlayRules(Options).Rules;
}

TPlayClock::time_point LocalMoment(int nHour, int nMinute) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    std::tm Tm{};
    Tm.tm_year = 2026 - 1900;
    Tm.tm_mon = 2;
    Tm.tm_mday = 17;  // a Tuesday
    Tm.tm_hour = nHour;
    Tm.tm_min = nMinute;
    Tm.tm_isdst = -1;
    return TPlayClock::from_time_t(std::mktime(&Tm));
}

void Tick(benchmark::State& State, int nHour, int nMinute) {
    const RPlayRules Rules = BusyRules();
    TPlayClock::time_point Now = LocalMoment(nHour, nMinute);
    TInventoryCounts Counts{};
    Counts.fill(100);
    for (auto _ : State) {
        for (int nSlot = 1; nSlot <= kRuleSlots; ++nSlot) {
            benchmark::DoNotOptimize(CheckSlot(Rules, nSlot, Now, {17, 3, &Counts}));
        }
    }
}

// Six slots in one of their windows: counting.
void BM_TickInsideAWindow(benchmark::State& State) {
    Tick(State, 2, 10);
}
// Six slots between two windows: the next opening is today.
void BM_TickBetweenWindows(benchmark::State& State) {
    Tick(State, 2, 45);
}
// Six slots after the day's last window: the next opening is tomorrow.
void BM_TickAfterTheLastWindow(benchmark::State& State) {
    Tick(State, 21, 0);
}
// Six slots without rules, as every player has them until they write some.
void BM_TickWithoutRules(benchmark::State& State) {
    const RPlayRules Rules;
    const TPlayClock::time_point Now = LocalMoment(2, 10);
    for (auto _ : State) {
        for (int nSlot = 1; nSlot <= kRuleSlots; ++nSlot) {
            benchmark::DoNotOptimize(CheckSlot(Rules, nSlot, Now, {17, 3, nullptr}));
        }
    }
}

BENCHMARK(BM_TickInsideAWindow);
BENCHMARK(BM_TickBetweenWindows);
BENCHMARK(BM_TickAfterTheLastWindow);
BENCHMARK(BM_TickWithoutRules);

}  // namespace
