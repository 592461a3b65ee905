#include "notify/WebhookNotifier.h"

#include "net/WebClient.h"
#include "text/TextDecode.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace mossbell {

// What the notifier and its thread share. The thread holds it too, so a notifier may go while a request is
// still on its way.
struct TWebhookNotifier::TShared {
    explicit TShared(RWebhookConfig ConfigIn, TLogSink fnLogIn)
        : Config(std::move(ConfigIn)), szOrigin(WebhookUrlOrigin(Config.szUrl)), fnLog(std::move(fnLogIn)) {}

    const RWebhookConfig Config;
    const std::string szOrigin;

    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<RNotice> Queue;
    bool bSending = false;   // a notice has left the queue and is not done yet
    bool bDropping = false;  // a drop was logged, and the thread has not taken a notice since
    bool bStop = false;

    // Apart from the queue's lock, so that a slow sink never holds up Notify's callers for long; the notifier
    // clears the sink under it, after which no line gets out.
    std::mutex LogMutex;
    TLogSink fnLog;

    // Only the sending thread touches these.
    int nFailed = 0;  // notices given up since the last one that got through

    void Log(const std::string& szLine) {
        std::lock_guard Lock(LogMutex);
        if (fnLog) {
            fnLog(szLine);
        }
    }
};

TWebhookNotifier::TWebhookNotifier(RWebhookConfig Config, TLogSink fnLog) : F_config(std::move(Config)) {
    if (const std::string szProblem = WebhookUrlProblem(F_config.szUrl); !szProblem.empty()) {
        throw TWebhookRefused("[SYSTEM]网络通知地址不可用，通知未开启：" + szProblem);
    }
    F_pShared = std::make_shared<TShared>(F_config, std::move(fnLog));
    std::thread([pShared = F_pShared] { Send(pShared); }).detach();
}

TWebhookNotifier::~TWebhookNotifier() {
    {
        std::lock_guard Lock(F_pShared->Mutex);
        F_pShared->bStop = true;
        F_pShared->Queue.clear();
    }
    F_pShared->Changed.notify_all();
    std::lock_guard Lock(F_pShared->LogMutex);
    F_pShared->fnLog = nullptr;
}

void TWebhookNotifier::Notify(const RNotice& Notice) {
    if (!F_config.Events.Has(Notice.Event)) {
        return;
    }
    std::string szDropped;
    {
        std::lock_guard Lock(F_pShared->Mutex);
        if (F_pShared->Queue.size() >= F_config.nQueueLimit && !F_pShared->Queue.empty()) {
            // While the hook is stuck the newest news matter most; one line per jam is enough.
            if (!F_pShared->bDropping) {
                szDropped = std::string(NoticeName(F_pShared->Queue.front().Event));
                F_pShared->bDropping = true;
            }
            F_pShared->Queue.pop_front();
        }
        F_pShared->Queue.push_back(Notice);
    }
    F_pShared->Changed.notify_all();
    if (!szDropped.empty()) {
        F_pShared->Log(
            fmt::format("[SYSTEM]网络通知积压已满（{} 条），丢弃最早的一条：{}", F_config.nQueueLimit, szDropped));
    }
}

bool TWebhookNotifier::Drain(std::chrono::milliseconds msLimit) {
    std::unique_lock Lock(F_pShared->Mutex);
    return F_pShared->Changed.wait_for(Lock, msLimit, [&] { return F_pShared->Queue.empty() && !F_pShared->bSending; });
}

namespace {

// One attempt; the reason it failed, or nothing.
std::string Attempt(const RWebhookConfig& Config, const RWebhookRequest& Request) {
    try {
        auto pClient = CreateWebClient(false);
        pClient->SetHandleRedirects(false);
        pClient->SetReadTimeout(Config.Timeout);
        pClient->SetTimeLimit(Config.Timeout);
        pClient->SetContentType(Request.szContentType);
        for (const auto& [szName, szValue] : Request.Headers) {
            pClient->AddHeader(szName, szValue);
        }
        pClient->Post(Config.szUrl, Request.szBody);
        if (pClient->Status() < 200 || pClient->Status() >= 300) {
            // A redirect is not followed, so the notice did not arrive.
            return "HTTP " + std::to_string(pClient->Status());
        }
    } catch (const std::exception& e) {
        return WithoutControls(e.what());
    }
    return {};
}

}  // namespace

void TWebhookNotifier::Send(const std::shared_ptr<TShared>& pShared) {
    TShared& Shared = *pShared;
    for (;;) {
        RNotice Notice;
        {
            std::unique_lock Lock(Shared.Mutex);
            Shared.Changed.wait(Lock, [&] { return Shared.bStop || !Shared.Queue.empty(); });
            if (Shared.bStop) {
                return;
            }
            Notice = std::move(Shared.Queue.front());
            Shared.Queue.pop_front();
            Shared.bSending = true;
            Shared.bDropping = false;
        }

        const RWebhookRequest Request = WebhookRequestOf(Notice, Shared.Config.Format);
        std::string szError = Attempt(Shared.Config, Request);
        if (!szError.empty()) {
            std::unique_lock Lock(Shared.Mutex);
            const bool bStopped = Shared.Changed.wait_for(Lock, Shared.Config.RetryDelay, [&] { return Shared.bStop; });
            Lock.unlock();
            if (bStopped) {
                return;
            }
            szError = Attempt(Shared.Config, Request);
        }

        if (szError.empty() && Shared.nFailed > 0) {
            Shared.Log(
                fmt::format("[SYSTEM]网络通知已恢复发送（{}），此前 {} 条未能送达", Shared.szOrigin, Shared.nFailed));
            Shared.nFailed = 0;
        } else if (!szError.empty() && Shared.nFailed++ == 0) {
            Shared.Log(fmt::format("[SYSTEM]网络通知发送失败（{}）：{}；恢复前不再重复提示", Shared.szOrigin, szError));
        }

        {
            std::lock_guard Lock(Shared.Mutex);
            Shared.bSending = false;
        }
        Shared.Changed.notify_all();
    }
}

}  // namespace mossbell
