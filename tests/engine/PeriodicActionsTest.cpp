// The five routine actions against a command service on loopback: exact commands, in order, and their decisions.

#include "support/EngineFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mossbell::test {
namespace {

// Runs the routine actions one at a time against scripted replies and compares the exact commands,
// in order, with what the decision should lead to. The free functions build the list replies the
// actions decide on. Where a fixed answer per command is enough, a reply table is set; where the
// same list is fetched twice and must differ, a handler counts the fetches. Requests pile up over
// a test, so looping tests note how many were sent before the action and compare the tail.
// WaitIdle has to come between an action and its checks.
class PeriodicActionsTest : public EngineFixture {
  protected:
    // The form bodies of every command the service received, without the leading "userid=…&sid=…&".
    // The commands sent, without the session probes (1001) that refusals cost: their rules have tests of
    // their own.
    std::vector<std::string> Sent() const {
        std::vector<std::string> bodies;
        for (const RRecordedRequest& req : Server.Requests()) {
            // Probes are dropped from the result, so a position in it need not match one in
            // Server.Requests().
            if (req.Cmd() == 1001) {
                continue;
            }
            const std::string prefix = "userid=123&sid=s3ss10n&";
            // rfind with position 0 matches at the very start or not at all, so this checks the
            // prefix before it is cut off.
            EXPECT_EQ(req.szBody.rfind(prefix, 0), 0u) << req.szBody;
            bodies.push_back(req.szBody.substr(prefix.size()));
        }
        return bodies;
    }
};

// The id is what a use command must name; the itemid tells what the entry is and decides whether
// it may be kept.
std::string Bag(std::initializer_list<std::pair<int, int>> entries) {  // {id, itemid}
    std::string list;
    for (const auto& [id, itemid] : entries) {
        list += fmt::format(R"({}{{"id":{},"itemid":{},"isnew":0,"value":1}})", list.empty() ? "" : ",", id, itemid);
    }
    return fmt::format(R"({{"ret":0,"data":{{"list":[{}],"packagelv":2}}}})", list);
}

// The box flags say whether a box was already taken and default to not taken. The userid is 9000 +
// id, so a challenge that named the wrong field would show up in the command.
std::string Arena(std::initializer_list<std::pair<int, int>> opponents, int arenacount, int box1 = 0, int box2 = 0,
                  int box3 = 0) {  // {id, iswin}
    std::string list;
    for (const auto& [id, iswin] : opponents) {
        list += fmt::format(
            R"({}{{"id":{},"sex":1,"figure":2,"username":"p{}","battlevalue":100,"lv":10,"iswin":{},"userid":{}}})",
            list.empty() ? "" : ",", id, id, iswin, 9000 + id);
    }
    return fmt::format(
        R"({{"ret":0,"data":{{"list":[{}],"time":0,"arenacount":{},"arenabox1isget":{},"arenabox2isget":{},"arenabox3isget":{}}}}})",
        list, arenacount, box1, box2, box3);
}

// A time of 0 is an order ready to collect and a positive one is still running. An empty slot is
// written with sid 0 and no time field.
std::string Workshop(std::initializer_list<std::pair<int, int>> slots) {  // {id, time}; time -1: empty slot
    std::string list;
    for (const auto& [id, time] : slots) {
        list += time == -1 ? fmt::format(R"({}{{"id":{},"sid":0}})", list.empty() ? "" : ",", id)
                           : fmt::format(R"({}{{"id":{},"sid":7,"time":{}}})", list.empty() ? "" : ",", id, time);
    }
    return fmt::format(R"({{"ret":0,"data":[{}]}})", list);
}

TEST_F(PeriodicActionsTest, OpenBoxSendsOneCommandAfterItsStartLine) {
    pEngine->DoOpenBox();
    WaitIdle();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]执行开箱子"}));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"t=5007"}));
}

TEST_F(PeriodicActionsTest, BagCleaningUsesUpEntriesAndKeepsPickaxePacksWhenAsked) {
    Server.SetCommandReplies({{1007, Bag({{11, 1000001}, {12, 1000003}, {13, 1000004}})}});
    pEngine->DoCleanBag(true);
    WaitIdle();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"t=1007", "t=1009&id=11", "t=1009&id=12", "t=1009&id=13"}));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]执行清理背包"}));

    // With this setting on, items 1000001 and 1000003 are kept and 1000004 is still used up.
    pEngine->SetSetting(1, 1);
    pEngine->DoCleanBag(true);
    WaitIdle();
    // Four commands from the first cleaning, then one list and one use: 4 + 2 = 6.
    EXPECT_EQ(Sent().size(), 6u);
    EXPECT_EQ(Sent().back(), "t=1009&id=13");
}

