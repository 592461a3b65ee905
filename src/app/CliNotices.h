#pragma once

#include "engine/Notice.h"
#include "notify/WebhookNotifier.h"

#include <memory>
#include <ostream>

namespace mossbell {

class EventLoopUiThread;
class TGameAction;

// The command-line runner's notices: each on the error stream as "notify: <event>: <text>", and to the
// webhook when the command line or the options file names one. What becomes of the webhook options, and
// what the webhook reports later, are log lines of the engine (stdout and the log file).
class TCliNotices {
  public:
    // User-interface thread; logs what Setup says.
    TCliNotices(TGameAction& Engine, EventLoopUiThread& Ui, std::ostream& Err, const RWebhookSetup& Setup);
    ~TCliNotices();
    TCliNotices(const TCliNotices&) = delete;
    TCliNotices& operator=(const TCliNotices&) = delete;

    // The engine's notice listener (user-interface thread).
    void Tell(const RNotice& Notice);

    // Before the program ends (user-interface thread): gives the webhook the time of one notice's attempt
    // and retry to send what is queued, then logs what it reported. Nothing is sent after.
    void Finish();

  private:
    TGameAction& F_engine;
    EventLoopUiThread& F_ui;
    std::ostream& F_err;
    std::unique_ptr<TWebhookNotifier> F_pWebhook;
};

}  // namespace mossbell
