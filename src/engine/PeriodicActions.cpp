// The five routine actions that the scheduler starts on their countdowns: adventure boxes, bag cleaning,
// arena, workshop and food.

#include "engine/EngineCore.h"
#include "engine/PeriodicActions.h"

namespace mossbell {

namespace {

bool IsPickaxePack(std::int32_t nItemId) { return nItemId >= 1000001 && nItemId <= 1000003; }

// The workshop level the window shows at start, for runs without a window.
constexpr int kDefaultGongFangLevel = 3;

void OpenBoxBody(TActionRun& run) {
    run.Log("[SYSTEM]执行开箱子");
    run.Cmd(5007);
}

void BattleBody(TActionRun& run) {
    run.Log("[SYSTEM]开始竞技场");
    int nWins = 0;
    bool bChallenged = false;
    RGameBattleResult Arena{};
    run.Json().GetBattleList(run.Cmd(6001), Arena);
    if (Arena.ret == 0) {
        // Challenges are decided on the first list's count; wins from this run count from the next run on.
        const std::int32_t nArenaCount = Arena.data.arenacount;
        for (const RGameBattlePlayerInfo& Player : Arena.data.list) {
            if (Player.iswin != 0) {
                ++nWins;
            } else if (nArenaCount < 10) {
                run.Cmd(6007, {{"id", std::to_string(Player.id)}});
                bChallenged = true;
            }
        }
    }
    if (bChallenged) {
        run.Json().GetBattleList(run.Cmd(6001), Arena);
    }
    // The box flags are read from the record as it now stands, whatever the second reply was.
    if (Arena.data.arenabox1isget == 0 && nWins > 0) {
        run.Cmd(6006, {{"type", "1"}});
    }
    if (Arena.data.arenabox2isget == 0 && nWins > 3) {
        run.Cmd(6006, {{"type", "4"}});
    }
    if (Arena.data.arenabox3isget == 0 && nWins > 8) {
        run.Cmd(6006, {{"type", "9"}});
    }
}

void GongFangBody(TActionRun& run) {
    run.Log("[SYSTEM]执行工坊操作");
    run.Cmd(2003);
    RGameGongFangResult Workshop{};
    run.Json().GetGongFangList(run.Cmd(2016), Workshop);
    bool bCollected = false;
    if (Workshop.ret == 0) {
        for (const RGameGongFangInfo& Slot : Workshop.data) {
            if (Slot.time == 0) {  // work ready to collect
                run.Cmd(2018, {{"id", std::to_string(Slot.id)}});
                bCollected = true;
            }
        }
    }
    if (bCollected) {
        run.Json().GetGongFangList(run.Cmd(2016), Workshop);
    }
    if (Workshop.ret != 0) {
        return;
    }
    for (const RGameGongFangInfo& Slot : Workshop.data) {
        if (Slot.time == RGameGongFangInfo::kEmptySlot) {  // every empty slot gets the level chosen right now
            const auto pWindow = run.Window();
            const int nLevel = pWindow ? pWindow->GongFangLevel() : kDefaultGongFangLevel;
            run.Cmd(2017, {{"id", std::to_string(10001 + nLevel)}});
        }
    }
}

void UseFoodBody(TActionRun& run) {
    run.Log("[SYSTEM]检测吃食物");
    // The list is used as decoded, without testing ret: a failed decode leaves it empty or partly filled.
    RGameFoodResult Food{};
    run.Json().GetFoodList(run.Cmd(7001), Food);
    const std::int32_t nSatiety = run.Json().GetBZDNum(run.Cmd(5002));
    if (nSatiety >= kSatietyToEat) {
        return;
    }
    for (const RGameFoodInfo& Item : Food.data) {
        if (Item.count > 0) {
            run.Cmd(7002, {{"foodid", std::to_string(Item.foodid)}});
            return;  // one food per run
        }
    }
}

}  // namespace

void CleanBagBody(TActionRun& run) {
    if (!run.Core().Session().IsComplete()) {
        return;
    }
    run.Log("[SYSTEM]执行清理背包");
    RGameBagItemResult Bag{};
    run.Json().GetBagList(run.Cmd(1007), Bag);
    if (Bag.ret != 0) {
        return;
    }
    for (const RGameBagItemInfo& Item : Bag.data.list) {
        // Read anew for each entry: the settings page may change it meanwhile.
        if (run.Core().bCleanNoKuang && IsPickaxePack(Item.itemid)) {
            continue;
        }
        run.Cmd(1009, {{"id", std::to_string(Item.id)}});
    }
}

void TGameAction::DoOpenBox() { F_core->StartIfSession(OpenBoxBody); }

void TGameAction::DoCleanBag(bool useThread) {
    if (!F_core->Session().IsComplete()) {
        return;
    }
    if (useThread) {
        F_core->StartRun(CleanBagBody);
    } else {
        DoCleanBagInThread();
    }
}

void TGameAction::DoCleanBagInThread() {
    TActionRun run(F_core);
    CleanBagBody(run);
}

void TGameAction::DoBattle() { F_core->StartIfSession(BattleBody); }

void TGameAction::DoGongFang() { F_core->StartIfSession(GongFangBody); }

void TGameAction::DoUseFood() { F_core->StartIfSession(UseFoodBody); }

}  // namespace mossbell
