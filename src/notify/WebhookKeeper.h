#pragma once

#include "engine/Notice.h"
#include "notify/WebhookNotifier.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mossbell {

// Keeps the webhook as the options ask, for the window and the command-line runner alike: makes the
// notifier anew when its options change, tells the log what became of them, hands it the notices, and
// gives it the time to send what is queued before the program ends. The notifier's own lines come from its
// thread and reach the log on the user-interface thread.
//
// User-interface thread only.
class TWebhookKeeper {
  public:
    // Writes a line of the log; user-interface thread.
    using TLog = std::function<void(const std::string& szLine)>;
    // Hands a job to the user-interface thread without waiting for it; any thread. A job handed on after the
    // keeper has gone must be dropped or harmless.
    using TPost = std::function<void(std::function<void()> fnJob)>;

    TWebhookKeeper(TLog fnLog, TPost fnPost);
    ~TWebhookKeeper();
    TWebhookKeeper(const TWebhookKeeper&) = delete;
    TWebhookKeeper& operator=(const TWebhookKeeper&) = delete;

    // The webhook's address, format and events, as the options file names them. The same three as the last
    // call change nothing; others drop the notifier and make one from them when they ask for a hook, with
    // the log lines that say what became of them.
    void Apply(const std::string& szUrl, const std::string& szFormat, const std::string& szEvents);

    // Queues the notice for the webhook, if there is one.
    void Notify(const RNotice& Notice);

    // The webhook; null when the options ask for none or it was refused.
    const TWebhookNotifier* Notifier() const { return F_pNotifier.get(); }

    // Before the program ends: gives the webhook the time of one notice's attempt and retry to send what is
    // queued, then drops it. Nothing is sent after; what it reported is handed to the user-interface thread.
    void Finish();

  private:
    const TLog F_fnLog;
    const TPost F_fnPost;
    std::unique_ptr<TWebhookNotifier> F_pNotifier;
    // The options the notifier was made from: address, format, events.
    std::optional<std::array<std::string, 3>> F_applied;
};

}  // namespace mossbell
