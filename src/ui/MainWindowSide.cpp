/*
 * Passes the engine's calls on to the main window through a guarded pointer that turns null when
 * the window goes. The session flag and the count of failed commands are kept here instead, so
 * they go on working without a window.
 */
#include "ui/MainWindowSide.h"

#include "ui/MainFrm.h"

#include <QString>

namespace mossbell {

TMainWindowSide::TMainWindowSide(TFrmMain* pWindow) : F_pWindow(pWindow) {}

// The exchange stands first in the condition, so the flag is stored even when no window is left.
void TMainWindowSide::SetInitOK(bool bInitOK) {
    // Every navigation clears the session, set or not; the window hears of changes only.
    if (F_bInitOK.exchange(bInitOK) != bInitOK && F_pWindow) {
        F_pWindow->SessionChanged(bInitOK);
    }
}

bool TMainWindowSide::bInitOK() const {
    return F_bInitOK;
}

void TMainWindowSide::SetStatusText(const std::string& szText) {
    if (F_pWindow) {
        F_pWindow->SetStatusText(QString::fromStdString(szText));
    }
}

void TMainWindowSide::RefreshKuangWuList(const RKuangWuList& KuangWu) {
    if (F_pWindow) {
        F_pWindow->RefreshKuangWuList(KuangWu);
    }
}

void TMainWindowSide::CommandFailed(int /*nCmd*/, const std::string& /*szReason*/) {
    ++F_nFailedCommands;
}

void TMainWindowSide::SwitchOffWaKuang() {
    if (F_pWindow) {
        F_pWindow->SwitchOffWaKuang();
    }
}

}  // namespace mossbell
