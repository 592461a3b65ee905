#pragma once

#include "engine/EngineSettings.h"
#include "engine/MineMap.h"
#include "engine/Notice.h"
#include "engine/SessionState.h"
#include "events/EventStream.h"
#include "net/LeActionBase.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

class TEngineCore;
class TIniOptions;
class TGameJSON;
class TIOer;
class TLogContainer;
class TRunTracker;
class TTickClock;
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

    // Posts to the command service, in its turn under the commands' cap; the reply text, or the empty text on
    // any failure (and when the session changed while it waited).
    std::string DoCmd(const TMultiPartForm& MUL);
    std::string DoCmd(const TStringList& STL);

    // A session that was found lost is never taken again: SetUserInfo then does nothing, and
    // SetCapturedSession returns false.
    void SetUserInfo(const std::string& szUid, const std::string& szSid);
    void UnSetUserInfo();
    // A capture: the service address, the referer and the session pair stored together, then as SetUserInfo.
    bool SetCapturedSession(const RSessionSnapshot& Session);

    // Session health, from the replies of every command: a refusal streak probes the session, a streak
    // without answers means the network is down (the scheduler then starts nothing); a refused probe loses
    // the session, which is then cleared. Any thread.
    bool NetworkDown() const;
    bool SessionLost() const;
    // Whether szSid is the session that was lost (and so will not be taken again).
    bool IsLostSession(std::string_view szSid) const;
    // User-interface thread: while the network is down, starts the probe that is due, if any.
    void ProbeIfDue();

    // Every event of play goes to the listeners: runs that ended, inventories read, captures, notices. The
    // record store, the window and the command line listen; each kind comes on its own thread (see
    // TPlayEventStream), the notices on the user-interface thread. Any thread.
    [[nodiscard]] TEventSubscription Subscribe(TPlayEventStream::TListener fnListener);

    // Actions. Each starts a run only when the session is complete, and otherwise does nothing at all.
    void DoRefreshKuangWuList();
    void DoOpenBox();
    // On a run of its own when useThread is true, else on the caller's thread, returning when done.
    void DoCleanBag(bool useThread);
    // The bag cleaning itself, on the calling thread; tests the session itself.
    void DoCleanBagInThread();
    void DoBattle();
    void DoGongFang();
    void DoUseFood();
    void DoGetNowUserInfo();
    // One mining step; only with a complete session and an initialised map.
    void DoWaKuang();
    // Rebuilds the mine map and the priority list; needs only the session pair.
    void DoInitKuang();
    void DoGetGifts();

    // The settings record that every run copies when it starts.
    REngineSettings Settings() const;
    // The options that reach the engine: bag and gift options, the gift limit held to its range, the ore
    // switches and priorities. Called at start-up and by the settings page.
    void ApplyOptions(const TIniOptions& Options);
    // 1: keep pickaxe packs when cleaning the bag, 2: limit batch gift collection, 3: the gift limit.
    void SetSetting(int nType, int nValue);
    void SetGongFangLevel(int nLevel);
    void SetMiningThresholds(int nMinKuangChu, int nMaxDiaoXiang);
    void SetKuangSetting(const RKuangSetting& Setting);

    // User-interface thread only.
    void AddBrowserLog(std::string_view szLogInfo);
    void SetLogComp(TLogContainer* pComp);
    TIOer& Gio();

    void SetWindowSide(std::shared_ptr<TWindowSide> pWindow);
    // At most this many game commands in any span of 60 seconds, for every action together (0: no cap). A
    // command over the cap waits for its turn, first come first served; none is dropped. A waiting command ends
    // unsent when its session is cleared or replaced, or the engine is released. Any thread.
    void SetMaxCommandsPerMinute(int nPerMinute);
    int MaxCommandsPerMinute() const;
    // The program is ending: the commands waiting for their turn end unsent, as their runs do, and no later
    // one waits (one the cap lets go at once still goes).
    void EndCommandWaits();
    // Game commands waiting for their turn now.
    std::size_t CommandsWaiting() const;

    // The clock of the mining wait, the "time" fields and the commands' cap; the machine's unless a test sets
    // another.
    void SetTickClock(std::shared_ptr<const TTickClock> pClock);

    // The leading fields "userid", "sid" and "t" of a command; the overrides replace the session's values
    // when they are not 0 / empty.
    TStringList BuildCmdList(int nCmd, int nUid = 0, std::string_view szSid = {}) const;

    RSessionSnapshot Session() const;
    // The character's name from the user info of a session, "" before the first answer. User-interface thread.
    std::string CharacterName() const;
    bool bCleanNoKuang() const;
    bool bGiftHasLimit() const;
    std::int32_t nGiftLimitNum() const;

    // Mining state, as a snapshot taken under the mining lock.
    bool isInitWaKuang() const;
    std::vector<RStoneOrder> StoneOrder() const;
    // A cell outside the map (x -500..500, y 0..300) reads as never reported by the game: kKuangUnknown.
    std::uint8_t KuangCell(int x, int y) const;
    std::uint64_t MinWaKuangTime() const;  // on the tick clock's monotonic milliseconds
    // The map, the list and the cell the next step would dig, copied together under the mining lock (the
    // choice itself is made on the copy, after the lock is let go). Any thread.
    RKuangSnapshot MineSnapshot() const;
    // Changes with every initialisation and every dig that wrote the map; cheap enough for a timer.
    std::uint64_t MineMapGeneration() const;

    // What the runs achieved since the engine began, by item name (items:: and the detailed names).
    std::map<std::string, std::int64_t> Achieved() const;
    // User-interface thread, at least once a minute: after local midnight, the daily_summary notice with
    // what the runs achieved on the day that ended. The first call only starts the day.
    void DailySummaryIfDue(std::chrono::system_clock::time_point Now = std::chrono::system_clock::now());
    // The same for a day given as yyyymmdd: the game day of the rules of play, which begins at their DayStart.
    void DailySummaryIfDue(std::int64_t nDay);

    // Runs in flight; shared so that it can be watched after the engine is gone.
    std::shared_ptr<TRunTracker> Runs() const;
    // The hand-off to the user-interface thread that the engine's runs use.
    std::shared_ptr<UiThread> Ui() const;

  private:
    std::shared_ptr<TEngineCore> F_core;
};

}  // namespace mossbell
