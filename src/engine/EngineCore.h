#pragma once

// The engine's shared state and the run context that action bodies are written against.
// Included by the engine's own sources only.

#include "engine/CommandPacer.h"
#include "engine/EngineSettings.h"
#include "engine/GameAction.h"
#include "engine/MineMap.h"
#include "engine/Notice.h"
#include "engine/PlayTallies.h"
#include "engine/SessionHealth.h"
#include "engine/SessionState.h"
#include "engine/TickCounter.h"
#include "engine/WindowSide.h"
#include "events/EventStream.h"
#include "logging/UntTIO.h"
#include "replies/GameJson.h"
#include "threading/RunTracker.h"
#include "threading/UiThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell {

class TActionRun;

// Raised inside a hand-off when the engine has been released; ends the run quietly.
class TEngineReleased : public std::runtime_error {
  public:
    TEngineReleased() : std::runtime_error("the engine has been released") {}
};

// Raised at a run's next command once the engine's session is no longer the one the run started with: it was
// cleared (lost, or taken away) or replaced by another capture. Ends the run quietly, as the start rule ends
// a run that has no session.
class TSessionChanged : public std::runtime_error {
  public:
    TSessionChanged() : std::runtime_error("the run's session is no longer the engine's") {}
};

// The mining state: the map and the priority list are shared by initialisations and runs under one lock,
// which is never held across a network call, so no task ever sees another's half-done work.
struct TMiningState {
    std::mutex Lock;
    TKuangMap jzKuang;
    std::vector<RStoneOrder> StoneOrder;
    std::atomic<bool> isInitWaKuang{false};
    // Counts the changes of the map and the list; bumped under the lock with each change, so that a viewer
    // can tell cheaply whether its copy is still current.
    std::atomic<std::uint64_t> nGeneration{0};
    // Monotonic milliseconds before which no mining step is taken (0: none). Kept on the 64-bit clock, so
    // the 32-bit counter's wrap-around neither blocks mining nor lets a step through early.
    std::atomic<std::uint64_t> MinWaKuangTime{0};
    // Set while a mining step runs. A step that starts meanwhile (the timer is shorter than a slow reply)
    // does nothing: two steps at once would both see no dig running and both dig.
    std::atomic<bool> bStepping{false};
    // Set once the player was told that the pickaxes fell below the minimum; cleared when they are back.
    std::atomic<bool> bPickaxesShort{false};
};

class TEngineCore : public std::enable_shared_from_this<TEngineCore> {
  public:
    TEngineCore(std::shared_ptr<UiThread> pUi, std::string_view szLogFolder, std::shared_ptr<const TGameJSON> pJson);

    // The four session values, taken together under the one session lock.
    RSessionSnapshot Session() const;
    // The session pair alone; the service address and referer stay as they are.
    void SetSession(std::string szUid, std::string szSid);
    // All four values of one capture at once, so that no command mixes them with an earlier capture's.
    // A session that was lost is not taken again (false). Taking one after a loss is a restored session.
    bool SetCapturedSession(RSessionSnapshot Session);
    // The session pair alone, under the same rule.
    bool TakeSessionPair(std::string szUid, std::string szSid);

    // Session health, from any thread: each command's reply with the session id it went out with. Returns
    // whether a probe is to be sent with that session; the events are handed to the user-interface thread
    // by the caller.
    TSessionHealth::RStep HealthCommandReply(const std::string& szSid, TSessionHealth::TReply Reply);
    TSessionHealth::RStep HealthProbeReply(const std::string& szSid, TSessionHealth::TReply Reply);
    bool HealthProbeDue();
    // A probe that was due and did not go out: the next one may.
    void HealthProbeAbandoned();
    bool NetworkDown() const;
    bool SessionLost() const;
    bool IsLostSession(std::string_view szSid) const;
    // The user id of the last session taken, also once the session was cleared.
    std::string KnownUid() const;

