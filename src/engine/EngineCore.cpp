#include "engine/EngineCore.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <thread>

namespace mossbell {

namespace {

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

// ---------------------------------------------------------------------------------------------------------
// TEngineCore

TEngineCore::TEngineCore(std::shared_ptr<UiThread> pUi, std::string_view szLogFolder,
                         std::shared_ptr<const TGameJSON> pJson)
    : F_pUi(std::move(pUi)),
      F_pJson(pJson ? std::move(pJson) : std::make_shared<const TGameJSON>()),
      F_pGio(std::make_unique<TIOer>(nullptr, std::string(szLogFolder))) {}

RSessionSnapshot TEngineCore::Session() const {
    RSessionSnapshot s;
    {
        std::lock_guard lock(F_mutex);
        s.szUid = F_szUid;
        s.szSid = F_szSid;
    }
    s.szServiceUrl = TServiceGlobals::szServiceUrl();
    s.szReferer = TServiceGlobals::szReferer();
    return s;
}

void TEngineCore::SetSession(std::string szUid, std::string szSid) {
    std::lock_guard lock(F_mutex);
    F_szUid = std::move(szUid);
    F_szSid = std::move(szSid);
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

RKuangSetting TEngineCore::KuangSetting() const { return F_fnKuangSetting ? F_fnKuangSetting() : RKuangSetting{}; }

void TEngineCore::SetKuangSettingSource(std::function<RKuangSetting()> fnSource) {
    F_fnKuangSetting = std::move(fnSource);
}

TStringList TEngineCore::BuildCmdList(int nCmd, int nUid, std::string_view szSid) const {
    const RSessionSnapshot session = Session();
    TStringList list;
    list.push_back("userid=" + (nUid != 0 ? std::to_string(nUid) : session.szUid));
    list.push_back("sid=" + (!szSid.empty() ? std::string(szSid) : session.szSid));
    if (nCmd != 0) {
        list.push_back("t=" + std::to_string(nCmd));
    }
    return list;
}

std::string TEngineCore::DoCmd(const TStringList& STL) const {
    try {
        // Names and values go out as they stand: everything the engine sends is digits or session text.
        const std::string body = fmt::format("{}", fmt::join(STL, "&"));
        auto client = CreateWebClient(true);
        client->SetHandleRedirects(true);
        client->SetReferer(TServiceGlobals::szReferer());
        client->SetContentType("application/x-www-form-urlencoded");
        return DecodeText(client->Post(TServiceGlobals::szServiceUrl(), TrimBlanks(body)), TEncoding::Utf8);
    } catch (...) {
        return {};
    }
}

std::string TEngineCore::DoCmd(const TMultiPartForm& MUL) const {
    try {
        auto client = CreateWebClient(true);
        client->SetHandleRedirects(true);
        client->SetReferer(TServiceGlobals::szReferer());
        return DecodeText(client->Post(TServiceGlobals::szServiceUrl(), MUL), TEncoding::Utf8);
    } catch (...) {
        return {};
    }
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
    F_pGio.reset();
    SetWindow(nullptr);
}

void TEngineCore::EnsureAlive() const {
    if (F_bReleased) {
        throw TEngineReleased();
    }
}

void TEngineCore::StartIfSession(std::function<void(TActionRun&)> body) {
    if (!Session().IsComplete()) {
        return;
    }
    StartRun(std::move(body));
}

void TEngineCore::StartRun(std::function<void(TActionRun&)> body) {
    F_pRuns->Begin();
    try {
        std::thread([pCore = shared_from_this(), body = std::move(body)]() mutable {
            const std::shared_ptr<TRunTracker> pRuns = pCore->Runs();
            {
                TActionRun run(std::move(pCore));
                try {
                    body(run);
                } catch (...) {
                    // A failed hand-off or a released engine ends this run; nothing is shown and later runs
                    // are not affected.
                }
                body = nullptr;
            }
            // Only once the run has let go of the engine does it count as done.
            pRuns->End();
        }).detach();
    } catch (...) {
        F_pRuns->End();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------------------
// TActionRun

std::string TActionRun::Cmd(int nCmd, std::initializer_list<std::pair<std::string_view, std::string>> Fields) {
    TStringList list = F_pCore->BuildCmdList(nCmd, 0, {});
    for (const auto& [szName, szValue] : Fields) {
        list.push_back(std::string(szName) + "=" + szValue);
    }
    return F_pCore->DoCmd(list);
}

void TActionRun::Sync(std::function<void(TEngineCore&)> fn) {
    F_pCore->Ui().runSync([pCore = F_pCore, fn = std::move(fn)] {
        pCore->EnsureAlive();
        fn(*pCore);
    });
}

void TActionRun::Log(std::string szLine) {
    Sync([szLine = std::move(szLine)](TEngineCore& core) { core.AddBrowserLog(szLine); });
}

}  // namespace mossbell
