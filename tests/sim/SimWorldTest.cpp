// The game world through its command service, with game time moved by hand: commands change the world as the
// game would, time makes work ready, satiety fall and digs finish, and every reply reads back through the
// client's own decoders.

#include "engine/MineMap.h"
#include "replies/GameJson.h"
#include "sim/World.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace mossbell::sim {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The time field the mine commands carry. Without it, or with a value that is not a number, they
// are answered with 1, as BadRequestsAreRefusedAndChangeNothing shows.
constexpr std::string_view kTick = "time=1234567.2510403045453131";

// Reads only the result code. at() throws when a reply has no "ret", so a malformed reply fails
// the test and is not taken for a code.
std::int64_t Ret(const std::string& szReply) {
    return json::parse(szReply).at("ret").as_int64();
}

// Each test gets a world of its own, with one player logged in and a clock that moves only when
// the test moves it. The helpers send real command strings and decode the replies with TGameJSON,
// so a reply the client could not read fails here too.
class SimWorldTest : public ::testing::Test {
  protected:
    // A command of the logged-in player, its own fields after the three leading ones.
    std::string Cmd(int nCmd, std::string_view szFields = {}) {
        // Cmd(1009, "id=3") sends "userid=..&sid=..&t=1009&id=3". Login is read on each call, so
        // assigning a new login to it switches all helpers to the new session.
        return World.HandleCommand(fmt::format("userid={}&sid={}&t={}{}{}", Login.nUid, Login.szSid, nCmd,
                                               szFields.empty() ? "" : "&", szFields));
    }

    // The first player is the fixture's own. The result is a copy of the state at the time of the
    // call; later commands do not alter it.
    json::object Player() { return json::parse(World.StateJson()).at("players").as_array().at(0).as_object(); }
    json::array Players() { return json::parse(World.StateJson()).at("players").as_array(); }

    // Like the readers below, this sends a new command on each call, so it shows the world at the
    // current game time. A refused reply fails the test but does not stop it.
    RGameBagItemResult Bag() {
        RGameBagItemResult bag;
        Json.GetBagList(Cmd(1007), bag);
        EXPECT_EQ(bag.ret, 0);
        return bag;
    }
    R2003protocol MineBase() {
        R2003protocol base;
        Json.GetKuangMapBaseInfo(Cmd(2003), base);
        EXPECT_EQ(base.ret, 0);
        return base;
    }
    RKuangWuList Kuang() {
        RKuangWuList kuang;
        Json.GetKuangWuList(Cmd(1005), kuang);
        EXPECT_EQ(kuang.ret, 0);
        return kuang;
    }
    RGameGongFangResult Workshop() {
        RGameGongFangResult workshop;
        Json.GetGongFangList(Cmd(2016), workshop);
        EXPECT_EQ(workshop.ret, 0);
        return workshop;
    }
    RGameBattleResult Arena() {
        RGameBattleResult arena;
        Json.GetBattleList(Cmd(6001), arena);
        EXPECT_EQ(arena.ret, 0);
        return arena;
    }
    R4005protocol Gifts() {
        R4005protocol gifts;
        Json.GetGiftList(Cmd(4005), gifts);
        EXPECT_EQ(gifts.ret, 0);
        return gifts;
    }
    // Lists the digs still open: the running one, or a finished one not yet charged.
    R2006protocol Digs() {
        R2006protocol digs;
        Json.GetGatherList(Cmd(2006, fmt::format("cmd=resetGatherList&{}", kTick)), digs);
        EXPECT_EQ(digs.ret, 0);
        return digs;
    }

    // The cell the client would dig next: its own map of the node list and its own choice, every kind wanted.
    std::optional<RKuangCell> NextCell() {
        RKuangMapList nodes;
        Json.GetKuangMapList(Cmd(2005, fmt::format("cmd=getNodeList&{}", kTick)), nodes);
        EXPECT_EQ(nodes.ret, 0);
        auto pMap = std::make_unique<TKuangMap>();
        // The node list names only some cells; the rest must count as unknown and not as open
        // path.
        pMap->Fill(kKuangUnknown);
        for (const RKuangMapItem& item : nodes.list) {
            pMap->At(item.x, item.y) = static_cast<std::uint8_t>(item.ntype);
        }
        std::vector<RStoneOrder> order;
        // Kinds 6 to 27 are wanted. Kind 5, a statue, lies outside that range, so the choice does
        // not ask for one.
        for (std::int32_t type = 6; type <= 27; ++type) {
            order.push_back({type, 0});
        }
        // Empty when no wanted cell can be reached.
        return ChooseKuangCell(*pMap, order);
    }
    // The result code is left to the caller, unlike in the readers above, because several tests
    // expect a refusal.
    R2004protocal Exploit(RKuangCell cell) {
        R2004protocal exploit;
        Json.GetExploitInfo(Cmd(2004, fmt::format("cmd=exploit&x={}&y={}&{}", cell.x, cell.y, kTick)), exploit);
        return exploit;
    }
    std::string Charge(int x, int y) { return Cmd(2007, fmt::format("cmd=charge&x={}&y={}&{}", x, y, kTick)); }

