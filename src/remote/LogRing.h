#pragma once

#include "logging/LogContainers.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

// The log's text box as the status page needs it: the last lines kept, and each line passed on to the box
// that shows the log (the command-line runner's stdout, the window's log page). Lines are split as a text
// box splits them. User-interface thread only, as every log write.
class TLogRing final : public TLogMemo {
  public:
    static constexpr std::size_t kDefaultLines = 100;

    explicit TLogRing(TLogMemo* pNext = nullptr, std::size_t nLines = kDefaultLines);

    std::string ClassName() const override { return "TLogRing"; }
    int AddLine(std::string_view szLine) override;
    // Clears the box behind; the kept lines stay, since the page shows what was logged, not what a box holds.
    void Clear() override;

    // Oldest first.
    std::vector<std::string> Lines() const { return {F_lines.begin(), F_lines.end()}; }

  private:
    TLogMemo* F_pNext;
    std::size_t F_nLines;
    std::deque<std::string> F_lines;
    int F_nAdded = 0;
};

}  // namespace mossbell
