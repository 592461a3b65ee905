#pragma once

#include "engine/LeActionBase.h"
#include "engine/SessionState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

class TEngineCore;
class TGameJSON;
class TIOer;
class TLogContainer;
class TRunTracker;
class TWindowSide;
class UiThread;

// Form fields of one game command, one "name=value" line each.
using TStringList = std::vector<std::string>;

// The log folder of the program's runs, relative to the working directory.
inline constexpr std::string_view kDefaultLogFolder = "./Log/";

// The action engine: the captured session, the action settings, the log output, and every game routine,
// each started as a run on a thread of its own that reports back through hand-offs to the UI thread.
//
// The engine's state lives in a shared core that runs hold on to, so a run still waiting on the network
// when the engine is released finds its data intact; it then ends at its next hand-off.
class TGameAction : public TLeActionBase {
public:
    // Opens the run's log file in szLogFolder; throws TLogError when the folder cannot be created.
    explicit TGameAction(std::shared_ptr<UiThread> pUi, std::string_view szLogFolder = kDefaultLogFolder,
                         std::shared_ptr<const TGameJSON> pJson = nullptr);
    ~TGameAction() override;
    TGameAction(const TGameAction&) = delete;
    TGameAction& operator=(const TGameAction&) = delete;

    // Posts to the command service; the reply text, or the empty text on any failure.
    std::string DoCmd(const TMultiPartForm& MUL);
    std::string DoCmd(const TStringList& STL);

    void SetUserInfo(const std::string& szUid, const std::string& szSid);
    void UnSetUserInfo();

    // Actions. Each starts a run only when the session is complete, and otherwise does nothing at all.
    void DoRefreshKuangWuList();
    void DoGetNowUserInfo();

    // 1: keep pickaxe packs when cleaning the bag, 2: limit batch gift collection, 3: the gift limit.
    void SetSetting(int nType, int nValue);

    // User-interface thread only.
    void AddBrowserLog(std::string_view szLogInfo);
    void SetLogComp(TLogContainer* pComp);
    TIOer& Gio();

    void SetWindowSide(std::shared_ptr<TWindowSide> pWindow);

    // The leading fields "userid", "sid" and "t" of a command; the overrides replace the session's values
    // when they are not 0 / empty.
    TStringList BuildCmdList(int nCmd, int nUid = 0, std::string_view szSid = {}) const;

    RSessionSnapshot Session() const;
    bool bCleanNoKuang() const;
    bool bGiftHasLimit() const;
    std::int32_t nGiftLimitNum() const;

    // Runs in flight; shared so that it can be watched after the engine is gone.
    std::shared_ptr<TRunTracker> Runs() const;

private:
    std::shared_ptr<TEngineCore> F_core;
};

}  // namespace mossbell
