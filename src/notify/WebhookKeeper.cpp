#include "notify/WebhookKeeper.h"

#include <utility>

namespace mossbell {

TWebhookKeeper::TWebhookKeeper(TLog fnLog, TPost fnPost) : F_fnLog(std::move(fnLog)), F_fnPost(std::move(fnPost)) {}

TWebhookKeeper::~TWebhookKeeper() = default;

void TWebhookKeeper::Apply(const std::string& szUrl, const std::string& szFormat, const std::string& szEvents) {
    std::array<std::string, 3> Options{szUrl, szFormat, szEvents};
    if (F_applied == Options) {
        return;
    }
    F_applied = std::move(Options);
    F_pNotifier.reset();
    const RWebhookSetup Setup = WebhookSetupOf(szUrl, szFormat, szEvents);
    for (const std::string& szLine : Setup.LogLines) {
        F_fnLog(szLine);
    }
    if (Setup.Config) {
        // The notifier's lines come from its own thread; the log is written on the user-interface thread. The
        // notifier says nothing once it has gone.
        F_pNotifier = std::make_unique<TWebhookNotifier>(
            *Setup.Config, [fnLog = F_fnLog, fnPost = F_fnPost](const std::string& szLine) {
                fnPost([fnLog, szLine] { fnLog(szLine); });
            });
    }
}

void TWebhookKeeper::Notify(const RNotice& Notice) {
    if (F_pNotifier) {
        F_pNotifier->Notify(Notice);
    }
}

void TWebhookKeeper::Finish() {
    if (!F_pNotifier) {
        return;
    }
    const RWebhookConfig& Config = F_pNotifier->Config();
    F_pNotifier->Drain(2 * Config.Timeout + Config.RetryDelay);
    F_pNotifier.reset();
}

}  // namespace mossbell
