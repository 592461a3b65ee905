#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

namespace mossbell {

class TIniOptions;

// `plan`: the runs the rules of play allow from Now for nHours, without the game, on out: "plan: <yyyy-mm-dd
// hh:mm:ss> <action>" lines in time order (with the stop conditions under which each runs, "if 铜 < 500"),
// a "more: <action>: <n>" line for a slot with more runs than are listed, then "waiting: <action>: <reason>"
// for each switched-on slot that cannot run now. The rules' warning lines go to err. The switches are those
// given, else those the options switch on at start.
int PrintCliPlan(const TIniOptions& Options, const std::optional<std::vector<int>>& Switches, int nHours,
                 std::chrono::system_clock::time_point Now, std::ostream& out, std::ostream& err);

}  // namespace mossbell
