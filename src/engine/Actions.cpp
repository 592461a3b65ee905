/*
 * Holds the constant table that ties each action's name, scheduler slot, caption, interval and
 * help line to the engine call that starts it, and the lookups over that table. A caller finds a
 * row by enum value, name or slot and invokes its Start, which hands over to the engine and
 * returns an empty optional unless the start is refused. Lookup by enum value indexes the table
 * directly, so the row order is checked at compile time, while names and slots are searched from
 * the first row on.
 */
#include "engine/Actions.h"

#include "engine/GameAction.h"
#include "settings/untIniOptions.h"

#include <array>

namespace mossbell {

namespace {

using TStartResult = std::optional<RMessageBox>;

// Adding an action: a row here, its run in the engine, and the local world's command.
constexpr std::array<RActionRow, 10> kActions = {{
    {TAction::UserInfo, "userinfo", 0, "", 0, "read the character's name",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoGetNowUserInfo();
         return {};
     }},
    {TAction::Refresh, "refresh", 0, "", 0, "read the mineral inventory",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoRefreshKuangWuList();
         return {};
     }},
    {TAction::OpenBox, "openbox", 1, "自动冒险开箱子", 30, "open the adventure's boxes",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoOpenBox();
         return {};
     }},
    {TAction::CleanBag, "cleanbag", 2, "自动清理包囊", 180, "use up the bag's entries",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoCleanBag(true);
         return {};
     }},
    {TAction::Battle, "battle", 3, "自动挑战", 180, "fight the arena's challenges and open its boxes",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoBattle();
         return {};
     }},
    {TAction::GongFang, "gongfang", 4, "自动工坊", 145, "collect the workshop's work and start it again",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoGongFang();
         return {};
     }},
    {TAction::Food, "food", 5, "自动进食[优先主食]", 120, "eat one food, staple food first",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoUseFood();
         return {};
     }},
    {TAction::Gifts, "gifts", 0, "", 0, "accept the gifts, up to the options' limit",
     [](TGameAction& e, const TIniOptions& Options) -> TStartResult {
         // The one row that uses the options and passes on a result; the others return an empty
         // optional after their call.
         return BtnGetGiftsClick(Options.CleanBagNoKuang(), e);
     }},
    {TAction::InitKuang, "initkuang", 0, "", 0, "read the mine map afresh",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoInitKuang();
         return {};
     }},
    {TAction::WaKuang, "wakuang", 6, "自动挖矿", 5, "one mining step by the map read before",
     [](TGameAction& e, const TIniOptions&) -> TStartResult {
         e.DoWaKuang();
         return {};
     }},
}};

// Compares each row's enum value with its index. A row left out of the ten is filled with zeros,
// so it reads as UserInfo and fails at any index but 0.
constexpr bool RowsInActionOrder() {
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        if (static_cast<std::size_t>(kActions[i].Action) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInActionOrder());

}  // namespace

std::span<const RActionRow> ActionRows() {
    return kActions;
}

// Precondition: Action is one of the enumerators, since its number is used as the index without a
// range check.
const RActionRow& ActionRow(TAction Action) {
    return kActions[static_cast<std::size_t>(Action)];
}

std::string_view ActionName(TAction Action) {
    return ActionRow(Action).szName;
}

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// and the caller must not free it.
const RActionRow* FindAction(std::string_view szName) {
    for (const RActionRow& Row : kActions) {
        if (Row.szName == szName) {
            return &Row;
        }
    }
    return nullptr;
}

const RActionRow* SlotAction(int nSlot) {
    // Rows without a slot carry 0, so without this test a lookup of 0 would return the userinfo
    // row.
    if (nSlot <= 0) {
        return nullptr;
    }
    for (const RActionRow& Row : kActions) {
        if (Row.nSlot == nSlot) {
            return &Row;
        }
    }
    return nullptr;
}

}  // namespace mossbell
