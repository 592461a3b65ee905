// Initialisations and mining steps started together, again and again: run under ThreadSanitizer, no task may
// see another's half-done map or list, and the map ends in a state one of them left it in.

#include "support/EngineFixture.h"
#include "support/ManualTickClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mossbell::test {
namespace {

class MiningConcurrencyTest : public EngineFixture {};

TEST_F(MiningConcurrencyTest, InitialisationsAndStepsOverlapWithoutRaces) {
    auto clock = std::make_shared<ManualTickClock>();
    pEngine->SetTickClock(clock);
    RKuangSetting s;
    s.KuangOpen[0] = s.KuangOpen[3] = true;
    s.KuangOrder[3] = 2;
    pEngine->SetKuangSetting(s);
    std::string list;
    for (int x = -300; x <= 300; x += 3) {
        list += (list.empty() ? "" : ",") + fmt::format(R"({{"x":{},"y":7,"type":6}},{{"x":{},"y":8,"type":0}})", x, x);
    }
    Server.SetCommandReplies({
        {2005, R"({"ret":0,"data":{"list":[)" + list + "]}}"},
        {2003,
         R"({"ret":0,"data":{"time":0,"szg":50,"szglv":1,"wjxl":0,"monstercount":0,"monsterlv":1,"yanmoLv":1,"time1":0,"szgmax":9,"slszg":0,"lg":0,"isreset":false,"orebag1":0,"orebag2":0,"orebag3":0}})"},
        {2006, R"({"ret":0,"data":[]})"},
        {2004,
         R"({"ret":0,"data":{"x":0,"y":0,"type":6,"exploit":{"x":0,"y":0,"type":6,"storage":1,"time":0,"needtime":0}},"nodeList":[{"x":1,"y":7,"type":0}]})"},
    });
    pEngine->DoInitKuang();
    WaitIdle();

    for (int round = 0; round < 40; ++round) {
        clock->Advance(10'000);
        pEngine->DoInitKuang();
        pEngine->DoWaKuang();
        pEngine->DoWaKuang();
        // The user-interface thread reads the state meanwhile, as a window would.
        ASSERT_TRUE(pUi->runUntil(
            [&] {
                (void)pEngine->StoneOrder();
                (void)pEngine->KuangCell(0, 7);
                return pRuns->Idle();
            },
            std::chrono::seconds(30)));
    }
    EXPECT_EQ(pEngine->StoneOrder(), (std::vector<RStoneOrder>{{9, 2}, {6, 0}}));
    for (int x = -300; x <= 300; x += 3) {
        const std::uint8_t cell = pEngine->KuangCell(x, 7);
        EXPECT_TRUE(cell == 6 || cell == kKuangDug) << x;
    }
}

}  // namespace
}  // namespace mossbell::test
