#include "engine/GameAction.h"

#include "engine/EngineCore.h"

namespace mossbell {

// ---------------------------------------------------------------------------------------------------------
// TGameAction

TGameAction::TGameAction(std::shared_ptr<UiThread> pUi, std::string_view szLogFolder,
                         std::shared_ptr<const TGameJSON> pJson)
    : TLeActionBase(false), F_core(std::make_shared<TEngineCore>(std::move(pUi), szLogFolder, std::move(pJson))) {}

TGameAction::~TGameAction() { F_core->Release(); }

std::string TGameAction::DoCmd(const TMultiPartForm& MUL) { return F_core->DoCmd(MUL); }

std::string TGameAction::DoCmd(const TStringList& STL) { return F_core->DoCmd(STL); }

void TGameAction::SetUserInfo(const std::string& szUid, const std::string& szSid) {
    F_core->SetSession(szUid, szSid);
    if (auto pWindow = F_core->Window()) {
        pWindow->SetInitOK(true);
    }
}

void TGameAction::UnSetUserInfo() {
    F_core->SetSession({}, {});
    if (auto pWindow = F_core->Window()) {
        pWindow->SetInitOK(false);
    }
}

void TGameAction::SetSetting(int nType, int nValue) {
    switch (nType) {
        case 1:
            F_core->bCleanNoKuang = (nValue == 1);
            break;
        case 2:
            F_core->bGiftHasLimit = (nValue == 1);
            break;
        case 3:
            F_core->nGiftLimitNum = nValue;
            break;
        default:
            break;
    }
}

void TGameAction::AddBrowserLog(std::string_view szLogInfo) { F_core->AddBrowserLog(szLogInfo); }

void TGameAction::SetLogComp(TLogContainer* pComp) { F_core->Gio().setComp(pComp); }

TIOer& TGameAction::Gio() { return F_core->Gio(); }

void TGameAction::SetWindowSide(std::shared_ptr<TWindowSide> pWindow) { F_core->SetWindow(std::move(pWindow)); }

void TGameAction::SetKuangSettingSource(std::function<RKuangSetting()> fnSource) {
    F_core->SetKuangSettingSource(std::move(fnSource));
}

void TGameAction::SetTickClock(std::shared_ptr<const TTickClock> pClock) { F_core->SetClock(std::move(pClock)); }

bool TGameAction::isInitWaKuang() const { return F_core->Mining().isInitWaKuang; }

std::vector<RStoneOrder> TGameAction::StoneOrder() const {
    std::lock_guard lock(F_core->Mining().Lock);
    return F_core->Mining().StoneOrder;
}

std::uint8_t TGameAction::KuangCell(int x, int y) const {
    std::lock_guard lock(F_core->Mining().Lock);
    return F_core->Mining().jzKuang.At(x, y);
}

std::uint64_t TGameAction::MinWaKuangTime() const { return F_core->Mining().MinWaKuangTime; }

TStringList TGameAction::BuildCmdList(int nCmd, int nUid, std::string_view szSid) const {
    return F_core->BuildCmdList(nCmd, nUid, szSid);
}

RSessionSnapshot TGameAction::Session() const { return F_core->Session(); }

bool TGameAction::bCleanNoKuang() const { return F_core->bCleanNoKuang; }

bool TGameAction::bGiftHasLimit() const { return F_core->bGiftHasLimit; }

std::int32_t TGameAction::nGiftLimitNum() const { return F_core->nGiftLimitNum; }

std::shared_ptr<TRunTracker> TGameAction::Runs() const { return F_core->Runs(); }

}  // namespace mossbell
