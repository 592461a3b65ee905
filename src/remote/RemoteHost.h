#pragma once

#include "remote/RemoteStatus.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mossbell {

// What the status server asks of the automatic play that hosts it (TAutoPlay, in the window and in the
// command-line runner). Every call comes on the user-interface thread, through a hand-off, and does exactly
// what the matching click does.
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
    // (by the names of the table of actions). False: no such action.
    virtual bool Run(const std::string& szAction) = 0;
    // The scheduler starts nothing while paused; its counts hold and run-now still works.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

}  // namespace mossbell
