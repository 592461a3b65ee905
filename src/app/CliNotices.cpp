/*
 * Writes each notice as one line on the error stream and hands it to the webhook keeper, whose two
 * callbacks lead back to the engine's log and to the user-interface thread's queue.
 */
#include "app/CliNotices.h"

#include "engine/GameAction.h"
#include "text/TextDecode.h"
#include "threading/EventLoopUiThread.h"

#include <string>
#include <utility>

namespace mossbell {

TCliNotices::TCliNotices(TGameAction& Engine, EventLoopUiThread& Ui, std::ostream& Err, const std::string& szWebhookUrl,
                         const std::string& szWebhookFormat, const std::string& szWebhookEvents)
    : F_ui(Ui),
      F_err(Err),
      F_webhook([&Engine](const std::string& szLine) { Engine.AddBrowserLog(szLine); },
                [&Ui](std::function<void()> fnJob) { Ui.post(std::move(fnJob)); }) {
    F_webhook.Apply(szWebhookUrl, szWebhookFormat, szWebhookEvents);
}

TCliNotices::~TCliNotices() = default;

void TCliNotices::Tell(const RNotice& Notice) {
    F_err << "notify: " << NoticeName(Notice.Event) << ": " << WithoutControls(Notice.szText) << std::endl;
    F_webhook.Notify(Notice);
}

void TCliNotices::Finish() {
    if (!F_webhook.Notifier()) {
        return;
    }
    F_webhook.Finish();
    // The keeper hands its jobs over through post(), so those queued by the time it has finished
    // run here.
    F_ui.processPending();
}

}  // namespace mossbell
