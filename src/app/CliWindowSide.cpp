/*
 * Writes what the engine reports to the error stream as flushed lines, and passes inventory counts
 * and the switching off of mining on to the host's callbacks.
 */
#include "app/CliWindowSide.h"

#include "text/TextDecode.h"

namespace mossbell {

void TCliWindowSide::SetStatusText(const std::string& szText) {
    F_err << "status: " << WithoutControls(szText) << std::endl;
}

void TCliWindowSide::CommandFailed(int nCmd, const std::string& szReason) {
    F_err << "warning: " << nCmd << ": " << WithoutControls(szReason) << std::endl;
}

void TCliWindowSide::RefreshKuangWuList(const RKuangWuList& KuangWu) {
    if (KuangWu.ret != 0) {
        return;  // the panel keeps its counts
    }
    F_err << "inventory:";
    for (const std::int32_t nCount : KuangWu.kuang) {
        F_err << ' ' << nCount;
    }
    F_err << std::endl;
    // Calling an empty std::function throws std::bad_function_call, so a callback nobody set is
    // skipped.
    if (OnInventoryRead) {
        OnInventoryRead(KuangWu.kuang);
    }
}

void TCliWindowSide::SwitchOffWaKuang() {
    F_err << "mining: off" << std::endl;
    if (OnWaKuangOff) {
        OnWaKuangOff();
    }
}

}  // namespace mossbell
