#pragma once

#include "engine/WindowSide.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace mossbell::test {

// A window side that remembers what the engine asked of it. The UI-thread calls are checked to come
// from one thread by the tests that care; the values read by runs are atomics the test may change.
class RecordingWindowSide final : public TWindowSide {
  public:
    void SetInitOK(bool b) override {
        std::lock_guard lock(F_mutex);
        InitOK.push_back(b);
    }
    bool bInitOK() const override {
        std::lock_guard lock(F_mutex);
        return !InitOK.empty() && InitOK.back();
    }
    void SetStatusText(const std::string& szText) override {
        std::lock_guard lock(F_mutex);
        Status.push_back(szText);
    }
    void RefreshKuangWuList(const RKuangWuList& KuangWu) override {
        std::lock_guard lock(F_mutex);
        Inventory.push_back(KuangWu);
    }
    void SwitchOffWaKuang() override { ++nWaKuangOff; }
    void CommandFailed(int nCmd, const std::string& szReason) override {
        std::lock_guard lock(F_mutex);
        Failed.push_back(std::to_string(nCmd) + ": " + szReason);
    }
    std::vector<std::string> FailedCommands() const {
        std::lock_guard lock(F_mutex);
        return Failed;
    }

    std::vector<bool> InitOKCalls() const {
        std::lock_guard lock(F_mutex);
        return InitOK;
    }
    std::vector<std::string> StatusTexts() const {
        std::lock_guard lock(F_mutex);
        return Status;
    }
    std::vector<RKuangWuList> Inventories() const {
        std::lock_guard lock(F_mutex);
        return Inventory;
    }

    std::atomic<int> nWaKuangOff{0};

  private:
    mutable std::mutex F_mutex;
    std::vector<bool> InitOK;
    std::vector<std::string> Status;
    std::vector<RKuangWuList> Inventory;
    std::vector<std::string> Failed;
};

}  // namespace mossbell::test
