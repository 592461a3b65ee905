/*
 * Prints a forecast of the runs the rules allow. The rules are read first and their warnings go to
 * err, then the switched-on slots are worked out. PlanRuns turns both into runs, totals and
 * waiting slots, which are printed in that order, and the status is 0 in every case.
 */
#include "app/CliPlan.h"

#include "engine/Actions.h"
#include "rules/PlayPlan.h"
#include "rules/PlayRules.h"
#include "scheduler/ActionScheduler.h"
#include "settings/untIniOptions.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace mossbell {

namespace {

std::string LocalText(TPlayClock::time_point Time) {
    const std::time_t t = TPlayClock::to_time_t(Time);
    std::tm Tm{};
    localtime_r(&t, &Tm);
    // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 2 prints as 2024-03.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour,
                       Tm.tm_min, Tm.tm_sec);
}

}  // namespace

int PrintCliPlan(const TIniOptions& Options, const std::optional<std::vector<int>>& Switches, int nHours,
                 std::chrono::system_clock::time_point Now, std::ostream& out, std::ostream& err) {
    const RRulesRead Read = ReadPlayRules(Options);
    for (const std::string& szWarning : Read.Warnings) {
        err << "warning: " << szWarning << std::endl;
    }
    std::vector<int> On;
    if (Switches) {
        // A given list replaces the start-up set; an empty one leaves each slot off.
        On = *Switches;
    } else if (Options.OpenAllTimerOnCreate()) {
        for (int nSlot = 1; nSlot <= TActionScheduler::kOpenAllSlots; ++nSlot) {
            On.push_back(nSlot);
        }
    }
    std::vector<RPlanSlot> Slots;
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        // In slot order, each once, as the scheduler ticks them.
        if (std::find(On.begin(), On.end(), nSlot) != On.end()) {
            // The result is dereferenced without a test, so each slot from 1 to kSlotCount must
            // have an action row.
            const RActionRow& Row = *SlotAction(nSlot);
            Slots.push_back({.nSlot = nSlot, .szAction = Row.szName, .nThreshold = Row.nThreshold});
        }
    }
    // The count starts with the schedule, as at every start.
    const RPlan Plan =
        PlanRuns(Read.Rules, Slots, std::chrono::floor<std::chrono::seconds>(Now), std::chrono::hours(nHours));
    for (const RPlanRun& Run : Plan.Runs) {
        out << "plan: " << LocalText(Run.At) << " " << Run.szAction
            << (Run.szCondition.empty() ? "" : " " + Run.szCondition) << "\n";
    }
    for (const RPlanTotal& Total : Plan.Totals) {
        // nRuns counts the allowed runs, nListed those in the list: 50 runs with 20 listed give
        // "more: <action>: 30", and equal numbers give no line.
        if (Total.nRuns > static_cast<std::int64_t>(Total.nListed)) {
            out << "more: " << Total.szAction << ": " << Total.nRuns - static_cast<std::int64_t>(Total.nListed) << "\n";
        }
    }
    for (const RPlanWaiting& Waiting : Plan.Waiting) {
        out << "waiting: " << Waiting.szAction << ": " << Waiting.Verdict.szReason << "\n";
    }
    out.flush();
    return 0;
}

}  // namespace mossbell