// An empty list, a refusal and an empty body all end the same way: the list is asked for once and
// nothing is used.
TEST_F(PeriodicActionsTest, BagCleaningStopsAfterAnEmptyOrFailedList) {
    for (const std::string& reply :
         {std::string(R"({"ret":0,"data":{"list":[],"packagelv":2}})"), std::string(R"({"ret":3})"), std::string("")}) {
        Server.SetCommandReplies({{1007, reply}});
        pEngine->DoCleanBag(true);
        WaitIdle();
    }
    EXPECT_EQ(Sent(), (std::vector<std::string>{"t=1007", "t=1007", "t=1007"}));
}

TEST_F(PeriodicActionsTest, BagCleaningOnTheCallersThreadIsDoneWhenItReturns) {
    Server.SetCommandReplies({{1007, Bag({{21, 5}})}});
    // The call blocks its thread until the cleaning is done, so it gets a thread of its own while
    // this one keeps the user-interface loop turning.
    std::thread caller([&] { pEngine->DoCleanBag(false); });
    // One list and one use make two requests.
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() == 2; }, std::chrono::seconds(10), kPoll));
    caller.join();
    EXPECT_EQ(pRuns->InFlight(), 0u) << "no run of its own";
    EXPECT_EQ(Sent(), (std::vector<std::string>{"t=1007", "t=1009&id=21"}));

    pEngine->UnSetUserInfo();
    pEngine->DoCleanBagInThread();
    // Still two: without a session the cleaning returns before asking for the list.
    EXPECT_EQ(Sent().size(), 2u);
}

// Boxes need 1, 4 and 9 wins, counted in the first list: the first case has two wins there and
// claims one box, although its second list shows five. The limit of ten is tested once, before the
// challenges, so a count of 9 still allows three. Whether a box was taken is read from the second
// list if one arrived, otherwise from the first.
TEST_F(PeriodicActionsTest, ArenaChallengesWhileBelowTenAndClaimsBoxesFromTheFirstListsWins) {
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        std::vector<std::string> sent;
    } cases[] = {
        {"count 9: three challenges, a second list, the one-win box",
         Arena({{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}}, 9),
         Arena({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 10),
         {"t=6001", "t=6007&id=1", "t=6007&id=3", "t=6007&id=5", "t=6001", "t=6006&type=1"}},
        {"count 10: no challenge, no second list, the box still claimed",
         Arena({{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}}, 10),
         "",
         {"t=6001", "t=6006&type=1"}},
        {"nine wins: all three boxes",
         Arena({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, 10),
         "",
         {"t=6001", "t=6006&type=1", "t=6006&type=4", "t=6006&type=9"}},
        {"boxes already taken per the second list",
         Arena({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}, 3),
         Arena({{5, 1}}, 4, 1, 0, 0),
         {"t=6001", "t=6007&id=5", "t=6001", "t=6006&type=4"}},
        {"second list fails: the first list's flags stand",
         Arena({{1, 1}, {2, 0}}, 0, 1),
         "",
         {"t=6001", "t=6007&id=2", "t=6001"}},
        {"first list fails: nothing but the list", "", "", {"t=6001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again for each case: the first fetch gets the first list and later ones the
        // second. The handler holds references to this counter and to the case, so the run must be
        // over before the loop moves on.
        int nFetch = 0;
        Server.SetHandler([&](const RRecordedRequest& req) {
            return Reply(200, req.Cmd() == 6001 ? (nFetch++ == 0 ? c.first : c.second) : R"({"ret":0})");
        });
        const std::size_t nBefore = Sent().size();
        pEngine->DoBattle();
        WaitIdle();
        const std::vector<std::string> all = Sent();
        // Compares just the commands of this case; the earlier ones are still in the list.
        EXPECT_EQ(std::vector<std::string>(all.begin() + nBefore, all.end()), c.sent);
        EXPECT_EQ(LogLines().back(), "[SYSTEM]开始竞技场");
    }
}

TEST_F(PeriodicActionsTest, WorkshopCollectsThenOrdersTheChosenLevelForEveryEmptySlot) {
    int nFetch = 0;
    Server.SetHandler([&](const RRecordedRequest& req) {
        if (req.Cmd() != 2016) {
            return Reply(200, R"({"ret":0})");
        }
        // Slot 1 is ready in the first list and empty in the second, as collecting leaves it.
        return Reply(200,
                     nFetch++ == 0 ? Workshop({{1, 0}, {2, -1}, {3, 300}}) : Workshop({{1, -1}, {2, -1}, {3, 300}}));
    });
    // The order id is 10001 plus the level, so level 5 orders 10006.
    pEngine->SetGongFangLevel(5);
    pEngine->DoGongFang();
    WaitIdle();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]执行工坊操作"}));
    // The list is fetched again after collecting. That is why there are two orders: one for the
    // slot that was empty from the start and one for the slot just cleared. Slot 3 still has 300
    // to go and is left alone.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"t=2003", "t=2016", "t=2018&id=1", "t=2016", "t=2017&id=10006",
                                                "t=2017&id=10006"}));
}