    // The order of these members matters: World is built from pClock, and Login comes from World.
    // Game time starts at 08:00, given in milliseconds.
    std::shared_ptr<TManualSimClock> pClock = std::make_shared<TManualSimClock>(8 * 3600'000);
    TSimWorld World{pClock, 42};
    RSimLogin Login = *World.Login("alice");
    TGameJSON Json;
};

TEST_F(SimWorldTest, ANewPlayerReadsBackThroughTheClientsDecoders) {
    EXPECT_EQ(Json.GetName(Cmd(1001)), "alice");

    const RGameBagItemResult bag = Bag();
    ASSERT_FALSE(bag.data.list.empty());
    std::set<std::int32_t> ids;
    for (const RGameBagItemInfo& entry : bag.data.list) {
        EXPECT_TRUE(ids.insert(entry.id).second) << "entry ids must be unique";
    }
    EXPECT_TRUE(std::any_of(bag.data.list.begin(), bag.data.list.end(),
                            [](const RGameBagItemInfo& e) { return e.itemid >= 1000001 && e.itemid <= 1000003; }));

    const RGameBattleResult arena = Arena();
    // Ten opponents match the ten tries of a day, which the arena test uses up one by one.
    EXPECT_EQ(arena.data.list.size(), 10u);
    EXPECT_EQ(arena.data.arenacount, 0);
    // The seconds left until the arena's next day; the arena test moves the clock by this value.
    EXPECT_GT(arena.data.time, 0);

    // One slot to collect, one at work, one empty: every branch of the workshop round has something to do.
    std::multiset<std::int32_t> kinds;
    for (const RGameGongFangInfo& slot : Workshop().data) {
        // Each slot is reduced to one of three marks: 0 for finished, -1 for empty, 1 for still
        // working. The multiset compares them without regard to slot order.
        kinds.insert(slot.time == 0 ? 0 : slot.time == RGameGongFangInfo::kEmptySlot ? -1 : 1);
    }
    EXPECT_EQ(kinds, (std::multiset<std::int32_t>{-1, 0, 1}));

    RGameFoodResult food;
    Json.GetFoodList(Cmd(7001), food);
    EXPECT_EQ(food.ret, 0);
    // Stocked and missing foods must both exist, since the eating test needs one of each.
    EXPECT_TRUE(std::any_of(food.data.begin(), food.data.end(), [](const RGameFoodInfo& f) { return f.count > 0; }));
    EXPECT_TRUE(std::any_of(food.data.begin(), food.data.end(), [](const RGameFoodInfo& f) { return f.count == 0; }));
    const std::int32_t satiety = Json.GetBZDNum(Cmd(5002));
    EXPECT_GT(satiety, 0);
    EXPECT_LE(satiety, 30000);

    const R4005protocol gifts = Gifts();
    // A gift can be taken when its type is above 0 and its state is 0. The count must be above
    // zero yet below the size of the list, so both sorts are present.
    const auto due = std::count_if(gifts.data.begin(), gifts.data.end(),
                                   [](const R4005protocolData& g) { return g.gifttype > 0 && g.state == 0; });
    EXPECT_GT(due, 0);
    EXPECT_LT(due, static_cast<std::ptrdiff_t>(gifts.data.size())) << "some gifts are not due";

    const R2003protocol base = MineBase();
    EXPECT_GT(base.data.szg, 0);
    EXPECT_EQ(base.data.monstercount, 0);
    EXPECT_TRUE(Digs().data.empty());
    EXPECT_TRUE(NextCell().has_value()) << "a new mine has ore next to its paths";
    EXPECT_EQ(Kuang().ret, 0);
}

TEST_F(SimWorldTest, OnlyTheCurrentSessionOfAUserIdIsServed) {
    const RSimLogin bob = *World.Login("bob");
    struct RCase {
        std::string szBody;
        std::int64_t nRet;
    };
    // The answer is 0 for the right pair and 3 for a session that is not the current one of that
    // user id, an empty one included. A missing sid field is a malformed request and gets 1. The
    // fourth case pairs bob's id with alice's session: a live session must not serve another user.
    const std::vector<RCase> cases{
        {fmt::format("userid={}&sid={}&t=1001", Login.nUid, Login.szSid), 0},
        {fmt::format("userid={}&sid={}x&t=1001", Login.nUid, Login.szSid), 3},
        {fmt::format("userid={}&sid=&t=1001", Login.nUid), 3},
        {fmt::format("userid={}&sid={}&t=1001", bob.nUid, Login.szSid), 3},
        {fmt::format("userid=999&sid={}&t=1001", Login.szSid), 3},
        {fmt::format("userid={}&t=1001", Login.nUid), 1},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(Ret(World.HandleCommand(c.szBody)), c.nRet) << c.szBody;
    }

    // A new login of the same name is the same player with a new session; the old one ends.
    const RSimLogin again = *World.Login("alice");
    EXPECT_EQ(again.nUid, Login.nUid);
    EXPECT_NE(again.szSid, Login.szSid);
    // Login still holds the old session here, so this command shows that the second login ended
    // it.
    EXPECT_EQ(Ret(Cmd(1001)), 3);
    Login = again;
    EXPECT_EQ(Ret(Cmd(1001)), 0);
    // Logout goes by the login token, not by the session id.
    World.Logout(Login.szToken);
    EXPECT_EQ(Ret(Cmd(1001)), 3);
}

TEST_F(SimWorldTest, AKickOrTheTimeToLiveEndsTheSessionAndThePageIssuesANewOne) {
    // An unknown user id is reported as false.
    EXPECT_FALSE(World.Kick(999));
    ASSERT_TRUE(World.Kick(Login.nUid));
    EXPECT_EQ(Ret(Cmd(1001)), 3);
    // Were an ended session stored as an empty string, an empty sid would match it and be served.
    EXPECT_EQ(Ret(World.HandleCommand(fmt::format("userid={}&sid=&t=1001", Login.nUid))), 3)
        << "an ended session is no empty one";
    EXPECT_EQ(World.FindByToken(Login.szToken)->nUid, Login.nUid) << "the login cookie stays";

    // Opening the game again issues a new session under the same user id and the same token.
    const RSimLogin fresh = *World.GameLogin(Login.nUid);
    EXPECT_EQ(fresh.nUid, Login.nUid);
    EXPECT_EQ(fresh.szToken, Login.szToken);
    EXPECT_NE(fresh.szSid, Login.szSid);
    EXPECT_EQ(World.GameLogin(Login.nUid)->szSid, fresh.szSid) << "a live session stays as it is";
    Login = fresh;
    EXPECT_EQ(Ret(Cmd(1001)), 0);

    auto pReal = std::make_shared<TManualSimClock>();
    // The time to live runs on a clock of its own, apart from game time, so moving pClock does not
    // end a session.
    World.SetSessionTtl(std::chrono::seconds(60), pReal);
    // A new login after the limit is set, so that the session's age is counted on pReal from zero.
    Login = *World.Login("alice");
    pReal->Advance(59s);
    // Served at 59 seconds and refused at 60. The command at 59 does not prolong the session: its
    // life counts from when it was issued and not from its last use.
    EXPECT_EQ(Ret(Cmd(1001)), 0);
    pReal->Advance(1s);
    EXPECT_EQ(Ret(Cmd(1001)), 3);
    Login = *World.GameLogin(Login.nUid);
    EXPECT_EQ(Ret(Cmd(1001)), 0);

    // Unlike a kick, a logout drops the login too, so GameLogin has nothing to renew.
    World.Logout(Login.szToken);
    EXPECT_FALSE(World.GameLogin(Login.nUid)) << "no login, no session";
}

TEST_F(SimWorldTest, BadRequestsAreRefusedAndChangeNothing) {
    const std::string lead = fmt::format("userid={}&sid={}", Login.nUid, Login.szSid);
    // The clock stands still in this test, so any difference at the end could come only from one
    // of the refused requests.
    const json::array before = Players();
    struct RCase {
        std::string szBody;
        std::int64_t nRet;
    };
    // Code 1 stands for a request that cannot be read: a missing field, an empty or malformed
    // number, or one too large, such as the t of 99999999999. Code 2 is a well-formed but unknown
    // command. Code 4 is a readable request for something that is not there, such as arena box 2,
    // opponent -5, a cell outside the mine or a charge with no dig running.
    const std::vector<RCase> cases{
        {"", 1},
        {"garbage", 1},
        {"%ZZ&&&==&\x01\xff", 1},
        {lead, 1},
        {lead + "&t=", 1},
        {lead + "&t=abc", 1},
        {lead + "&t=1001x", 1},
        {lead + "&t=99999999999", 1},
        {"userid=abc&sid=x&t=1001", 1},
        {lead + "&t=1234", 2},
        {lead + "&t=1009", 1},
        {lead + "&t=1009&id=", 1},
        {lead + "&t=1009&id=1.5", 1},
        {lead + "&t=7002&foodid=%20", 1},
        {lead + "&t=6006&type=2", 4},
        {lead + "&t=6007&id=-5", 4},
        {lead + "&t=2004&cmd=exploit&x=0&y=1", 1},
        {lead + "&t=2004&cmd=charge&x=0&y=1&" + std::string(kTick), 1},
        {lead + "&t=2004&cmd=exploit&x=0&" + std::string(kTick), 1},
        {lead + "&t=2005&" + std::string(kTick), 1},
        {lead + "&t=2006&cmd=resetGatherList&time=abc", 1},
        {lead + "&t=2006&cmd=resetGatherList&time=nan", 1},
        {lead + "&t=2004&cmd=exploit&x=100000&y=-7&" + std::string(kTick), 4},
        {lead + "&t=2007&cmd=charge&x=0&y=1&" + std::string(kTick), 4},
    };
    for (const RCase& c : cases) {
        const json::value reply = json::parse(World.HandleCommand(c.szBody));
        EXPECT_EQ(reply.at("ret").as_int64(), c.nRet) << c.szBody;
        // Refusals carry a message besides the code.
        EXPECT_TRUE(reply.as_object().contains("msg")) << c.szBody;
    }
    EXPECT_EQ(Players(), before);
}

TEST_F(SimWorldTest, UsingABagEntryGivesWhatItHoldsOnce) {
    const RGameBagItemResult bag = Bag();
    const auto pack = std::find_if(bag.data.list.begin(), bag.data.list.end(), [](const RGameBagItemInfo& e) {
        return e.itemid >= 1000001 && e.itemid <= 1000003;
    });
    ASSERT_NE(pack, bag.data.list.end());
    const std::int32_t pickaxes = MineBase().data.szg;

    // The pack's value is the number of pickaxes it holds: with 20 in stock and a value of 5, the
    // mine reports 25 afterwards.
    EXPECT_EQ(Ret(Cmd(1009, fmt::format("id={}", pack->id))), 0);
    EXPECT_EQ(MineBase().data.szg, pickaxes + pack->value);
    EXPECT_EQ(Bag().data.list.size(), bag.data.list.size() - 1);
    // The used entry has left the bag, so its id is unknown now. The pickaxe count is read again
    // to show that the refused attempt gave nothing.
    EXPECT_EQ(Ret(Cmd(1009, fmt::format("id={}", pack->id))), 4);
    EXPECT_EQ(MineBase().data.szg, pickaxes + pack->value);
}

TEST_F(SimWorldTest, AdventureBoxesComeWithTimeAndFillTheBagUntilItIsFull) {
    // One command opens every pending box and reports how many there were, so a second call at the
    // same game time gives 0.
    auto open = [&] { return json::parse(Cmd(5007)).at("data").at("opened").as_int64(); };
    const std::size_t before = Bag().data.list.size();
    const json::value first = json::parse(Cmd(5007));
    EXPECT_GT(first.at("data").at("opened").as_int64(), 0);
    // Every item of these first boxes must find room, so the bag grows by exactly the number
    // reported.
    EXPECT_EQ(Bag().data.list.size(), before + first.at("data").at("items").as_array().size());
    EXPECT_EQ(open(), 0);

    // A box comes every ten minutes: none after nine, one after the tenth. The 48 hours below
    // would bring 288 but leave only the five that can be pending.
    pClock->Advance(9min);
    EXPECT_EQ(open(), 0);
    pClock->Advance(1min);
    EXPECT_EQ(open(), 1);
    pClock->Advance(48h);
    EXPECT_EQ(open(), 5) << "pending boxes stop at five";

    // Boxes keep coming; a full bag loses what they hold.
    for (int i = 0; i < 10; ++i) {
        // An hour brings six boxes, one more than can be pending, so each round opens five and the
        // ten rounds open fifty.
        pClock->Advance(1h);
        open();
    }
    const json::object player = Player();
    EXPECT_EQ(player.at("bag").at("list").as_array().size(), player.at("bag").at("capacity").as_int64());
    // Without this the bag might have been filled exactly, and the overflow would not have been
    // tried.
    EXPECT_GT(player.at("counters").at("itemsLost").as_int64(), 0);
    // Ids must stay unique after items were turned away as well.
    std::set<std::int32_t> ids;
    for (const RGameBagItemInfo& entry : Bag().data.list) {
        EXPECT_TRUE(ids.insert(entry.id).second);
    }
}

TEST_F(SimWorldTest, ArenaChallengesUseTheDaysTriesAndBoxesNeedTheirWins) {
    const RGameBattleResult arena = Arena();
    // Ten opponents challenged once each use up the ten tries. The reply is 0 for a lost fight
    // too; the code tells only that the challenge took place.
    for (const RGameBattlePlayerInfo& opponent : arena.data.list) {
        EXPECT_EQ(Ret(Cmd(6007, fmt::format("id={}", opponent.id))), 0);
    }
    const RGameBattleResult after = Arena();
    EXPECT_EQ(after.data.arenacount, 10);
    const auto wins = std::count_if(after.data.list.begin(), after.data.list.end(),
                                    [](const RGameBattlePlayerInfo& o) { return o.iswin != 0; });
    for (const RGameBattlePlayerInfo& opponent : after.data.list) {
        // No tries are left in either case, yet a beaten opponent answers 10 (already done) and an
        // unbeaten one 6 (nothing left to spend). The win is therefore looked at before the tries.
        EXPECT_EQ(Ret(Cmd(6007, fmt::format("id={}", opponent.id))), opponent.iswin != 0 ? 10 : 6);
    }

    // The type of a box is also the number of wins it needs. With 5 wins, types 1 and 4 are
    // granted and type 9 is refused with 6.
    for (const int type : {1, 4, 9}) {
        EXPECT_EQ(Ret(Cmd(6006, fmt::format("type={}", type))), wins >= type ? 0 : 6) << type;
    }
    const RGameBattleResult claimed = Arena();
    EXPECT_EQ(claimed.data.arenabox1isget, wins >= 1 ? 1 : 0);
    EXPECT_EQ(claimed.data.arenabox2isget, wins >= 4 ? 1 : 0);
    EXPECT_EQ(claimed.data.arenabox3isget, wins >= 9 ? 1 : 0);
    // The number of wins comes from the world's chances, so the repeated claim is tried only when
    // the first one could succeed.
    if (wins >= 1) {
        EXPECT_EQ(Ret(Cmd(6006, "type=1")), 10);
    }

    // A new day brings new opponents and new tries.
    pClock->Advance(std::chrono::seconds(after.data.time));
    // The clock was moved by exactly the time the arena reported, so this reads the first moment
    // of the new day.
    const RGameBattleResult tomorrow = Arena();
    EXPECT_EQ(tomorrow.data.arenacount, 0);
    EXPECT_EQ(tomorrow.data.arenabox1isget + tomorrow.data.arenabox2isget + tomorrow.data.arenabox3isget, 0);
    EXPECT_NE(tomorrow.data.list.front().id, arena.data.list.front().id);
}

TEST_F(SimWorldTest, WorkshopWorkTakesItsTimeBeforeItCanBeCollected) {
    // Sums the stock over all kinds, so the test need not know which ore a product yields.
    auto kuangTotal = [&] {
        const RKuangWuList kuang = Kuang();
        return std::accumulate(kuang.kuang.begin(), kuang.kuang.end(), 0);
    };
    const RGameGongFangResult start = Workshop();
    const auto ready = std::find_if(start.data.begin(), start.data.end(), [](const auto& s) { return s.time == 0; });
    ASSERT_NE(ready, start.data.end());
    const int total = kuangTotal();
    // Collecting empties the slot at once, which is why the repeat gets 4, nothing there, and not
    // a second yield.
    EXPECT_EQ(Ret(Cmd(2018, fmt::format("id={}", ready->id))), 0);
    EXPECT_GT(kuangTotal(), total);
    EXPECT_EQ(Ret(Cmd(2018, fmt::format("id={}", ready->id))), 4) << "collected once";

    // Two empty slots now; the order names the level, the service picks the slot.
    EXPECT_EQ(Ret(Cmd(2017, "id=10004")), 0);
    EXPECT_EQ(Ret(Cmd(2017, "id=10004")), 0);
    // One slot was empty at the start and one was freed by collecting. Two orders fill them, and
    // the third slot was at work all along.
    EXPECT_EQ(Ret(Cmd(2017, "id=10004")), 7) << "no slot left";
    // 10013 is one past the last level. It gets 4 although no slot is free, so the level is
    // checked before the slots.
    EXPECT_EQ(Ret(Cmd(2017, "id=10013")), 4);

    const RGameGongFangResult busy = Workshop();
    std::int32_t longest = 0;
    for (const RGameGongFangInfo& slot : busy.data) {
        EXPECT_GT(slot.time, 0);
        longest = std::max(longest, slot.time);
        // Code 5 means the work is there but not finished.
        EXPECT_EQ(Ret(Cmd(2018, fmt::format("id={}", slot.id))), 5);
    }
    // Stops one second before the slowest slot is done. With 600 and 3600 seconds left, the step
    // is 3599 and the slots must show 0 and 1: a finished slot stays at 0 and does not go below.
    pClock->Advance(std::chrono::seconds(longest - 1));
    const RGameGongFangResult later = Workshop();
    // The loop below indexes both lists together, so their sizes must agree before it runs.
    ASSERT_EQ(later.data.size(), busy.data.size());
    for (std::size_t i = 0; i < later.data.size(); ++i) {
        EXPECT_EQ(later.data[i].time, std::max(0, busy.data[i].time - (longest - 1)));
    }
    pClock->Advance(1s);
    // The loop goes over one reply read beforehand, so collecting a slot does not alter the list
    // being walked.
    for (const RGameGongFangInfo& slot : Workshop().data) {
        EXPECT_EQ(slot.time, 0);
        EXPECT_EQ(Ret(Cmd(2018, fmt::format("id={}", slot.id))), 0);
    }
    // A new reading is needed to see the slots after all were collected.
    for (const RGameGongFangInfo& slot : Workshop().data) {
        EXPECT_EQ(slot.time, RGameGongFangInfo::kEmptySlot);
    }
}

TEST_F(SimWorldTest, SatietyFallsWithTimeAndEatingRaisesIt) {
    const std::int32_t s0 = Json.GetBZDNum(Cmd(5002));
    pClock->Advance(30min);
    const std::int32_t s1 = Json.GetBZDNum(Cmd(5002));
    pClock->Advance(30min);
    const std::int32_t s2 = Json.GetBZDNum(Cmd(5002));
    EXPECT_LT(s1, s0);
    // Equal steps of 30 minutes must cost the same amount. With s0 at 20000 and s1 at 19000, s2
    // has to be 18000.
    EXPECT_EQ(s0 - s1, s1 - s2) << "it falls evenly";

    RGameFoodResult food;
    Json.GetFoodList(Cmd(7001), food);
    const auto some =
        std::find_if(food.data.begin(), food.data.end(), [](const RGameFoodInfo& f) { return f.count > 0; });
    const auto none =
        std::find_if(food.data.begin(), food.data.end(), [](const RGameFoodInfo& f) { return f.count == 0; });
    ASSERT_NE(some, food.data.end());
    ASSERT_NE(none, food.data.end());
    // A known food with no stock answers 6, while the unknown food 77 further down answers 4.
    EXPECT_EQ(Ret(Cmd(7002, fmt::format("foodid={}", none->foodid))), 6);
    EXPECT_EQ(Ret(Cmd(7002, fmt::format("foodid={}", some->foodid))), 0);
    // No time passes between the two readings, so the whole rise comes from the meal.
    EXPECT_GT(Json.GetBZDNum(Cmd(5002)), s2);
    RGameFoodResult after;
    Json.GetFoodList(Cmd(7001), after);
    // The food is found again by its position, which relies on both replies listing the foods in
    // the same order.
    EXPECT_EQ(after.data[static_cast<std::size_t>(some - food.data.begin())].count, some->count - 1);
    EXPECT_EQ(Ret(Cmd(7002, "foodid=77")), 4);

    // Eating more than it holds leaves it full; a month without food empties it, and no further.
    for (const RGameFoodInfo& f : after.data) {
        // The counts in after are still current, as nothing was eaten since that reply. Eating
        // exactly that many uses up the stock without a refusal.
        for (int i = 0; i < f.count; ++i) {
            EXPECT_EQ(Ret(Cmd(7002, fmt::format("foodid={}", f.foodid))), 0);
        }
    }
    // The limit holds at 30000, and food eaten at the limit is still accepted with 0.
    EXPECT_EQ(Json.GetBZDNum(Cmd(5002)), 30000);
    pClock->Advance(24h * 30);
    EXPECT_EQ(Json.GetBZDNum(Cmd(5002)), 0);
}

TEST_F(SimWorldTest, GiftsArriveAreTakenOnceIntoTheBagAndGoAfterADay) {
    const R4005protocol gifts = Gifts();
    const auto due = std::find_if(gifts.data.begin(), gifts.data.end(),
                                  [](const R4005protocolData& g) { return g.gifttype > 0 && g.state == 0; });
    // An entry with a type of 0 or less is a mere card: it is listed with the gifts but cannot be
    // taken, hence the 4 below.
    const auto card =
        std::find_if(gifts.data.begin(), gifts.data.end(), [](const R4005protocolData& g) { return g.gifttype <= 0; });
    ASSERT_NE(due, gifts.data.end());
    ASSERT_NE(card, gifts.data.end());
    const std::size_t bag = Bag().data.list.size();

    EXPECT_EQ(Ret(Cmd(4006, fmt::format("id={}", due->id))), 0);
    // A taken gift stays listed with state 1, so a repeat is answered with 10, already done, and
    // not with 4.
    EXPECT_EQ(Ret(Cmd(4006, fmt::format("id={}", due->id))), 10);
    EXPECT_EQ(Ret(Cmd(4006, fmt::format("id={}", card->id))), 4);
    // Three requests were sent and one was granted, so the bag gains one entry.
    EXPECT_EQ(Bag().data.list.size(), bag + 1);
    const R4005protocol after = Gifts();
    const auto taken =
        std::find_if(after.data.begin(), after.data.end(), [&](const auto& g) { return g.id == due->id; });
    ASSERT_NE(taken, after.data.end());
    EXPECT_EQ(taken->state, 1);

    pClock->Advance(20min);
    // Twenty minutes bring exactly one more gift, and none of the earlier ones has left by then.
    EXPECT_EQ(Gifts().data.size(), after.data.size() + 1) << "a friend sent another";
    pClock->Advance(24h);
    const R4005protocol later = Gifts();
    // The taken gift and the untaken card both go after the day; being taken makes no difference
    // to when an entry leaves.
    EXPECT_TRUE(std::none_of(later.data.begin(), later.data.end(), [&](const auto& g) { return g.id == due->id; }));
    EXPECT_TRUE(std::none_of(later.data.begin(), later.data.end(), [&](const auto& g) { return g.id == card->id; }));
}

TEST_F(SimWorldTest, ADigTakesItsNeedtimeUsesAPickaxeAndYieldsItsOre) {
    const std::optional<RKuangCell> cell = NextCell();
    ASSERT_TRUE(cell);
    const std::int32_t pickaxes = MineBase().data.szg;
    const RKuangWuList kuangBefore = Kuang();

    const R2004protocal exploit = Exploit(*cell);
    ASSERT_EQ(exploit.ret, 0);
    const std::int32_t needtime = exploit.data.exploit.needtime;
    EXPECT_GT(needtime, 0);
    EXPECT_EQ(exploit.data.exploit.x, cell->x);
    EXPECT_EQ(exploit.data.exploit.y, cell->y);
    ASSERT_FALSE(exploit.nodeList.empty());
    // The reply lists the cells the dig changed, and the dug cell comes first with type 0, an open
    // path.
    EXPECT_EQ(exploit.nodeList.front(), (R2004protocalNode{cell->x, cell->y, 0})) << "the dug cell opens";
    // The pickaxe is spent when the dig starts, not when its ore is charged.
    EXPECT_EQ(MineBase().data.szg, pickaxes - 1);

    // While it runs, the gather list shows it and nothing else can be dug or charged.
    pClock->Advance(std::chrono::seconds(needtime) - 1ms);
    ASSERT_EQ(Digs().data.size(), 1u);
    // The fourth value is the time already spent, in whole seconds rounded down. For a needtime of
    // 30 the clock stands at 29.999 s, so 29 is shown.
    EXPECT_EQ(Digs().data[0],
              (R2006protocolData{cell->x, cell->y, exploit.data.exploit.ntype, needtime - 1, needtime}));
    // One millisecond short is still too early: readiness is judged on the exact time, not on the
    // rounded seconds.
    EXPECT_EQ(Ret(Charge(cell->x, cell->y)), 5);
    // A second cell is tried only if the mine offers one. Code 8 means another dig is running.
    if (const auto next = NextCell()) {
        EXPECT_EQ(Exploit(*next).ret, 8);
    }

    pClock->Advance(1ms);
    // A charge must name the cell of the dig. The wrong cell is refused even though the dig is
    // finished, and the refusal leaves it in place for the right charge that follows.
    EXPECT_EQ(Ret(Charge(cell->x + 1, cell->y)), 4);
    EXPECT_EQ(Ret(Charge(cell->x, cell->y)), 0);
    EXPECT_TRUE(Digs().data.empty());
    const RKuangWuList kuangAfter = Kuang();
    // The total over all kinds must grow by the amount promised when the dig began.
    EXPECT_EQ(std::accumulate(kuangAfter.kuang.begin(), kuangAfter.kuang.end(), 0) -
                  std::accumulate(kuangBefore.kuang.begin(), kuangBefore.kuang.end(), 0),
              exploit.data.exploit.storage);
    EXPECT_EQ(Ret(Charge(cell->x, cell->y)), 4) << "charged once";
}

TEST_F(SimWorldTest, OnlyKnownOreOrRockNextToAnOpenPathCanBeDug) {
    // The entrance (0, 0) is open, (0, 60) lies deep in unknown rock, and (-60, 10) is the claim's border.
    for (const RKuangCell cell : {RKuangCell{0, 0}, RKuangCell{0, 60}, RKuangCell{-60, 10}}) {
        // The three cells break the rule in different ways, and all get the same code 9.
        EXPECT_EQ(Exploit(cell).ret, 9) << cell.x << "," << cell.y;
    }
    // Without pickaxes nothing is dug. A finished dig is settled by the next one.
    for (int i = 0; i < 100 && MineBase().data.szg > 0; ++i) {
        // No dig is charged here, so each new one must be accepted over a finished but uncharged
        // one. Pickaxes may also arrive while time passes, so the number of rounds is not fixed;
        // the bound of 100 keeps the loop from running on.
        const auto cell = NextCell();
        ASSERT_TRUE(cell);
        const R2004protocal exploit = Exploit(*cell);
        ASSERT_EQ(exploit.ret, 0);
        pClock->Advance(std::chrono::seconds(exploit.data.exploit.needtime));
    }
    ASSERT_EQ(MineBase().data.szg, 0);
    // The cell itself could be dug, so the 6 can come only from the lack of a pickaxe.
    EXPECT_EQ(Exploit(*NextCell()).ret, 6);
    // The refused dig must not push the stock below zero.
    EXPECT_EQ(Player().at("mine").at("pickaxes").as_int64(), 0);
}

TEST_F(SimWorldTest, StatuesAppearWhileDiggingAndCrumbleLater) {
    std::int32_t statues = 0;
    for (int i = 0; i < 300 && statues == 0; ++i) {
        pClock->Advance(10min);  // a free pickaxe each time
        // The ten minutes must also outlast the dig before, which would otherwise still be running
        // and make Exploit answer 8.
        const auto cell = NextCell();
        ASSERT_TRUE(cell) << "the mine ran out of reachable ore after " << i << " digs";
        const R2004protocal exploit = Exploit(*cell);
        ASSERT_EQ(exploit.ret, 0);
        statues = MineBase().data.monstercount;
        if (statues > 0) {
            // A statue counted after this dig must also be in this dig's reply, as type 5;
            // otherwise the client's map would miss it.
            const auto statue = std::find_if(exploit.nodeList.begin(), exploit.nodeList.end(),
                                             [](const R2004protocalNode& n) { return n.ntype == 5; });
            EXPECT_NE(statue, exploit.nodeList.end()) << "the new statue is among the cells the dig revealed";
        }
    }
    ASSERT_GT(statues, 0) << "no statue in 300 digs";
    pClock->Advance(6h);
    // The count and the cells on the map are cleared together, so both are read.
    EXPECT_EQ(MineBase().data.monstercount, 0);
    EXPECT_EQ(Player().at("mine").at("statueCells").as_int64(), 0);
}

TEST_F(SimWorldTest, TheSameSeedMakesTheSameWorld) {
    // Plays a fixed list of commands in a world of its own, apart from the fixture's. The replies
    // are ignored, as some commands may be refused; what counts is the state at the end.
    auto play = [](std::uint64_t nSeed) {
        auto pClock = std::make_shared<TManualSimClock>();
        TSimWorld world(pClock, nSeed);
        const RSimLogin login = *world.Login("carol");
        for (const std::string fields : {"t=5007", "t=6007&id=1", "t=6007&id=2", "t=2018&id=1", "t=4006&id=1"}) {
            // The 17 minutes between commands let boxes and gifts arrive, so events brought by
            // time are compared too.
            pClock->Advance(17min);
            world.HandleCommand(fmt::format("userid={}&sid={}&{}", login.nUid, login.szSid, fields));
        }
        return json::parse(world.StateJson()).at("players");
    };
    EXPECT_EQ(play(7), play(7));
    // Guards against a world that ignores its seed, which would pass the line above as well.
    EXPECT_NE(play(7), play(8));
}

TEST_F(SimWorldTest, TheRequestLogKeepsEveryCommandInOrderWithoutTheSessionId) {
    Cmd(1001);
    Cmd(1009, "id=3");
    World.HandleCommand("garbage", "http://127.0.0.1/Files/Game.swf");
    const std::vector<RSimRequest> log = World.Requests();
    // The fixture's login is not a command, so only the three requests sent here are logged.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].nCmd, 1001);
    EXPECT_EQ(log[1].nCmd, 1009);
    // The fields keep their order, and the session id is replaced while its field stays.
    EXPECT_EQ(log[1].Fields, (TFormFields{{"userid", std::to_string(Login.nUid)},
                                          {"sid", std::string(TSimWorld::kHiddenSid)},
                                          {"t", "1009"},
                                          {"id", "3"}}));
    // A request that could not be read is logged too, without a command number but with the code
    // it was answered with.
    EXPECT_EQ(log[2].nCmd, std::nullopt);
    EXPECT_EQ(log[2].nRet, 1);
    EXPECT_EQ(log[2].szReferer, "http://127.0.0.1/Files/Game.swf");
    EXPECT_EQ(World.RequestsJson().find(Login.szSid), std::string::npos);
    EXPECT_EQ(json::parse(World.RequestsJson()).as_array().size(), 3u);
}

TEST_F(SimWorldTest, LongRequestsAreCutAndTheLogStaysWithinItsByteBound) {
    // 44 fields of 300 bytes or more and a long referer: each request costs the log many times what an
    // engine command does. The Chinese value is cut inside a character unless the cut looks for a boundary.
    std::string szZh;
    // Each turn adds one character of three bytes, 600 bytes once decoded.
    for (int i = 0; i < 200; ++i) {
        szZh += "%E4%B8%AD";  // 中
    }
    std::string body = fmt::format("userid={}&sid={}&t=1001&zh={}", Login.nUid, Login.szSid, szZh);
    // Forty fields join the four leading ones, which makes 44.
    for (int i = 0; i < 40; ++i) {
        body += fmt::format("&f{}={}", i, std::string(300, 'x'));
    }
    const std::string referer = "http://127.0.0.1/Files/Game.swf?" + std::string(5000, 'r');
    constexpr std::int64_t kPosts = 1500;
    for (std::int64_t n = 0; n < kPosts; ++n) {
        ASSERT_EQ(Ret(World.HandleCommand(body, referer)), 0);
    }

    const std::string logJson = World.RequestsJson();
    // Two sizes are held to the same bound: the log's own count of its bytes, and the JSON text
    // made from it.
    EXPECT_LE(World.RequestLogBytes(), TSimWorld::kRequestLogBytes);
    EXPECT_LE(logJson.size(), TSimWorld::kRequestLogBytes);
    const std::vector<RSimRequest> log = World.Requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().nSeq, kPosts);  // the newest are kept, the oldest made room
    EXPECT_GT(log.front().nSeq, 1);
    // Entries leave only from the old end, so the numbers have no gaps. If the first kept were
    // 1001, there would have to be 1500 - 1001 + 1 = 500 entries.
    EXPECT_EQ(static_cast<std::int64_t>(log.size()), kPosts - log.front().nSeq + 1);
    EXPECT_EQ(json::parse(logJson).as_array().size(), log.size());

