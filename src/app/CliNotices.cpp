#include "app/CliNotices.h"

#include "engine/GameAction.h"
#include "text/TextDecode.h"
#include "threading/EventLoopUiThread.h"

#include <string>

namespace mossbell {

TCliNotices::TCliNotices(TGameAction& Engine, EventLoopUiThread& Ui, std::ostream& Err, const RWebhookSetup& Setup)
    : F_engine(Engine), F_ui(Ui), F_err(Err) {
    for (const std::string& szLine : Setup.LogLines) {
        F_engine.AddBrowserLog(szLine);
    }
    if (Setup.Config) {
        // The notifier's lines come from its own thread; the log is written on this one.
        F_pWebhook = std::make_unique<TWebhookNotifier>(*Setup.Config, [this](const std::string& szLine) {
            F_ui.post([this, szLine] { F_engine.AddBrowserLog(szLine); });
        });
    }
}

TCliNotices::~TCliNotices() = default;

void TCliNotices::Tell(const RNotice& Notice) {
    F_err << "notify: " << NoticeName(Notice.Event) << ": " << WithoutControls(Notice.szText) << std::endl;
    if (F_pWebhook) {
        F_pWebhook->Notify(Notice);
    }
}

void TCliNotices::Finish() {
    if (!F_pWebhook) {
        return;
    }
    const RWebhookConfig& Config = F_pWebhook->Config();
    F_pWebhook->Drain(2 * Config.Timeout + Config.RetryDelay);
    F_pWebhook.reset();
    F_ui.processPending();
}

}  // namespace mossbell
