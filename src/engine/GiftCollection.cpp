// Batch gift collection: accepts every pending gift in list order, up to the optional limit, emptying the
// bag after every ten so that later gifts still find room.

#include "engine/GiftCollection.h"

#include "engine/Actions.h"
#include "engine/EngineCore.h"
#include "engine/GameCommands.h"
#include "engine/PeriodicActions.h"

namespace mossbell {

namespace {

// Counts accept requests sent, whether or not the service granted them.
constexpr int kGiftsPerBagCleaning = 10;

// Reads the gift list once and works through that copy, so gifts arriving during the run wait for
// the next one. A refused gift still uses up a place in the batch and in the limit; only the
// achievement count depends on the reply.
void GetGiftsBody(TActionRun& run) {
    run.Log("[SYSTEM]获取礼物信息");
    R4005protocol P4005{};
    run.Json().GetGiftList(run.Cmd(cmd::kGiftList), P4005);
    if (P4005.ret != 0) {
        run.Log("[SYSTEM]无法获取礼物信息");
        return;
    }
    const REngineSettings& Settings = run.Settings();
    if (Settings.bCleanNoKuang) {
        run.Log("[SYSTEM]开启了保留矿锄清包，无法进行自动收礼！");
        return;
    }
    std::int32_t nAccepted = 0;
    int nBatch = 0;
    for (std::size_t I = 0; I < P4005.data.size(); ++I) {
        const R4005protocolData& Gift = P4005.data[I];
        if (Gift.gifttype > 0 && Gift.state == 0) {
            // Tested before sending: with a limit of 3, three requests go out and the fourth
            // pending gift ends the run.
            if (Settings.bGiftHasLimit && nAccepted >= Settings.nGiftLimitNum) {
                run.Log("[SYSTEM]获取礼品数达到指定数量！");
                return;
            }
            run.Log("[SYSTEM]获取[" + Gift.sendername + "]的礼品");
            ++nBatch;
            ++nAccepted;
            run.Cmd(cmd::kAcceptGift, {{"id", std::to_string(Gift.id)}});
            if (run.LastAccepted()) {
                run.Achieved(items::kGiftsAccepted);
            }
        }
        // With 25 pending gifts and no limit, the bag is cleaned after the 10th and the 20th; the
        // last five stay in it.
        if (nBatch >= kGiftsPerBagCleaning) {
            CleanBagBody(run);
            nBatch = 0;
        }
    }
}

}  // namespace

void TGameAction::DoGetGifts() {
    F_core->StartIfSession(std::string(ActionName(TAction::Gifts)), GetGiftsBody);
}

// Tests the option its caller passes in, while GetGiftsBody tests the run's own copy of the
// settings.
std::optional<RMessageBox> BtnGetGiftsClick(bool bCleanBagNoKuangOption, TGameAction& Engine) {
    if (bCleanBagNoKuangOption) {
        return RMessageBox{"提示",
                           "您已经开启了跳过矿锄包清理背包功能，为了保障您的礼品不因为空间不足丢失，"
                           "请关闭此选项后再进行收礼！"};
    }
    Engine.DoGetGifts();
    return std::nullopt;
}

}  // namespace mossbell
