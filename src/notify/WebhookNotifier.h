#pragma once

#include "engine/Notice.h"
#include "notify/WebhookConfig.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace mossbell {

// The webhook address was refused; what() is the log line that says why.
class TWebhookRefused : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Sends notices to a webhook, for players away from the machine. Notices wait in a bounded queue and go out
// one after the other on a thread of the notifier's own, so neither the user-interface thread nor a run ever
// waits for the hook. Each attempt is bounded by the time-out; a failed one is tried once more. The first
// failure of a streak is logged, the rest only counted until a notice gets through again.
//
// Requests use the program's client profile without the game's cookies and follow no redirect: the hook is
// a third party, and a notice must reach the address the player gave or nowhere.
class TWebhookNotifier {
  public:
    // Receives the notifier's log lines ("[SYSTEM]…"), on the thread that calls Notify (a notice dropped
    // from a full queue) or on the notifier's own thread (sending failed, or got through again). It must not
    // block long nor call back into the notifier; handing the line to the user-interface thread is its job.
    using TLogSink = std::function<void(const std::string& szLine)>;

    // Throws TWebhookRefused when the address is no http or https address with a host.
    TWebhookNotifier(RWebhookConfig Config, TLogSink fnLog);
    // Returns at once: notices still queued are dropped, a request in flight ends on its own time-out, and
    // no log line comes any more.
    ~TWebhookNotifier();
    TWebhookNotifier(const TWebhookNotifier&) = delete;
    TWebhookNotifier& operator=(const TWebhookNotifier&) = delete;

    const RWebhookConfig& Config() const { return F_config; }

    // Queues the notice when the configured events include it. Any thread; never waits for the network.
    void Notify(const RNotice& Notice);

    // Waits until every notice queued so far has been sent or given up, or until msLimit has passed
    // (false then): for a program about to end.
    bool Drain(std::chrono::milliseconds msLimit);

  private:
    struct TShared;
    static void Send(const std::shared_ptr<TShared>& pShared);

    const RWebhookConfig F_config;
    std::shared_ptr<TShared> F_pShared;
};

}  // namespace mossbell
