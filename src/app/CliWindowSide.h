#pragma once

#include "engine/WindowSide.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>

namespace mossbell {

// The window side of the command-line runner: what the window would show goes to the error stream
// as "status: …", "inventory: …" and "mining: off".
class TCliWindowSide final : public TWindowSide {
  public:
    explicit TCliWindowSide(std::ostream& err) : F_err(err) {}

    void SetInitOK(bool bInitOK) override { F_bInitOK = bInitOK; }
    void SetStatusText(const std::string& szText) override;
    void RefreshKuangWuList(const RKuangWuList& KuangWu) override;
    void SwitchOffWaKuang() override;
    // "warning: <command>: <reason>".
    void CommandFailed(int nCmd, const std::string& szReason) override;

    bool bInitOK() const override { return F_bInitOK; }

    // Told (on the user-interface thread) when a run switches automatic mining off.
    std::function<void()> OnWaKuangOff;
    // Told (on the user-interface thread) the counts a refresh read, as the panel would show them.
    std::function<void(const std::array<std::int32_t, 18>& Counts)> OnInventoryRead;

  private:
    std::ostream& F_err;
    std::atomic<bool> F_bInitOK{false};
};

}  // namespace mossbell
