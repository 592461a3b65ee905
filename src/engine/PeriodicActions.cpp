// The five routine actions that the scheduler starts on their countdowns: adventure boxes, bag cleaning,
// arena, workshop and food.

#include "engine/PeriodicActions.h"

#include "engine/Achievements.h"
#include "engine/Actions.h"
#include "engine/EngineCore.h"
#include "engine/GameCommands.h"

namespace mossbell {

namespace {

bool IsPickaxePack(std::int32_t nItemId) {
    return nItemId >= 1000001 && nItemId <= 1000003;
}

void OpenBoxBody(TActionRun& run) {
    run.Log("[SYSTEM]执行开箱子");
    const std::string szReply = run.Cmd(cmd::kOpenBox);
    if (run.LastAccepted()) {
        // A reply that says how many boxes it opened is taken at its word; otherwise one box a command.
        run.Achieved(items::kBoxesOpened, ReplyDataInt(szReply, "opened").value_or(1));
    }
}

void BattleBody(TActionRun& run) {
    run.Log("[SYSTEM]开始竞技场");
    int nWins = 0;
    bool bChallenged = false;
    RGameBattleResult Arena{};
    run.Json().GetBattleList(run.Cmd(cmd::kArenaList), Arena);
    if (Arena.ret == 0) {
        // Challenges are decided on the first list's count; wins from this run count from the next run on.
        const std::int32_t nArenaCount = Arena.data.arenacount;
        for (const RGameBattlePlayerInfo& Player : Arena.data.list) {
            if (Player.iswin != 0) {
                ++nWins;
            } else if (nArenaCount < 10) {
                const std::string szReply = run.Cmd(cmd::kChallenge, {{"id", std::to_string(Player.id)}});
                bChallenged = true;
                // The outcome counts when the reply tells it.
                if (const auto nWon = run.LastAccepted() ? ReplyDataInt(szReply, "iswin") : std::nullopt) {
                    run.Achieved(*nWon != 0 ? items::kArenaWon : items::kArenaLost);
                }
            }
        }
    }
    if (bChallenged) {
        run.Json().GetBattleList(run.Cmd(cmd::kArenaList), Arena);
    }
    // The box flags are read from the record as it now stands, whatever the second reply was.
    const auto ClaimBox = [&run](const char* szType) {
        run.Cmd(cmd::kArenaBox, {{"type", szType}});
        if (run.LastAccepted()) {
            run.Achieved(items::kArenaBoxes);
        }
    };
    if (Arena.data.arenabox1isget == 0 && nWins > 0) {
        ClaimBox("1");
    }
    if (Arena.data.arenabox2isget == 0 && nWins > 3) {
        ClaimBox("4");
    }
    if (Arena.data.arenabox3isget == 0 && nWins > 8) {
        ClaimBox("9");
    }
}

void GongFangBody(TActionRun& run) {
    run.Log("[SYSTEM]执行工坊操作");
    run.Cmd(cmd::kBaseInfo);
    RGameGongFangResult Workshop{};
    run.Json().GetGongFangList(run.Cmd(cmd::kGongFangList), Workshop);
    bool bCollected = false;
    if (Workshop.ret == 0) {
        for (const RGameGongFangInfo& Slot : Workshop.data) {
            if (Slot.time == 0) {  // work ready to collect
                run.Cmd(cmd::kGongFangCollect, {{"id", std::to_string(Slot.id)}});
                bCollected = true;
                if (run.LastAccepted()) {
                    run.Achieved(items::kWorkCollected);
                }
            }
        }
    }
    if (bCollected) {
        run.Json().GetGongFangList(run.Cmd(cmd::kGongFangList), Workshop);
    }
    if (Workshop.ret != 0) {
        return;
    }
    for (const RGameGongFangInfo& Slot : Workshop.data) {
        if (Slot.time == RGameGongFangInfo::kEmptySlot) {  // every empty slot gets the run's level
            const int nLevel = run.Settings().nGongFangLevel;
            run.Cmd(cmd::kGongFangStart, {{"id", std::to_string(10001 + nLevel)}});
            if (run.LastAccepted()) {
                run.Achieved(items::kWorkStarted);
            }
        }
    }
}

void UseFoodBody(TActionRun& run) {
    run.Log("[SYSTEM]检测吃食物");
    // The list is used as decoded, without testing ret: a failed decode leaves it empty or partly filled.
    RGameFoodResult Food{};
    run.Json().GetFoodList(run.Cmd(cmd::kFoodList), Food);
    const std::int32_t nSatiety = run.Json().GetBZDNum(run.Cmd(cmd::kSatiety));
    if (nSatiety >= kSatietyToEat) {
        return;
    }
    for (const RGameFoodInfo& Item : Food.data) {
        if (Item.count > 0) {
            run.Cmd(cmd::kEat, {{"foodid", std::to_string(Item.foodid)}});
            if (run.LastAccepted()) {
                run.Achieved(FoodEatenItem(std::to_string(Item.foodid)));
            }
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
    run.Json().GetBagList(run.Cmd(cmd::kBagList), Bag);
    if (Bag.ret != 0) {
        return;
    }
    for (const RGameBagItemInfo& Item : Bag.data.list) {
        if (run.Settings().bCleanNoKuang && IsPickaxePack(Item.itemid)) {
            continue;
        }
        run.Cmd(cmd::kUseItem, {{"id", std::to_string(Item.id)}});
        if (run.LastAccepted()) {
            run.Achieved(items::kBagEntriesUsed);
        }
    }
}

void TGameAction::DoOpenBox() {
    F_core->StartIfSession(std::string(ActionName(TAction::OpenBox)), OpenBoxBody);
}

void TGameAction::DoCleanBag(bool useThread) {
    if (!F_core->Session().IsComplete()) {
        return;
    }
    if (useThread) {
        F_core->StartRun(std::string(ActionName(TAction::CleanBag)), CleanBagBody);
    } else {
        DoCleanBagInThread();
    }
}

void TGameAction::DoCleanBagInThread() {
    TActionRun run(F_core, F_core->Settings(), F_core->Session(), std::string(ActionName(TAction::CleanBag)));
    RunGuarded(run, CleanBagBody);
    run.Finish();
}

void TGameAction::DoBattle() {
    F_core->StartIfSession(std::string(ActionName(TAction::Battle)), BattleBody);
}

void TGameAction::DoGongFang() {
    F_core->StartIfSession(std::string(ActionName(TAction::GongFang)), GongFangBody);
}

void TGameAction::DoUseFood() {
    F_core->StartIfSession(std::string(ActionName(TAction::Food)), UseFoodBody);
}

}  // namespace mossbell
