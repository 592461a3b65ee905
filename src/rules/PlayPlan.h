#pragma once

// The plan: the runs the rules allow in the hours ahead, worked out without the game, for `mossbell-cli plan`.

#include "rules/PlayRules.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

// A switched-on slot as it stands at the plan's start.
struct RPlanSlot {
    int nSlot = 0;              // 1..6
    std::string_view szAction;  // its name in the table of actions
    int nThreshold = 0;         // seconds between two runs (the base: the plan leaves the jitter out)
    int nCount = 0;             // seconds already counted towards the next run
    int nRunsToday = 0;         // runs made in the game day of the plan's start
};

struct RPlanRun {
    TPlayClock::time_point At;
    int nSlot = 0;
    std::string_view szAction;
    // Empty, or the stop conditions turned round, under which it runs: "if 铜 < 500 and 未知1 >= 3".
    std::string szCondition;
};

// Each planned slot: how many runs fall in the span, and how many of them the plan lists.
struct RPlanTotal {
    int nSlot = 0;
    std::string_view szAction;
    std::int64_t nRuns = 0;
    std::size_t nListed = 0;
};

// A slot that cannot run at the plan's start, and why (its state, the player's text, when it may).
struct RPlanWaiting {
    int nSlot = 0;
    std::string_view szAction;
    RSlotVerdict Verdict;
};

struct RPlan {
    std::vector<RPlanRun> Runs;  // in time order, slot order within one second
    std::vector<RPlanTotal> Totals;
    std::vector<RPlanWaiting> Waiting;
};

// Mining every few seconds would list thousands of runs a day: each slot lists its first this many and
// counts the rest.
inline constexpr std::size_t kPlanRunsPerSlot = 20;

// The runs the rules allow from From for Span, for the slots given (in their order), as the scheduler would
// start them: a slot runs when its count is full and the rules allow, or at the first moment they allow
// after that. Stop conditions cannot be known without the inventory and appear as the runs' conditions.
RPlan PlanRuns(const RPlayRules& Rules, std::span<const RPlanSlot> Slots, TPlayClock::time_point From,
               std::chrono::seconds Span, std::size_t nRunsPerSlot = kPlanRunsPerSlot);

}  // namespace mossbell
