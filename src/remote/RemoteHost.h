#pragma once

#include "remote/RemoteStatus.h"
#include "scheduler/ActionScheduler.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mossbell {

// What the status server asks of the program that hosts it (the window, the command-line runner). Every call
// comes on the user-interface thread, through a hand-off, and does exactly what the matching click does.
class TRemoteHost {
  public:
    virtual ~TRemoteHost() = default;

    // Everything but Today, which the server reads from RecordsFile() off the user-interface thread.
    virtual RRemoteStatus Status() = 0;
    // The records file of play; unset while records are off.
    virtual std::optional<std::filesystem::path> RecordsFile() const = 0;
    // A click on a slot's switch; nSlot is 1..6.
    virtual void SetSwitch(int nSlot, bool bOn) = 0;
    // The run-now button of the slot whose action this is, or what `mossbell-cli run` does for the others
    // (the command-line runner's action names). False: no such action.
    virtual bool Run(const std::string& szAction) = 0;
    // The scheduler starts nothing while paused; its counts hold and run-now still works.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// The actions that have a slot, by the command-line runner's names: run through the API, they go through
// the slot's run-now button, as a click there would.
inline constexpr std::array<std::pair<std::string_view, int>, 6> kRemoteSlotActions{{
    {"openbox", 1},
    {"cleanbag", 2},
    {"battle", 3},
    {"gongfang", 4},
    {"food", 5},
    {"wakuang", TActionScheduler::kWaKuangSlot},
}};

// The slot of an action in kRemoteSlotActions; none for the others.
inline std::optional<int> RemoteSlotOfAction(std::string_view szAction) {
    for (const auto& [szName, nSlot] : kRemoteSlotActions) {
        if (szName == szAction) {
            return nSlot;
        }
    }
    return std::nullopt;
}

}  // namespace mossbell
