#pragma once

#include "engine/WindowSide.h"
#include "replies/GameRecord.h"

#include <QPointer>

#include <atomic>
#include <string>

namespace mossbell {

class TFrmMain;

// The main window as the engine sees it. Runs hold this object by shared ownership and may outlive the
// window: the window-thread calls then do nothing, and the values that runs read from their own threads
// are kept here as atomics, which the window refreshes whenever its controls change.
class TMainWindowSide final : public TWindowSide {
  public:
    explicit TMainWindowSide(TFrmMain* pWindow);

    // User-interface thread only.
    void SetInitOK(bool bInitOK) override;
    bool bInitOK() const override;
    void SetStatusText(const std::string& szText) override;
    void RefreshKuangWuList(const RKuangWuList& KuangWu) override;
    void SwitchOffWaKuang() override;

    // Any thread.
    int GongFangLevel() const override { return F_nGongFangLevel; }
    int MinKuangChu() const override { return F_nMinKuangChu; }
    int MaxDiaoXiang() const override { return F_nMaxDiaoXiang; }

    // Written by the window on the user-interface thread as its controls change.
    void SetGongFangLevel(int nLevel) { F_nGongFangLevel = nLevel; }
    void SetMinKuangChu(int nValue) { F_nMinKuangChu = nValue; }
    void SetMaxDiaoXiang(int nValue) { F_nMaxDiaoXiang = nValue; }
    // Called by the window as it goes: the window-thread calls do nothing from then on.
    void Detach() { F_pWindow = nullptr; }

  private:
    QPointer<TFrmMain> F_pWindow;
    std::atomic<bool> F_bInitOK{false};
    std::atomic<int> F_nGongFangLevel{0};
    std::atomic<int> F_nMinKuangChu{0};
    std::atomic<int> F_nMaxDiaoXiang{0};
};

}  // namespace mossbell
