#pragma once

#include "engine/WindowSide.h"

#include <atomic>
#include <functional>
#include <ostream>

namespace mossbell {

// The window side of the command-line runner: what the window would show goes to the error stream
// as "status: …", "inventory: …" and "mining: off".
class TCliWindowSide final : public TWindowSide {
public:
    TCliWindowSide(std::ostream& err, int nGongFangLevel, int nMinKuangChu, int nMaxDiaoXiang)
        : F_err(err), F_nGongFangLevel(nGongFangLevel), F_nMinKuangChu(nMinKuangChu), F_nMaxDiaoXiang(nMaxDiaoXiang) {}

    void SetInitOK(bool bInitOK) override { F_bInitOK = bInitOK; }
    void SetStatusText(const std::string& szText) override;
    void RefreshKuangWuList(const RKuangWuList& KuangWu) override;
    void SwitchOffWaKuang() override;

    int GongFangLevel() const override { return F_nGongFangLevel; }
    int MinKuangChu() const override { return F_nMinKuangChu; }
    int MaxDiaoXiang() const override { return F_nMaxDiaoXiang; }

    bool bInitOK() const override { return F_bInitOK; }

    // Told (on the user-interface thread) when a run switches automatic mining off.
    std::function<void()> OnWaKuangOff;

private:
    std::ostream& F_err;
    const int F_nGongFangLevel;
    const int F_nMinKuangChu;
    const int F_nMaxDiaoXiang;
    std::atomic<bool> F_bInitOK{false};
};

}  // namespace mossbell