    // User-interface thread only: what health events mean for the session, the log, the window and the
    // listeners; szSid is the session they are about.
    void HealthEvents(const std::vector<TNotice>& Events, const std::string& szSid);
    // User-interface thread only: the notice, published to the listeners.
    void Notify(TNotice Event, std::string_view szDetail = {});
    // Clears the session when it is still the lost one (szSid), and remembers it as lost; false when a fresh
    // session came in meanwhile.
    bool ForgetLostSession(const std::string& szSid);
    void SetCharacterName(std::string szName);
    const std::string& CharacterName() const { return F_szCharacter; }  // user-interface thread

    // The settings record, copied whole; and a change made whole under the lock.
    REngineSettings Settings() const;
    void UpdateSettings(const std::function<void(REngineSettings&)>& fnChange);

    std::shared_ptr<TWindowSide> Window() const;
    void SetWindow(std::shared_ptr<TWindowSide> pWindow);

    static TStringList BuildCmdList(const RSessionSnapshot& Session, int nCmd, int nUid, std::string_view szSid);
    // Waits for the command's turn under the commands' cap (AwaitTurn), then posts to the session's service
    // address with its referer; the reply text, or the empty text on any failure, whose reason goes to
    // pszError when given. Redirects stay with the service's host.
    std::string DoCmd(const RSessionSnapshot& Session, const TStringList& STL, std::string* pszError = nullptr);
    std::string DoCmd(const RSessionSnapshot& Session, const TMultiPartForm& MUL, std::string* pszError = nullptr);
    // The turn of a command that is to go with Session. Without a cap it returns at once. A wait ends with
    // TEngineReleased once the engine is released and with TSessionChanged once Session is no longer the
    // engine's (cleared, lost or replaced), and with TUiShutdown once the program ends (TCommandPacer::Close);
    // the command is then not sent.
    void AwaitTurn(const RSessionSnapshot& Session);
    TCommandPacer& Pacer() { return F_pacer; }

    // User-interface thread only.
    void AddBrowserLog(std::string_view szLogInfo);
    TIOer& Gio();
    void Release();
    void EnsureAlive() const;

    // The start rule: a run on a thread of its own when the session is complete, else nothing at all.
    // szAction names the run in the records (the action's command-line name); a run without a name (a
    // probe) is not recorded.
    void StartIfSession(std::string szAction, std::function<void(TActionRun&)> body);
    // Starts a run without testing anything; for actions with rules of their own.
    void StartRun(std::string szAction, std::function<void(TActionRun&)> body);

    // What the engine tells: every event goes out through this one stream (the threads: TPlayEventStream).
    TPlayEventStream& Events() { return F_events; }
    // A run has ended (on its thread): published, and so to the tallies and whoever listens.
    void RunEnded(RActionRun Run);
    // What the runs achieved since the engine began, by item. Any thread.
    std::map<std::string, std::int64_t> Achieved() const;
    // User-interface thread: once the local day has changed since the last call, the daily summary notice
    // of what the runs achieved on the day that ended.
    void DailySummaryIfDue(TPlayClock::time_point Now);
    void DailySummaryIfDue(std::int64_t nDay);

    const TGameJSON& Json() const { return *F_pJson; }
    UiThread& Ui() const { return *F_pUi; }
    std::shared_ptr<UiThread> SharedUi() const { return F_pUi; }
    const std::shared_ptr<TRunTracker>& Runs() const { return F_pRuns; }

    TMiningState& Mining() { return F_mining; }
    std::shared_ptr<const TTickClock> Clock() const;
    void SetClock(std::shared_ptr<const TTickClock> pClock);

  private:
    const std::shared_ptr<UiThread> F_pUi;
    const std::shared_ptr<const TGameJSON> F_pJson;
    const std::shared_ptr<TRunTracker> F_pRuns = std::make_shared<TRunTracker>();

    // Guarded by the session lock of TServiceGlobals, with the service address and referer.
    std::string F_szUid;
    std::string F_szSid;

    mutable std::mutex F_mutex;  // guards the settings, the window side and the clock
    REngineSettings F_settings;
    std::shared_ptr<TWindowSide> F_pWindow;
    std::shared_ptr<const TTickClock> F_pClock = std::make_shared<TSystemTickClock>();

