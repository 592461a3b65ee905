#pragma once

#include "engine/Notice.h"
#include "notify/WebhookKeeper.h"

#include <ostream>
#include <string>

namespace mossbell {

class EventLoopUiThread;
class TGameAction;

// The command-line runner's notices: each on the error stream as "notify: <event>: <text>", and to the
// webhook when the command line or the options file names one. What becomes of the webhook options, and
// what the webhook reports later, are log lines of the engine (stdout and the log file).
class TCliNotices {
  public:
    // User-interface thread; logs what becomes of the webhook's address, format and events.
    TCliNotices(TGameAction& Engine, EventLoopUiThread& Ui, std::ostream& Err, const std::string& szWebhookUrl,
                const std::string& szWebhookFormat, const std::string& szWebhookEvents);
    ~TCliNotices();
    TCliNotices(const TCliNotices&) = delete;
    TCliNotices& operator=(const TCliNotices&) = delete;

    // The engine's notice listener (user-interface thread).
    void Tell(const RNotice& Notice);

    // Before the program ends (user-interface thread): gives the webhook the time of one notice's attempt
    // and retry to send what is queued, then logs what it reported. Nothing is sent after.
    void Finish();

  private:
    EventLoopUiThread& F_ui;
    std::ostream& F_err;
    TWebhookKeeper F_webhook;
};

}  // namespace mossbell
