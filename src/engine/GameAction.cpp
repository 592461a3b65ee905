/*
 * Gives the rest of the program one object to call, and passes nearly everything on to a shared
 * engine core. Taking or clearing a session here also switches the window side's ready state.
 * Settings are changed through UpdateSettings and read back as copies, while the mining map and
 * its priority list are copied out under the mining lock, so callers hold no reference into
 * either.
 */
#include "engine/GameAction.h"

#include "engine/EngineCore.h"
#include "settings/untIniOptions.h"

namespace mossbell {

// ---------------------------------------------------------------------------------------------------------
// TGameAction

TGameAction::TGameAction(std::shared_ptr<UiThread> pUi, std::string_view szLogFolder,
                         std::shared_ptr<const TGameJSON> pJson)
    : TLeActionBase(false), F_core(std::make_shared<TEngineCore>(std::move(pUi), szLogFolder, std::move(pJson))) {}

// Dropping the pointer would not be enough: runs under way share ownership of the core and can
// outlive this object. Release makes their next hand-off or wait end the run. It belongs to the
// user-interface thread, and so does this destructor.
TGameAction::~TGameAction() {
    F_core->Release();
}

// Goes out with the session held at the moment of the call. An empty reply can mean a failed
// request or a command that was not sent; the caller cannot tell which.
std::string TGameAction::DoCmd(const TMultiPartForm& MUL) {
    try {
        return F_core->DoCmd(F_core->Session(), MUL);
    } catch (const TSessionChanged&) {
        return {};  // the session changed while it waited for its turn: it does not go out with the old one
    } catch (const TUiShutdown&) {
        return {};
    }
}

std::string TGameAction::DoCmd(const TStringList& STL) {
    try {
        return F_core->DoCmd(F_core->Session(), STL);
    } catch (const TSessionChanged&) {
        return {};
    } catch (const TUiShutdown&) {
        return {};
    }
}

// A refused pair, such as one of a lost session, leaves the window's state as it was. The window
// side may be absent, hence the test.
void TGameAction::SetUserInfo(const std::string& szUid, const std::string& szSid) {
    if (F_core->TakeSessionPair(szUid, szSid)) {
        if (auto pWindow = F_core->Window()) {
            pWindow->SetInitOK(true);
        }
    }
}

bool TGameAction::SetCapturedSession(const RSessionSnapshot& Session) {
    if (!F_core->SetCapturedSession(Session)) {
        return false;
    }
    if (auto pWindow = F_core->Window()) {
        pWindow->SetInitOK(true);
    }
    return true;
}

// Commands still waiting for their turn under the old session end without being sent.
void TGameAction::UnSetUserInfo() {
    F_core->SetSession({}, {});
    if (auto pWindow = F_core->Window()) {
        pWindow->SetInitOK(false);
    }
}

REngineSettings TGameAction::Settings() const {
    return F_core->Settings();
}

// Sets four of the settings in one change, so a run starting meanwhile copies all of the old
// values or all of the new. The workshop level and the mining thresholds are left alone; they have
// setters of their own.
void TGameAction::ApplyOptions(const TIniOptions& Options) {
    F_core->UpdateSettings([&Options](REngineSettings& Settings) {
        Settings.bCleanNoKuang = Options.CleanBagNoKuang();
        Settings.bGiftHasLimit = Options.GetGiftLimit();
        // As the settings page's field holds it.
        Settings.nGiftLimitNum = OptionRow(TOption::GetGiftLimitNum).Clamp(Options.GetGiftLimitNum());
        Settings.Kuang = KuangSettingOf(Options);
    });
}

// Types 1 and 2 switch on for the value 1 alone, so 2 or -1 switches them off. Type 3 is stored as
// given, without the clamping of ApplyOptions, and other types change nothing.
void TGameAction::SetSetting(int nType, int nValue) {
    F_core->UpdateSettings([nType, nValue](REngineSettings& Settings) {
        switch (nType) {
            case 1:
                Settings.bCleanNoKuang = (nValue == 1);
                break;
            case 2:
                Settings.bGiftHasLimit = (nValue == 1);
                break;
            case 3:
                Settings.nGiftLimitNum = nValue;
                break;
            default:
                break;
        }
    });
}

void TGameAction::SetGongFangLevel(int nLevel) {
    F_core->UpdateSettings([nLevel](REngineSettings& Settings) { Settings.nGongFangLevel = nLevel; });
}

void TGameAction::SetMiningThresholds(int nMinKuangChu, int nMaxDiaoXiang) {
    F_core->UpdateSettings([=](REngineSettings& Settings) {
        Settings.nMinKuangChu = nMinKuangChu;
        Settings.nMaxDiaoXiang = nMaxDiaoXiang;
    });
}

// New priorities do not reorder the present list; StoneOrder() shows them once an initialisation
// has rebuilt it.
void TGameAction::SetKuangSetting(const RKuangSetting& Setting) {
    F_core->UpdateSettings([&Setting](REngineSettings& Settings) { Settings.Kuang = Setting; });
}

void TGameAction::AddBrowserLog(std::string_view szLogInfo) {
    F_core->AddBrowserLog(szLogInfo);
}

void TGameAction::SetLogComp(TLogContainer* pComp) {
    F_core->Gio().setComp(pComp);
}

TIOer& TGameAction::Gio() {
    return F_core->Gio();
}

void TGameAction::SetWindowSide(std::shared_ptr<TWindowSide> pWindow) {
    F_core->SetWindow(std::move(pWindow));
}

void TGameAction::SetMaxCommandsPerMinute(int nPerMinute) {
    F_core->Pacer().SetCap(nPerMinute);
}

int TGameAction::MaxCommandsPerMinute() const {
    return F_core->Pacer().Cap();
}

// Waiting commands then end with TUiShutdown, which DoCmd above turns into an empty reply.
void TGameAction::EndCommandWaits() {
    F_core->Pacer().Close();
}

std::size_t TGameAction::CommandsWaiting() const {
    return F_core->Pacer().Waiting();
}

void TGameAction::SetTickClock(std::shared_ptr<const TTickClock> pClock) {
    F_core->SetClock(std::move(pClock));
}

bool TGameAction::isInitWaKuang() const {
    return F_core->Mining().isInitWaKuang;
}

std::vector<RStoneOrder> TGameAction::StoneOrder() const {
    std::lock_guard lock(F_core->Mining().Lock);
    return F_core->Mining().StoneOrder;
}

// The range is tested before the map is touched, so coordinates outside it read as unknown.
std::uint8_t TGameAction::KuangCell(int x, int y) const {
    if (!TKuangMap::Contains(x, y)) {
        return kKuangUnknown;
    }
    std::lock_guard lock(F_core->Mining().Lock);
    return F_core->Mining().jzKuang.At(x, y);
}

// Map, list and generation are copied under one lock and therefore belong together. The next cell
// is chosen from those copies after the lock is released, so mining steps are not held up by the
// search. Before an initialisation pMap stays null and the list empty, but the generation is still
// filled in.
RKuangSnapshot TGameAction::MineSnapshot() const {
    TMiningState& mining = F_core->Mining();
    RKuangSnapshot Snapshot;
    auto pMap = std::make_shared<TKuangMap>();
    {
        std::lock_guard lock(mining.Lock);
        Snapshot.bLoaded = mining.isInitWaKuang;
        Snapshot.nGeneration = mining.nGeneration;
        if (!Snapshot.bLoaded) {
            return Snapshot;
        }
        *pMap = mining.jzKuang;
        Snapshot.StoneOrder = mining.StoneOrder;
    }
    Snapshot.Next = ChooseKuangCell(*pMap, Snapshot.StoneOrder);
    Snapshot.pMap = std::move(pMap);
    return Snapshot;
}

// Needs no lock. A viewer holding a snapshot of generation 7 that reads 8 here knows its copy is
// stale.
std::uint64_t TGameAction::MineMapGeneration() const {
    return F_core->Mining().nGeneration;
}

std::uint64_t TGameAction::MinWaKuangTime() const {
    return F_core->Mining().MinWaKuangTime;
}

TStringList TGameAction::BuildCmdList(int nCmd, int nUid, std::string_view szSid) const {
    return TEngineCore::BuildCmdList(F_core->Session(), nCmd, nUid, szSid);
}

RSessionSnapshot TGameAction::Session() const {
    return F_core->Session();
}

// Each of these getters copies the settings anew, so two calls can straddle a change; take
// Settings() once for values that must agree.
bool TGameAction::bCleanNoKuang() const {
    return Settings().bCleanNoKuang;
}

bool TGameAction::bGiftHasLimit() const {
    return Settings().bGiftHasLimit;
}

std::int32_t TGameAction::nGiftLimitNum() const {
    return Settings().nGiftLimitNum;
}

TEventSubscription TGameAction::Subscribe(TPlayEventStream::TListener fnListener) {
    return F_core->Events().Subscribe(std::move(fnListener));
}

// The core keeps the name without a lock, so call this on the user-interface thread.
std::string TGameAction::CharacterName() const {
    return F_core->CharacterName();
}

std::map<std::string, std::int64_t> TGameAction::Achieved() const {
    return F_core->Achieved();
}

void TGameAction::DailySummaryIfDue(std::chrono::system_clock::time_point Now) {
    F_core->DailySummaryIfDue(Now);
}

void TGameAction::DailySummaryIfDue(std::int64_t nDay) {
    F_core->DailySummaryIfDue(nDay);
}

// Ownership is shared, so a caller may keep the tracker after this object is gone.
std::shared_ptr<TRunTracker> TGameAction::Runs() const {
    return F_core->Runs();
}

std::shared_ptr<UiThread> TGameAction::Ui() const {
    return F_core->SharedUi();
}

}  // namespace mossbell
