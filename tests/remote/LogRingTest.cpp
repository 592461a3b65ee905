// The log's last lines for the status page, passed on to the box that shows the log.

#include "remote/LogRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossbell {
namespace {

TEST(LogRingTest, KeepsTheLastLinesAndPassesEveryLineOn) {
    TStringsMemo Shown;
    TLogRing Ring(&Shown, 3);
    EXPECT_EQ(Ring.AddLine("[SYSTEM]一"), 0);
    EXPECT_EQ(Ring.AddLine("two\r\nthree"), 1) << "the box's index of the first line";
    EXPECT_EQ(Ring.Lines(), (std::vector<std::string>{"[SYSTEM]一", "two", "three"}));
    Ring.AddLine("four\n");
    // The line break at the end opens an empty fifth line, so a ring of three drops the two
    // oldest.
    EXPECT_EQ(Ring.Lines(), (std::vector<std::string>{"three", "four", ""})) << "split as a text box splits";
    EXPECT_EQ(Shown.Lines(), (std::vector<std::string>{"[SYSTEM]一", "two", "three", "four", ""}));

    Ring.Clear();
    EXPECT_TRUE(Shown.Lines().empty());
    // Clear empties the box only; the ring keeps its three lines.
    EXPECT_EQ(Ring.Lines().size(), 3u) << "the page shows what was logged";
}

TEST(LogRingTest, AloneItKeepsAHundredLines) {
    TLogRing Ring;
    for (int i = 0; i < 150; ++i) {
        // The index keeps rising past 100, so without a box it counts the lines added, not those
        // kept.
        EXPECT_EQ(Ring.AddLine(std::to_string(i)), i);
    }
    const std::vector<std::string> Lines = Ring.Lines();
    ASSERT_EQ(Lines.size(), TLogRing::kDefaultLines);
    // Of 150 lines the first 50, 0 to 49, have made room.
    EXPECT_EQ(Lines.front(), "50");
    EXPECT_EQ(Lines.back(), "149");
}

}  // namespace
}  // namespace mossbell
