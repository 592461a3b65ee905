// Hours of game time under the engine's own schedule: the real engine and scheduler play against the world
// over loopback HTTP, one game minute per scheduler tick, and after every tick the world must still add up.

#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "scheduler/ActionScheduler.h"
#include "scheduler/EngineActions.h"
#include "settings/untIniOptions.h"
#include "sim/SimServer.h"
#include "support/ManualTickClock.h"
#include "support/RecordingWindowSide.h"
#include "support/TempDir.h"
#include "threading/EventLoopUiThread.h"
#include "threading/RunTracker.h"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <set>

namespace mossbell::sim {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// Everything about a player that must hold whatever was played: no negative counts, unique entries, limits
// kept, flags that follow from what happened.
void ExpectConsistent(const json::object& player, int nTick) {
    // Adds the tick number to each failure reported from this function.
    SCOPED_TRACE("tick " + std::to_string(nTick));
    const json::object& bag = player.at("bag").as_object();
    const json::array& entries = bag.at("list").as_array();
    EXPECT_LE(static_cast<std::int64_t>(entries.size()), bag.at("capacity").as_int64());
    std::set<std::int64_t> ids;
    for (const json::value& entry : entries) {
        // insert reports false in second when the id is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(ids.insert(entry.at("id").as_int64()).second) << "bag entry ids are unique";
        EXPECT_GT(entry.at("value").as_int64(), 0);
    }

    const std::int64_t boxes = player.at("boxes").as_int64();
    EXPECT_TRUE(boxes >= 0 && boxes <= 5) << boxes;

    const json::object& arena = player.at("arena").as_object();
    const std::int64_t wins = arena.at("wins").as_int64();
    const std::int64_t tries = arena.at("arenacount").as_int64();
    EXPECT_TRUE(tries >= 0 && tries <= 10) << tries;
    EXPECT_LE(wins, tries);
    // Each claim flag with the wins it takes.
    const std::map<std::string, std::int64_t> boxWins{
        {"arenabox1isget", 1}, {"arenabox2isget", 4}, {"arenabox3isget", 9}};
    for (const auto& [flag, needed] : boxWins) {
        const std::int64_t isGet = arena.at(flag).as_int64();
        // The rule runs one way only: a claimed box needs its wins, but wins do not force a claim.
        // With 5 wins arenabox2isget may be 0 or 1, while arenabox3isget must be 0.
        EXPECT_TRUE(isGet == 0 || (isGet == 1 && wins >= needed)) << flag;
    }

    for (const json::value& slot : player.at("workshop").as_array()) {
        const std::int64_t product = slot.at("sid").as_int64();
        const std::int64_t left = slot.at("time").as_int64();
        // Product 0 marks an empty slot; any other value must lie in the range of orders.
        EXPECT_TRUE(product == 0 || (product >= 10001 && product <= 10012)) << product;
        EXPECT_GE(left, 0);
        // An empty slot has no time left to run. A slot with a product may show 0, which means its
        // work is finished and waits to be collected.
        EXPECT_TRUE(product != 0 || left == 0);
    }

    const json::object& food = player.at("food").as_object();
    const std::int64_t satiety = food.at("satiety").as_int64();
    EXPECT_TRUE(satiety >= 0 && satiety <= food.at("satietymax").as_int64()) << satiety;
    for (const json::value& stock : food.at("list").as_array()) {
        EXPECT_GE(stock.at("count").as_int64(), 0);
    }

    std::set<std::int64_t> giftIds;
    for (const json::value& gift : player.at("gifts").as_array()) {
        EXPECT_TRUE(giftIds.insert(gift.at("id").as_int64()).second) << "gift ids are unique";
        const std::int64_t state = gift.at("state").as_int64();
        EXPECT_TRUE(state == 0 || state == 1) << state;
    }

    const json::object& mine = player.at("mine").as_object();
    EXPECT_GE(mine.at("pickaxes").as_int64(), 0);
    // The statue count and the number of statue cells on the map are reported separately and must
    // not drift apart.
    EXPECT_EQ(mine.at("statues").as_int64(), mine.at("statueCells").as_int64());
    // dig is null while nothing is being dug.
    if (!mine.at("dig").is_null()) {
        EXPECT_GE(mine.at("dig").at("time").as_int64(), 0);
    }
    for (const json::value& count : player.at("kuang").as_array()) {
        EXPECT_GE(count.as_int64(), 0);
    }
    const json::object& counters = player.at("counters").as_object();
    for (const auto& counter : counters) {
        EXPECT_GE(counter.value().as_int64(), 0) << counter.key();
    }
    const std::int64_t started = counters.at("digsStarted").as_int64();
    const std::int64_t charged = counters.at("digsCharged").as_int64();
    // A dig is counted when it starts and again when it is charged. With 7 started, 6 charged
    // means one is open and 7 means none; 5 would mean that a dig was lost or two overlapped.
    EXPECT_TRUE(charged == started || charged + 1 == started) << "one dig at a time";
}

TEST(SimSoakTest, EighteenGameHoursUnderTheEnginesScheduleKeepTheWorldConsistent) {
    // From 14:00 to 08:00 the next game day: arena runs on both days, each with runs that claim boxes.
    auto pGameClock = std::make_shared<TManualSimClock>(14 * 3600'000);
    // The fixed seed gives the world the same chances in each run, so a failure at some tick can
    // be looked for again.
    auto pWorld = std::make_shared<TSimWorld>(pGameClock, std::uint64_t{11});
    TSimServer server(pWorld, "127.0.0.1", 0);
    server.Start();
    const RSimLogin login = *pWorld->Login("soak");

    test::TempDir logs;
    TStringsMemo box;
    auto pUi = std::make_shared<EventLoopUiThread>();
    auto pEngine = std::make_unique<TGameAction>(pUi, logs.folder());
    auto pWindow = std::make_shared<test::RecordingWindowSide>();
    auto pTick = std::make_shared<test::ManualTickClock>();
    // The engine gets a bare pointer to box, so box is declared before the engine and outlives it.
    pEngine->SetLogComp(&box);
    pEngine->SetWindowSide(pWindow);
    pEngine->SetTickClock(pTick);
    pEngine->SetMiningThresholds(0, 100);  // keep mining whatever statues turn up
    RKuangSetting setting;
    // Every kind is switched on and ranked by its index, so no ore is passed over because of the
    // settings.
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        setting.KuangOpen[i] = true;
        setting.KuangOrder[i] = static_cast<std::int32_t>(i);
    }
    pEngine->SetKuangSetting(setting);
    // These two settings belong to the whole process and not to this engine. They must be in place
    // before the first tick sends a command, and they are cleared at the end so that later tests
    // do not inherit this server's address.
    TServiceGlobals::SetServiceUrl(server.Url("/service/main.ashx"));
    TServiceGlobals::SetReferer(server.Url("/Files/Game.swf?v=103"));
    pEngine->SetUserInfo(std::to_string(login.nUid), login.szSid);

    const TIniOptions options;
    TActionScheduler scheduler(EngineSchedulerActions(*pEngine, options));
    // Slots are numbered from 1, here and in the tick loop below.
    for (int slot = 1; slot <= TActionScheduler::kSlotCount; ++slot) {
        scheduler.SetSwitch(slot, true);
    }
    const std::shared_ptr<TRunTracker> pRuns = pEngine->Runs();

    constexpr int kTicks = 18 * 60;
    for (int tick = 1; tick <= kTicks; ++tick) {
        // Two separate clocks are moved by hand, the world's by 60 seconds and the engine's by
        // 1000. Both move before the slots are ticked, so every slot of a round sees the same new
        // time.
        pGameClock->Advance(60s);
        pTick->Advance(1000);
        for (int slot = 1; slot <= TActionScheduler::kSlotCount; ++slot) {
            scheduler.Tick(slot);
        }
        // 1080 ticks give 36 inventory rounds, the number the last check of this test asks for.
        if (tick % 30 == 0) {
            scheduler.InventoryTick();
        }
        // Gifts are fetched outside the scheduler's slots, 9 times in the 1080 ticks.
        if (tick % 120 == 0) {
            pEngine->DoGetGifts();
        }
        // Runs go on after Tick returns. Pumping the event loop until none is in flight makes the
        // check below see the world between runs, and keeps the next clock step from falling into
        // the middle of one.
        ASSERT_TRUE(pUi->runUntil([&] { return pRuns->Idle(); }, 30s)) << "runs still in flight at tick " << tick;
        ExpectConsistent(json::parse(pWorld->StateJson()).at("players").at(0).as_object(), tick);
        // The first bad tick ends the loop; a broken rule would otherwise be reported again on
        // each later tick.
        if (HasFailure()) {
            break;
        }
    }
    // The engine goes before the event loop it was built on is shut down. The scheduler must not
    // be ticked from here on, since its actions were made from a reference to this engine.
    pEngine.reset();
    pUi->shutdown();
    TServiceGlobals::SetServiceUrl({});
    TServiceGlobals::SetReferer({});

    // The engine only sends what the world can serve.
    std::map<int, int> refused;
    // The log is checked for any non-zero reply, including those the engine itself might have
    // passed over.
    for (const RSimRequest& req : pWorld->Requests()) {
        if (req.nRet != 0) {
            // A request without a readable command number is counted under 0.
            ++refused[req.nCmd.value_or(0)];
        }
    }
    EXPECT_TRUE(refused.empty()) << "refused commands, by number: " << testing::PrintToString(refused);

    // Every part of the game was played.
    const json::object counters = json::parse(pWorld->StateJson()).at("players").at(0).at("counters").as_object();
    // The rules above also hold for a world where nothing happens, so each activity must have
    // taken place at least once.
    for (const char* counter : {"boxesOpened", "itemsUsed", "arenaChallenges", "arenaBoxes", "workStarted",
                                "workCollected", "foodsEaten", "giftsTaken", "digsStarted", "digsCharged"}) {
        EXPECT_GT(counters.at(counter).as_int64(), 0) << counter;
    }
    EXPECT_GE(pWindow->Inventories().size(), static_cast<std::size_t>(kTicks / 30));
}

}  // namespace
}  // namespace mossbell::sim
