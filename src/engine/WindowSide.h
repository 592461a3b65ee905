#pragma once

#include "replies/GameRecord.h"

#include <string>

namespace mossbell {

// What the engine tells the main window; it reads nothing from it (settings reach the engine through its
// settings record). The window implements it over widgets; the command-line runner over its standard
// streams. Runs hold it by shared ownership, so an implementation must stay valid (if inert) after its
// window is gone.
class TWindowSide {
  public:
    virtual ~TWindowSide() = default;

    // User-interface thread only.
    virtual void SetInitOK(bool bInitOK) = 0;                          // the session flag bInitOK
    virtual bool bInitOK() const = 0;                                  // read by the capture timer
    virtual void SetStatusText(const std::string& szText) = 0;         // the status line LblMsg
    virtual void RefreshKuangWuList(const RKuangWuList& KuangWu) = 0;  // the mineral inventory panel
    virtual void SwitchOffWaKuang() = 0;                               // unticks the mining switch
    // A game command that got no reply: transport failure, time-out, an HTTP error status. The reason
    // never holds the session id or the form body.
    virtual void CommandFailed(int nCmd, const std::string& szReason) = 0;
};

}  // namespace mossbell
