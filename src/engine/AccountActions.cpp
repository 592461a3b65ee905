// The two read-only account actions: the character name at session start and the mineral inventory.

#include "engine/Actions.h"
#include "engine/EngineCore.h"
#include "engine/GameCommands.h"
#include "text/TextDecode.h"

namespace mossbell {

void TGameAction::DoGetNowUserInfo() {
    F_core->StartIfSession(std::string(ActionName(TAction::UserInfo)), [](TActionRun& run) {
        const RSessionSnapshot& Asked = run.Session();
        run.Log("[SYSTEM]获取用户信息");
        const std::string szName = run.Json().GetName(run.Cmd(cmd::kUserInfo));
        // Announced whatever the reply was: a failed fetch still starts the work, named "获取失败".
        run.Sync([szName, Asked](TEngineCore& core) {
            const RSessionSnapshot Now = core.Session();
            core.AddBrowserLog("[SYSTEM]角色名：" + szName + "[" + Now.szUid + "]");
            // A name that comes back after its session was cleared or replaced names no session.
            if (Now.szUid != Asked.szUid || Now.szSid != Asked.szSid) {
                return;
            }
            if (szName != "获取失败") {  // what the decoder gives for a failed fetch
                core.SetCharacterName(szName);
            }
            if (auto pWindow = core.Window()) {
                pWindow->SetStatusText("辅助启动成功，开始工作！ 当前角色名：" + WithoutControls(szName));
            }
        });
    });
}

void TGameAction::DoRefreshKuangWuList() {
    F_core->StartIfSession(std::string(ActionName(TAction::Refresh)), [](TActionRun& run) {
        RKuangWuList KuangWu{};
        run.Json().GetKuangWuList(run.Cmd(cmd::kKuangWuList), KuangWu);
        if (KuangWu.ret != 0) {
            return;  // the panel keeps what it showed
        }
        RPlayEvent Read{TPlayEvent::InventoryRead, run.Uid(), TPlayClock::now()};
        Read.Counts = KuangWu.kuang;
        run.Core().Events().Publish(Read);
        run.Sync([KuangWu](TEngineCore& core) {
            core.AddBrowserLog("[SYSTEM]刷新矿石数量！");
            if (auto pWindow = core.Window()) {
                pWindow->RefreshKuangWuList(KuangWu);
            }
        });
    });
}

}  // namespace mossbell