    TMiningState F_mining;
    // Every game command takes its turn here; woken whenever the session changes and when the engine is
    // released, so that a command waiting for a session that is gone ends without going out.
    TCommandPacer F_pacer;

    TPlayEventStream F_events;
    // The day's tallies listen to the stream like everyone else.
    const std::shared_ptr<TPlayTallies> F_pTallies = std::make_shared<TPlayTallies>();
    TEventSubscription F_tallyListening;

    mutable std::mutex F_healthMutex;  // taken before the session lock, never after it
    TSessionHealth F_health;
    std::string F_szHealthSid;  // the session the health rules watch; replies of others are stale
    std::string F_szLostSid;    // a capture that yields it again is not taken
    std::string F_szKnownUid;   // the last session's user id, which names the character in a notice after a loss

    std::string F_szCharacter;  // user-interface thread only

    std::unique_ptr<TIOer> F_pGio;  // user-interface thread only
    std::atomic<bool> F_bReleased{false};
};

// What an action body sees: commands, decoders and hand-offs to the user-interface thread.
// Results meant for the window go into a hand-off by value. A hand-off may fill a local of the run that
// waits for it (it runs while the run waits, or not at all).
class TActionRun {
  public:
    // The run decides by the settings and plays with the session of the moment it starts. A run with a name is
    // recorded as szAction when it finishes.
    TActionRun(std::shared_ptr<TEngineCore> pCore, REngineSettings Settings, RSessionSnapshot Session,
               std::string szAction = {})
        : F_pCore(std::move(pCore)), F_settings(std::move(Settings)), F_session(std::move(Session)) {
        if (!szAction.empty()) {
            F_record.szAction = std::move(szAction);
            F_record.Start = TPlayClock::now();
        }
    }

    TEngineCore& Core() { return *F_pCore; }
    const REngineSettings& Settings() const { return F_settings; }
    // The session the run started with; its commands go out with this one or not at all.
    const RSessionSnapshot& Session() const { return F_session; }
    const TGameJSON& Json() const { return F_pCore->Json(); }
    std::shared_ptr<TWindowSide> Window() const { return F_pCore->Window(); }

    // Sends command nCmd with the session's leading fields and the given own fields, in order. The fields
    // and the address come from the run's session, and only while the engine still holds that very session
    // (else TSessionChanged, before anything is sent). A failed request is told to the window side.
    std::string Cmd(int nCmd, std::initializer_list<std::pair<std::string_view, std::string>> Fields = {});

    // Sends command 1001 with the session to learn whether it still holds; logs nothing, tells nobody.
    TSessionHealth::TReply Probe(const RSessionSnapshot& Session);
    // Hands session health events to the user-interface thread.
    void HealthEvents(const std::vector<TNotice>& Events, const std::string& szSid);

    // Runs fn on the user-interface thread and waits for it; ends the run if the engine is gone.
    void Sync(std::function<void(TEngineCore&)> fn);
    // A log line through a hand-off.
    void Log(std::string szLine);

    // Whether the reply to the run's last command was accepted (a JSON object whose "ret" is 0).
    bool LastAccepted() const { return F_lastReply == TSessionHealth::TReply::Accepted; }
    // Counts what the run achieved, told when it ends.
    void Achieved(std::string_view szItem, std::int64_t nCount = 1) { F_record.Add(szItem, nCount); }
    // The user id of the session the run's first command went under: the character its records name.
    const std::string& Uid() const { return F_record.szUid; }
    // Tells the engine what a named run did, when it sent any command; once.
    void Finish();

  private:
    std::shared_ptr<TEngineCore> F_pCore;
    const REngineSettings F_settings;
    const RSessionSnapshot F_session;
    RActionRun F_record;
    TSessionHealth::TReply F_lastReply = TSessionHealth::TReply::NoAnswer;
    bool F_bFinished = false;
};

// Runs body, ending the run cleanly whatever it throws: shutdown, a released engine and a changed session
// quietly, anything else with an error line in the log.
void RunGuarded(TActionRun& run, const std::function<void(TActionRun&)>& body);

}  // namespace mossbell