    const RSimRequest& last = log.back();
    ASSERT_EQ(last.Fields.size(), TSimWorld::kMaxLoggedFields);
    // The first fields are kept and the rest are only counted, so the log still tells that
    // something was left out.
    EXPECT_EQ(last.nDroppedFields, 44 - TSimWorld::kMaxLoggedFields);
    EXPECT_EQ(json::parse(logJson).as_array().back().at("droppedFields"), 44 - TSimWorld::kMaxLoggedFields);
    std::string szZhKept;
    // The cut is at 256 bytes. 85 characters of three bytes fill 255, and the 86th would be split,
    // so the value ends one byte early.
    for (int i = 0; i < 85; ++i) {
        szZhKept += "中";
    }
    EXPECT_EQ(last.Fields[1].second, TSimWorld::kHiddenSid);
    EXPECT_EQ(last.Fields[3], std::make_pair(std::string("zh"), szZhKept + "…"));
    // For single-byte text the cut falls at exactly 256; the mark that shows the cut comes on top.
    EXPECT_EQ(last.Fields[4], std::make_pair(std::string("f0"), std::string(256, 'x') + "…"));
    EXPECT_EQ(last.szReferer, referer.substr(0, 256) + "…");
}

TEST_F(SimWorldTest, AFullLogOfEngineCommandsIsBoundByItsCountAlone) {
    const std::string referer = "http://127.0.0.1:8090/Files/Game.swf?v=103";
    const auto nCount = static_cast<std::int64_t>(TSimWorld::kRequestLogSize);
    // One request more than the log holds, so the first one has to go and the numbers kept run
    // from 2 to nCount + 1.
    for (std::int64_t n = 0; n <= nCount; ++n) {
        World.HandleCommand(fmt::format("userid={}&sid={}&t=1001&{}", Login.nUid, Login.szSid, kTick), referer);
    }
    const std::vector<RSimRequest> log = World.Requests();
    // Exactly nCount entries means that the byte bound removed none: ordinary commands reach the
    // count limit first.
    ASSERT_EQ(static_cast<std::int64_t>(log.size()), nCount);
    EXPECT_EQ(log.front().nSeq, 2);
    EXPECT_EQ(log.back().nSeq, nCount + 1);
    EXPECT_LE(World.RequestLogBytes(), TSimWorld::kRequestLogBytes);
}

