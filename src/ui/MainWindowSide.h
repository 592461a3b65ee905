#pragma once

#include "engine/WindowSide.h"
#include "replies/GameRecord.h"

#include <QPointer>

#include <atomic>
#include <string>

namespace mossbell {

class TFrmMain;

// The main window as the engine sees it. Runs hold this object by shared ownership and may outlive the
// window: the calls then do nothing.
class TMainWindowSide final : public TWindowSide {
  public:
    explicit TMainWindowSide(TFrmMain* pWindow);

    // User-interface thread only.
    void SetInitOK(bool bInitOK) override;
    bool bInitOK() const override;
    void SetStatusText(const std::string& szText) override;
    void RefreshKuangWuList(const RKuangWuList& KuangWu) override;
    void SwitchOffWaKuang() override;
    void CommandFailed(int nCmd, const std::string& szReason) override;

    // Game commands that got no reply since the start, for the session's health.
    int nFailedCommands() const { return F_nFailedCommands; }

    // Called by the window as it goes: the window-thread calls do nothing from then on.
    void Detach() { F_pWindow = nullptr; }

  private:
    QPointer<TFrmMain> F_pWindow;
    std::atomic<bool> F_bInitOK{false};
    std::atomic<int> F_nFailedCommands{0};
};

}  // namespace mossbell
