/*
 * Works out ahead of time which runs the rules permit, one slot after another, by jumping between
 * permitted stretches instead of stepping through seconds. Each slot first goes through CheckSlot,
 * which records a hold at the start, then through a loop that counts its runs and lists the first
 * of them. Slots do not affect one another; a final sort merges their runs.
 */
#include "rules/PlayPlan.h"

#include "rules/RuleTime.h"

#include <algorithm>

namespace mossbell {

using namespace rules;

namespace {

// One met condition is enough to stop the slot, so it runs only while the negation of each holds,
// hence "and".
std::string RunCondition(const RSlotRules& Rules) {
    std::string szCondition;
    for (const RStopCondition& Condition : Rules.StopWhen) {
        szCondition += (szCondition.empty() ? "if " : " and ") + NegatedConditionText(Condition);
    }
    return szCondition;
}

}  // namespace

RPlan PlanRuns(const RPlayRules& Rules, std::span<const RPlanSlot> Slots, TPlayClock::time_point From,
               std::chrono::seconds Span, std::size_t nRunsPerSlot) {
    RPlan Plan;
    const TUnixSeconds tFrom = Seconds(From);
    const TUnixSeconds tEnd = tFrom + std::max<std::int64_t>(0, Span.count());
    for (const RPlanSlot& Slot : Slots) {
        const RSlotRules& R = Rules.Slot(Slot.nSlot);
        // At least 1, since the loop below divides by the threshold and advances by it.
        const int nThreshold = std::max(1, Slot.nThreshold);
        const int nLeft = std::max(0, nThreshold - Slot.nCount);
        const std::string szCondition = RunCondition(R);

        // The stop conditions are no reason to wait here: the runs show them.
        RSlotRules WithoutStops = R;
        WithoutStops.StopWhen.clear();
        RPlayRules Checked = Rules;
        // Rules.Slot above has already thrown for a slot outside 1..6, so this unchecked index is
        // in range.
        Checked.Slots[static_cast<std::size_t>(Slot.nSlot - 1)] = WithoutStops;
        RSlotVerdict Now = CheckSlot(Checked, Slot.nSlot, Moment(tFrom), {nLeft, Slot.nRunsToday, nullptr});
        if (Now.State != TSlotState::Counting) {
            Plan.Waiting.push_back({Slot.nSlot, Slot.szAction, std::move(Now)});
        }

        RPlanTotal Total{Slot.nSlot, Slot.szAction, 0, 0};
        TUnixSeconds t = tFrom + nLeft;
        std::int64_t nDay = GameDay(Rules.nDayStart, tFrom);
        std::int64_t nRuns = Slot.nRunsToday;
        while (t < tEnd) {
            if (const std::int64_t nDayOfT = GameDay(Rules.nDayStart, t); nDayOfT != nDay) {
                nDay = nDayOfT;
                nRuns = 0;
            }
            if (R.nDailyMax > 0 && nRuns >= R.nDailyMax) {
                t = NextGameDayAt(Rules.nDayStart, t);
                continue;
            }
            const std::optional<TUnixSeconds> Allowed = NextAllowed(R, t);
            if (!Allowed) {
                break;
            }
            // Goes round again after the jump, because it may have crossed into a new game day.
            if (*Allowed != t) {
                t = *Allowed;  // the count is full and waits for the window
                continue;
            }
            // Within one stretch of the windows and one game day the runs follow one another by the threshold.
            TUnixSeconds tStop = std::min(tEnd, AllowedUntil(R, t).value_or(tEnd));
            if (R.nDailyMax > 0) {
                tStop = std::min(tStop, NextGameDayAt(Rules.nDayStart, t));
            }
            // Rounded up, as the first run starts at t itself: 25 seconds at a threshold of 10
            // give (25 + 9) / 10 = 3 runs, at 0, 10 and 20.
            std::int64_t nCount = (tStop - t + nThreshold - 1) / nThreshold;
            if (R.nDailyMax > 0) {
                nCount = std::min<std::int64_t>(nCount, R.nDailyMax - nRuns);
            }
            for (std::int64_t n = 0; n < nCount && Total.nListed < nRunsPerSlot; ++n, ++Total.nListed) {
                Plan.Runs.push_back({Moment(t + n * nThreshold), Slot.nSlot, Slot.szAction, szCondition});
            }
            Total.nRuns += nCount;
            nRuns += nCount;
            // Lands one threshold after the last run, which may lie beyond tStop; the minimum of
            // one keeps the loop moving.
            t += std::max<std::int64_t>(1, nCount) * nThreshold;
        }
        Plan.Totals.push_back(Total);
    }
    std::stable_sort(Plan.Runs.begin(), Plan.Runs.end(), [](const RPlanRun& a, const RPlanRun& b) {
        return a.At < b.At || (a.At == b.At && a.nSlot < b.nSlot);
    });
    return Plan;
}

}  // namespace mossbell