TEST(SimClockTest, GameTimeRunsSpeedTimesFasterThanRealTime) {
    // The clock cannot be read at the same instant as real time, so each game reading is taken
    // between two real ones. The game time passed must then be at least 60 times the inner span
    // and at most 60 times the outer one, however long the sleep really takes.
    const TScaledSteadyClock clock(60);
    const auto outerStart = std::chrono::steady_clock::now();
    const std::int64_t gameStart = clock.NowMs();
    const auto innerStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(20ms);
    const auto innerEnd = std::chrono::steady_clock::now();
    const std::int64_t gameEnd = clock.NowMs();
    const auto outerEnd = std::chrono::steady_clock::now();

    auto gameMs = [](auto realDuration) {
        return std::chrono::duration<double, std::milli>(realDuration).count() * 60;
    };
    // For an inner span of 20 ms at least 1199 game milliseconds are asked for. The one
    // millisecond allowed each way covers NowMs giving whole milliseconds.
    EXPECT_GE(gameEnd - gameStart, gameMs(innerEnd - innerStart) - 1);
    EXPECT_LE(gameEnd - gameStart, gameMs(outerEnd - outerStart) + 1);

    // Zero, a negative speed, a speed that is not a number and an infinite one must all be refused
    // on construction.
    for (const double speed : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(TScaledSteadyClock{speed}, std::invalid_argument) << speed;
    }
}

}  // namespace
}  // namespace mossbell::sim
