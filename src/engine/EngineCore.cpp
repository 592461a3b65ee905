#include "engine/EngineCore.h"

#include "engine/Achievements.h"
#include "engine/GameCommands.h"
#include "text/TextDecode.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <thread>
#include <vector>

namespace mossbell {

namespace {

void ReportRunError(TActionRun& run, std::string_view szWhat) {
    try {
        run.Log(fmt::format("[SYSTEM]运行出错：{}", szWhat));
    } catch (...) {
        // The log itself is what failed, or the program is closing: the run still ends cleanly.
    }
}

// Leading and trailing control characters and blanks go, as the service expects a bare form body.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

void RunGuarded(TActionRun& run, const std::function<void(TActionRun&)>& body) {
    try {
        body(run);
    } catch (const TUiShutdown&) {
        // The program is closing: the run ends where it stands, with nothing to tell.
    } catch (const TEngineReleased&) {
    } catch (const TSessionChanged&) {
        // Its session was cleared or replaced: nothing more goes out with it.
    } catch (const std::exception& e) {
        ReportRunError(run, e.what());
    } catch (...) {
        ReportRunError(run, "未知错误");
    }
}

// ---------------------------------------------------------------------------------------------------------
// TEngineCore

TEngineCore::TEngineCore(std::shared_ptr<UiThread> pUi, std::string_view szLogFolder,
                         std::shared_ptr<const TGameJSON> pJson)
    : F_pUi(std::move(pUi)),
      F_pJson(pJson ? std::move(pJson) : std::make_shared<const TGameJSON>()),
      F_pGio(std::make_unique<TIOer>(nullptr, std::string(szLogFolder))) {
    // A loop that waits for the runs learns of each run's end without looking again and again.
    F_pRuns->SetOnFinished([pUi = std::weak_ptr<UiThread>(F_pUi)] {
        if (const auto p = pUi.lock()) {
            p->wake();
        }
    });
    F_tallyListening = F_events.Subscribe([pTallies = F_pTallies](const RPlayEvent& Event) { pTallies->Heard(Event); });
}

RSessionSnapshot TEngineCore::Session() const {
    return TServiceGlobals::WithLock([this](const TServiceGlobals::RValues& Globals) {
        return RSessionSnapshot{F_szUid, F_szSid, Globals.szServiceUrl, Globals.szReferer};
    });
}

void TEngineCore::SetSession(std::string szUid, std::string szSid) {
    TServiceGlobals::WithLock([&](TServiceGlobals::RValues&) {
        F_szUid = std::move(szUid);
        F_szSid = std::move(szSid);
    });
    F_pacer.Wake();
}

bool TEngineCore::SetCapturedSession(RSessionSnapshot Session) {
    std::vector<TNotice> Events;
    bool bNew = false;
    const std::string szUid = Session.szUid;
    {
        std::lock_guard health(F_healthMutex);
        if (!F_szLostSid.empty() && Session.szSid == F_szLostSid) {
            return false;
        }
        F_szHealthSid = Session.szSid;
        if (!Session.szUid.empty()) {
            F_szKnownUid = Session.szUid;
        }
        Events = F_health.SessionCaptured().Events;
        TServiceGlobals::WithLock([&](TServiceGlobals::RValues& Globals) {
            bNew = F_szSid != Session.szSid || F_szUid != Session.szUid;
            Globals.szReferer = std::move(Session.szReferer);
            Globals.szServiceUrl = std::move(Session.szServiceUrl);
            F_szUid = std::move(Session.szUid);
            F_szSid = std::move(Session.szSid);
        });
    }
    if (bNew) {
        F_pacer.Wake();  // commands waiting with the session before end
        RPlayEvent Captured{TPlayEvent::SessionCaptured, szUid, TPlayClock::now()};
        F_events.Publish(Captured);
    }
    for (const TNotice Event : Events) {
        Notify(Event);
    }
    return true;
}

bool TEngineCore::TakeSessionPair(std::string szUid, std::string szSid) {
    const RSessionSnapshot Now = Session();
    return SetCapturedSession({std::move(szUid), std::move(szSid), Now.szServiceUrl, Now.szReferer});
}

TSessionHealth::RStep TEngineCore::HealthCommandReply(const std::string& szSid, TSessionHealth::TReply Reply) {
    const std::uint64_t nNowMs = Clock()->MonotonicMs();
    std::lock_guard health(F_healthMutex);
    return szSid == F_szHealthSid ? F_health.CommandReply(Reply, nNowMs) : TSessionHealth::RStep{};
}

TSessionHealth::RStep TEngineCore::HealthProbeReply(const std::string& szSid, TSessionHealth::TReply Reply) {
    const std::uint64_t nNowMs = Clock()->MonotonicMs();
    std::lock_guard health(F_healthMutex);
    if (szSid != F_szHealthSid) {
        // The probe went out with a session that has since been replaced: the next probe may go out.
        F_health.ProbeAbandoned();
        return {};
    }
    return F_health.ProbeReply(Reply, nNowMs);
}

bool TEngineCore::HealthProbeDue() {
    const std::uint64_t nNowMs = Clock()->MonotonicMs();
    std::lock_guard health(F_healthMutex);
    return F_health.ProbeDue(nNowMs);
}

void TEngineCore::HealthProbeAbandoned() {
    std::lock_guard health(F_healthMutex);
    F_health.ProbeAbandoned();
}

bool TEngineCore::NetworkDown() const {
    std::lock_guard health(F_healthMutex);
    return F_health.NetworkDown();
}

bool TEngineCore::SessionLost() const {
    std::lock_guard health(F_healthMutex);
    return F_health.SessionLost();
}

std::string TEngineCore::KnownUid() const {
    std::lock_guard health(F_healthMutex);
    return F_szKnownUid;
}

bool TEngineCore::IsLostSession(std::string_view szSid) const {
    std::lock_guard health(F_healthMutex);
    return !F_szLostSid.empty() && szSid == F_szLostSid;
}

void TEngineCore::HealthEvents(const std::vector<TNotice>& Events, const std::string& szSid) {
    // Each change of state: one log line, the status line, the notice.
    const auto Announce = [this](TNotice Event, std::string_view szLogLine, const std::string& szStatus) {
        AddBrowserLog(szLogLine);
        if (auto pWindow = Window()) {
            if (Event == TNotice::SessionLost) {
                pWindow->SetInitOK(false);
            }
            pWindow->SetStatusText(szStatus);
        }
        Notify(Event);
    };
    for (const TNotice Event : Events) {
        switch (Event) {
            case TNotice::SessionLost:
                if (ForgetLostSession(szSid)) {
                    Announce(Event, "[SYSTEM]登录已失效，停止发送指令，等待重新获取登录信息",
                             "登录已失效，正在重新获取…");
                }
                break;
            case TNotice::NetworkDown:
                Announce(Event, "[SYSTEM]游戏服务器连续无应答，定时操作已暂停，稍后自动重试",
                         "游戏服务器无应答，定时操作已暂停，稍后自动重试…");
                break;
            case TNotice::NetworkRestored:
                Announce(Event, "[SYSTEM]游戏服务器已恢复应答，继续工作",
                         "游戏服务器已恢复应答，继续工作！ 当前角色名：" + F_szCharacter);
                break;
            default:
                Notify(Event);
                break;
        }
    }
}

bool TEngineCore::ForgetLostSession(const std::string& szSid) {
    bool bCleared = false;
    {
        std::lock_guard health(F_healthMutex);
        bCleared = TServiceGlobals::WithLock([&](TServiceGlobals::RValues&) {
            if (F_szSid != szSid) {
                return false;  // a fresh session came in meanwhile
            }
            F_szLostSid = szSid;
            F_szUid.clear();
            F_szSid.clear();
            return true;
        });
    }
    if (bCleared) {
        F_pacer.Wake();
    }
    return bCleared;
}

void TEngineCore::Notify(TNotice Event, std::string_view szDetail) {
    const std::string szCharacter = !F_szCharacter.empty() ? F_szCharacter : "用户" + KnownUid();
    RPlayEvent Told{Event, KnownUid()};
    Told.Notice = MakeNotice(Event, szCharacter, szDetail);
    Told.Time = Told.Notice.Time;
    F_events.Publish(Told);
}

void TEngineCore::SetCharacterName(std::string szName) {
    F_szCharacter = WithoutControls(szName);
}

REngineSettings TEngineCore::Settings() const {
    std::lock_guard lock(F_mutex);
    return F_settings;
}

void TEngineCore::UpdateSettings(const std::function<void(REngineSettings&)>& fnChange) {
    std::lock_guard lock(F_mutex);
    fnChange(F_settings);
}

std::shared_ptr<TWindowSide> TEngineCore::Window() const {
    std::lock_guard lock(F_mutex);
    return F_pWindow;
}

void TEngineCore::SetWindow(std::shared_ptr<TWindowSide> pWindow) {
    std::lock_guard lock(F_mutex);
    F_pWindow = std::move(pWindow);
}

std::shared_ptr<const TTickClock> TEngineCore::Clock() const {
    std::lock_guard lock(F_mutex);
    return F_pClock;
}

void TEngineCore::SetClock(std::shared_ptr<const TTickClock> pClock) {
    std::lock_guard lock(F_mutex);
    F_pClock = std::move(pClock);
}

TStringList TEngineCore::BuildCmdList(const RSessionSnapshot& Session, int nCmd, int nUid, std::string_view szSid) {
    TStringList list;
    list.push_back("userid=" + (nUid != 0 ? std::to_string(nUid) : Session.szUid));
    list.push_back("sid=" + (!szSid.empty() ? std::string(szSid) : Session.szSid));
    if (nCmd != 0) {
        list.push_back("t=" + std::to_string(nCmd));
    }
    return list;
}

namespace {

// One game command with the command profile: the session's referer, redirects only to the service's own host.
// Any failure gives the empty text, its reason going to pszError when given.
template <class TPost>
std::string SendCommand(const RSessionSnapshot& Session, std::string* pszError, TPost&& Post) {
    const auto Failure = [pszError](const char* szWhat) {
        if (pszError != nullptr) {
            *pszError = szWhat;
        }
        return std::string();
    };
    try {
        auto client = CreateWebClient(true);
        client->SetHandleRedirects(true);
        client->SetSameOriginRedirects(true);
        client->SetReferer(Session.szReferer);
        return DecodeText(Post(*client), TEncoding::Utf8);
    } catch (const std::exception& e) {
        return Failure(e.what());
    } catch (...) {
        return Failure("unknown failure");
    }
}

}  // namespace

void TEngineCore::AwaitTurn(const RSessionSnapshot& Session) {
    // The session lock is taken under the pacer's here, so no one changes the session while holding the
    // pacer's lock: each change wakes the pacer once it is made.
    const bool bTurn =
        F_pacer.Acquire(*Clock(), [this, &Session] { return F_bReleased || this->Session() != Session; });
    if (!bTurn) {
        EnsureAlive();
        if (F_pacer.Closed()) {
            throw TUiShutdown();  // the program is ending
        }
        throw TSessionChanged();
    }
}

std::string TEngineCore::DoCmd(const RSessionSnapshot& Session, const TStringList& STL, std::string* pszError) {
    AwaitTurn(Session);
    return SendCommand(Session, pszError, [&](TWebClient& client) {
        // Names and values go out as they stand: everything the engine sends is digits or session text.
        const std::string body = fmt::format("{}", fmt::join(STL, "&"));
        client.SetContentType("application/x-www-form-urlencoded");
        return client.Post(Session.szServiceUrl, TrimBlanks(body));
    });
}

std::string TEngineCore::DoCmd(const RSessionSnapshot& Session, const TMultiPartForm& MUL, std::string* pszError) {
    AwaitTurn(Session);
    return SendCommand(Session, pszError, [&](TWebClient& client) { return client.Post(Session.szServiceUrl, MUL); });
}

void TEngineCore::AddBrowserLog(std::string_view szLogInfo) {
    EnsureAlive();
    F_pGio->输出日志(szLogInfo, 日志类型_信息);
}

TIOer& TEngineCore::Gio() {
    EnsureAlive();
    return *F_pGio;
}

void TEngineCore::Release() {
    F_bReleased = true;
    F_pacer.Wake();  // a command waiting for its turn ends without going out
    F_pGio.reset();
    SetWindow(nullptr);
}

void TEngineCore::EnsureAlive() const {
    if (F_bReleased) {
        throw TEngineReleased();
    }
}

void TEngineCore::StartIfSession(std::string szAction, std::function<void(TActionRun&)> body) {
    if (!Session().IsComplete()) {
        return;
    }
    StartRun(std::move(szAction), std::move(body));
}

void TEngineCore::StartRun(std::string szAction, std::function<void(TActionRun&)> body) {
    // The tracker counts the run as done only once this has returned and been destroyed, that is once the run
    // has let go of the engine.
    F_pRuns->Start([pCore = shared_from_this(), Settings = Settings(), Session = Session(),
                    szAction = std::move(szAction), body = std::move(body)]() mutable {
        TActionRun run(std::move(pCore), std::move(Settings), std::move(Session), std::move(szAction));
        RunGuarded(run, body);
        run.Finish();
    });
}

void TEngineCore::RunEnded(RActionRun Run) {
    RPlayEvent Ended{TPlayEvent::RunEnded, Run.szUid, Run.End};
    Ended.Run = std::move(Run);
    F_events.Publish(Ended);
}

std::map<std::string, std::int64_t> TEngineCore::Achieved() const {
    return F_pTallies->Achieved();
}

void TEngineCore::DailySummaryIfDue(TPlayClock::time_point Now) {
    DailySummaryIfDue(LocalHourKey(Now) / 100);
}

void TEngineCore::DailySummaryIfDue(std::int64_t nDay) {
    // The character the notice names: runs of others (the session changed during the day) are theirs.
    if (const auto szSummary = F_pTallies->DayEnded(nDay, KnownUid())) {
        Notify(TNotice::DailySummary, *szSummary);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TActionRun

std::string TActionRun::Cmd(int nCmd, std::initializer_list<std::pair<std::string_view, std::string>> Fields) {
    // A run plays with the session it started with, as long as the engine holds it. Once that session was
    // cleared (declared lost, taken away) or replaced by a fresh capture, the run ends here, before anything
    // goes out: a command never leaves with an empty session pair, nor with another capture's values.
    if (F_session.szUid.empty() || F_session.szSid.empty() || F_pCore->Session() != F_session) {
        throw TSessionChanged();
    }
    const RSessionSnapshot& Session = F_session;
    TStringList list = TEngineCore::BuildCmdList(Session, nCmd, 0, {});
    for (const auto& [szName, szValue] : Fields) {
        list.push_back(std::string(szName) + "=" + szValue);
    }
    std::string szError;
    std::string szReply = F_pCore->DoCmd(Session, list, &szError);
    if (!szError.empty()) {
        Sync([nCmd, szError = std::move(szError)](TEngineCore& core) {
            if (auto pWindow = core.Window()) {
                pWindow->CommandFailed(nCmd, szError);
            }
        });
    }
    F_lastReply = TSessionHealth::Classify(szReply);
    if (F_record.szUid.empty()) {
        F_record.szUid = Session.szUid;
    }
    ++F_record.nCommands;
    if (F_lastReply == TSessionHealth::TReply::Refused) {
        ++F_record.nRefusals;
    } else if (F_lastReply == TSessionHealth::TReply::NoAnswer) {
        ++F_record.nTransportFailures;
    }
    TSessionHealth::RStep Step = F_pCore->HealthCommandReply(Session.szSid, F_lastReply);
    HealthEvents(Step.Events, Session.szSid);
    if (Step.bProbe) {
        Step = F_pCore->HealthProbeReply(Session.szSid, Probe(Session));
        HealthEvents(Step.Events, Session.szSid);
    }
    return szReply;
}

TSessionHealth::TReply TActionRun::Probe(const RSessionSnapshot& Session) {
    try {
        return TSessionHealth::Classify(
            F_pCore->DoCmd(Session, TEngineCore::BuildCmdList(Session, cmd::kUserInfo, 0, {})));
    } catch (...) {
        // It ended while waiting for its turn, unsent: the next probe may go out.
        F_pCore->HealthProbeAbandoned();
        throw;
    }
}

void TActionRun::HealthEvents(const std::vector<TNotice>& Events, const std::string& szSid) {
    if (!Events.empty()) {
        Sync([Events, szSid](TEngineCore& core) { core.HealthEvents(Events, szSid); });
    }
}

void TActionRun::Sync(std::function<void(TEngineCore&)> fn) {
    F_pCore->Ui().runSync([pCore = F_pCore, fn = std::move(fn)] {
        pCore->EnsureAlive();
        fn(*pCore);
    });
}

void TActionRun::Finish() {
    if (F_bFinished || F_record.szAction.empty() || F_record.nCommands == 0) {
        return;
    }
    F_bFinished = true;
    F_record.End = TPlayClock::now();
    F_pCore->RunEnded(std::move(F_record));
}

void TActionRun::Log(std::string szLine) {
    // Names and texts from replies lose their control characters on the log's one way out (TIOer).
    Sync([szLine = std::move(szLine)](TEngineCore& core) { core.AddBrowserLog(szLine); });
}

}  // namespace mossbell