TEST_F(PeriodicActionsTest, WorkshopWithNothingToCollectOrdersFromTheFirstList) {
    // Slot 1 still runs, so nothing is collected and no second list is needed; the single empty
    // slot gets its order at once.
    Server.SetCommandReplies({{2016, Workshop({{1, 45}, {2, -1}})}});
    pEngine->SetGongFangLevel(0);
    pEngine->DoGongFang();
    WaitIdle();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"t=2003", "t=2016", "t=2017&id=10001"}));

    Server.SetCommandReplies({{2016, R"({"ret":1})"}});
    pEngine->DoGongFang();
    WaitIdle();
    // Three commands from the first run, then t=2003 and the refused list: 3 + 2 = 5.
    EXPECT_EQ(Sent().size(), 5u) << "a failed list orders nothing";
}

// Satiety must be below 18000, and at most one food is eaten: the first with a count above 0, here
// 302, since 301 has run out. The two failures lead to opposite results: an unknown satiety counts
// as hungry, while an unknown food list leaves nothing to eat. Both questions are asked in each
// case, even when the list has nothing to offer.
TEST_F(PeriodicActionsTest, FoodIsEatenOnlyBelowTheSatietyThreshold) {
    const std::string food =
        R"({"ret":0,"data":[{"id":1,"foodid":301,"count":0},{"id":2,"foodid":302,"count":4},{"id":3,"foodid":303,"count":9}]})";
    struct Case {
        const char* what;
        std::string list;
        std::string satiety;
        std::vector<std::string> sent;
    } cases[] = {
        {"18000 eats nothing", food, R"({"ret":0,"data":{"bzd":18000}})", {"t=7001", "t=5002"}},
        {"17999 eats the first food held",
         food,
         R"({"ret":0,"data":{"bzd":17999}})",
         {"t=7001", "t=5002", "t=7002&foodid=302"}},
        {"a failed satiety reads as 0", food, "", {"t=7001", "t=5002", "t=7002&foodid=302"}},
        {"every count 0",
         R"({"ret":0,"data":[{"id":1,"foodid":301,"count":0}]})",
         R"({"ret":0,"data":{"bzd":5}})",
         {"t=7001", "t=5002"}},
        {"a failed list", "", R"({"ret":0,"data":{"bzd":5}})", {"t=7001", "t=5002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is replaced for each case, and an empty body stands for a failed reply.
        Server.SetCommandReplies({{7001, c.list}, {5002, c.satiety}});
        const std::size_t nBefore = Sent().size();
        pEngine->DoUseFood();
        WaitIdle();
        const std::vector<std::string> all = Sent();
        EXPECT_EQ(std::vector<std::string>(all.begin() + nBefore, all.end()), c.sent);
        EXPECT_EQ(LogLines().back(), "[SYSTEM]检测吃食物");
    }
}

TEST_F(PeriodicActionsTest, NoActionStartsWithoutTheReferer) {
    TServiceGlobals::SetReferer("");
    pEngine->DoOpenBox();
    pEngine->DoCleanBag(true);
    pEngine->DoCleanBag(false);
    pEngine->DoBattle();
    pEngine->DoGongFang();
    pEngine->DoUseFood();
    pEngine->DoGetGifts();
    // Checked at once, with no wait: the actions are declined during the call itself, the one on
    // the caller's thread included.
    EXPECT_EQ(pRuns->InFlight(), 0u);
    // Lets queued user-interface work run first; a log line still waiting there would otherwise
    // escape the next check.
    pUi->processPending();
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(Server.Requests().empty());
}

}  // namespace
}  // namespace mossbell::test
