// When the replies say the session is lost or the network is down, and when to probe.

#include "engine/SessionHealth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossbell {
namespace {

using TReply = TSessionHealth::TReply;
using TEvent = TSessionHealth::TEvent;

// One thing that happens, at a time in seconds, and what the rules must make of it.
struct RInput {
    // Chooses the call: Command and Probe feed in a reply, Due asks whether a probe should go out
    // now, and Capture reports a session taken.
    enum TKind { Command, Probe, Due, Capture } Kind;
    TReply Reply = TReply::Accepted;  // for Command and Probe
    // Turned into milliseconds for the call; left at 0 in rows where the time plays no part.
    std::uint64_t nSecond = 0;
    bool bProbe = false;  // a probe is asked for (Due: it is due)
    // Compared whole, so both the order and the absence of events count: an empty list means that
    // the step must report none.
    std::vector<TEvent> Events = {};
};

constexpr TReply Ok = TReply::Accepted;
constexpr TReply Refused = TReply::Refused;
constexpr TReply NoAnswer = TReply::NoAnswer;

// The inputs of one case go to the same object in turn, so each row builds on the state left by
// the rows above it.
struct RCase {
    std::string szName;
    std::vector<RInput> Inputs;
};

// The table rests on two streaks of three that break each other: refusals ask for a probe, missing
// answers take the network down. An unanswered probe counts in the second streak: after three
// refusals, a silent probe and two silent commands make three, and the network is down. While the
// session is lost, replies and due checks bring nothing until a capture, and a capture with
// nothing lost reports no event.
TEST(SessionHealthTest, TheRulesOverSequencesOfReplies) {
    using enum RInput::TKind;
    // The backoff waits are 15, 30, 60, 120 and then 300 seconds, each counted from the last
    // unanswered probe. Down at 100, the first probe is due at 115, and the extra failure at 101
    // does not move it. Unanswered at 116, the next is due at 146, then 206, 326, 626 and 926.
    // Once the network is back the waits start over: down again at 50 means due at 65, not after
    // the longer wait reached before.
    const RCase Cases[] = {
        {"ordinary refusals cost one probe and nothing else",
         {{Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true},
          {Probe, Ok},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true}}},
        {"an accepted reply breaks a refusal streak",
         {{Command, Refused},
          {Command, Refused},
          {Command, Ok},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true}}},
        {"a transport failure breaks a refusal streak and the other way round",
         {{Command, Refused},
          {Command, Refused},
          {Command, NoAnswer},
          {Command, Refused},
          {Command, NoAnswer},
          {Command, NoAnswer},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true}}},
        {"no second probe while one is out",
         {{Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused},
          {Probe, Refused, 0, false, {TEvent::SessionLost}}}},
        {"a refused probe loses the session until a capture",
         {{Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true},
          {Probe, Refused, 0, false, {TEvent::SessionLost}},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused},
          {Command, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer},
          {Due, Ok, 999},
          {Capture, Ok, 0, false, {TEvent::SessionRestored}},
          {Capture},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true}}},
        {"an unanswered probe counts as a transport failure",
         {{Command, NoAnswer},
          {Command, Refused},
          {Command, Refused},
          {Command, Refused, 0, true},
          {Probe, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer, 5, false, {TEvent::NetworkDown}}}},
        {"three transport failures: down, and probes back off",
         {{Command, NoAnswer, 100},
          {Command, NoAnswer, 100},
          {Command, NoAnswer, 100, false, {TEvent::NetworkDown}},
          {Command, NoAnswer, 101},
          {Due, Ok, 114},
          {Due, Ok, 115, true},
          {Due, Ok, 116},  // one probe out at a time
          {Probe, NoAnswer, 116},
          {Due, Ok, 145},
          {Due, Ok, 146, true},
          {Probe, NoAnswer, 146},
          {Due, Ok, 206, true},
          {Probe, NoAnswer, 206},
          {Due, Ok, 326, true},
          {Probe, NoAnswer, 326},
          {Due, Ok, 625},
          {Due, Ok, 626, true},
          {Probe, NoAnswer, 626},
          {Due, Ok, 926, true},
          {Probe, Ok, 930, false, {TEvent::NetworkRestored}},
          {Due, Ok, 9999}}},
        {"a refused probe while down: the network is back and the session lost",
         {{Command, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer, 0, false, {TEvent::NetworkDown}},
          {Due, Ok, 15, true},
          {Probe, Refused, 15, false, {TEvent::NetworkRestored, TEvent::SessionLost}}}},
        {"a command answered while down brings the network back",
         {{Command, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer, 0, false, {TEvent::NetworkDown}},
          {Command, Refused, 3, false, {TEvent::NetworkRestored}},
          {Due, Ok, 100},
          {Command, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer, 100, false, {TEvent::NetworkDown}},
          {Command, Ok, 101, false, {TEvent::NetworkRestored}}}},
        {"going down again starts the backoff from the beginning",
         {{Command, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer, 0, false, {TEvent::NetworkDown}},
          {Due, Ok, 15, true},
          {Probe, NoAnswer, 15},
          {Due, Ok, 45, true},
          {Probe, Ok, 45, false, {TEvent::NetworkRestored}},
          {Command, NoAnswer},
          {Command, NoAnswer},
          {Command, NoAnswer, 50, false, {TEvent::NetworkDown}},
          {Due, Ok, 64},
          {Due, Ok, 65, true}}},
    };
    for (const RCase& c : Cases) {
        SCOPED_TRACE(c.szName);
        // A new object for each case keeps streaks and backoff from leaking into the next one.
        TSessionHealth Health;
        for (std::size_t i = 0; i < c.Inputs.size(); ++i) {
            const RInput& in = c.Inputs[i];
            // Names the failing row by its position in the case, counted from 0.
            SCOPED_TRACE("input " + std::to_string(i));
            const std::uint64_t nNowMs = in.nSecond * 1000;
            switch (in.Kind) {
                case Command:
                case Probe:
                case Capture: {
                    // SessionCaptured takes neither reply nor time, so the Ok in a Capture row
                    // only fills the place before the later fields.
                    const TSessionHealth::RStep Step = in.Kind == Command ? Health.CommandReply(in.Reply, nNowMs)
                                                       : in.Kind == Probe ? Health.ProbeReply(in.Reply, nNowMs)
                                                                          : Health.SessionCaptured();
                    EXPECT_EQ(Step.bProbe, in.bProbe);
                    EXPECT_EQ(Step.Events, in.Events);
                    break;
                }
                case Due:
                    // Asking is not a plain read: a true answer also marks the probe as out. That
                    // is why the row at 116 expects false right after the one at 115, and why each
                    // row asks just once.
                    EXPECT_EQ(Health.ProbeDue(nNowMs), in.bProbe);
                    break;
            }
        }
    }
}

TEST(SessionHealthTest, TheStateAsTheSchedulerAndTheWindowSeeIt) {
    TSessionHealth Health;
    for (int i = 0; i < 3; ++i) {
        // The third failure at 1000 ms plans the first probe 15'000 ms later, at 16'000.
        Health.CommandReply(TReply::NoAnswer, 1000);
    }
    EXPECT_TRUE(Health.NetworkDown());
    EXPECT_EQ(Health.NextProbeMs(), 16'000u);
    // This call takes the probe, and the checks below need it to be out, so a false answer stops
    // the test.
    ASSERT_TRUE(Health.ProbeDue(16'000));
    EXPECT_EQ(Health.NextProbeMs(), 0u) << "no probe is planned while one is out";
    // One reply changes both states: a refusal is still an answer, so the network is back, and a
    // refused probe means the session is lost.
    Health.ProbeReply(TReply::Refused, 16'500);
    EXPECT_FALSE(Health.NetworkDown());
    EXPECT_TRUE(Health.SessionLost());
    Health.SessionCaptured();
    EXPECT_FALSE(Health.SessionLost());
}

}  // namespace
}  // namespace mossbell
