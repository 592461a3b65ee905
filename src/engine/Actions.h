#pragma once

#include "engine/GiftCollection.h"

#include <optional>
#include <span>
#include <string_view>

namespace mossbell {

class TGameAction;
class TIniOptions;

// Every action a host can start, in the order the command line's help lists them.
enum class TAction { UserInfo, Refresh, OpenBox, CleanBag, Battle, GongFang, Food, Gifts, InitKuang, WaKuang };

// One action as every part of the program knows it. The name is the command line's (`run openbox`), the
// API's (POST /api/run/openbox) and the records' (the engine names the action's runs by it, and the records
// keep that name).
struct RActionRow {
    TAction Action;
    std::string_view szName;
    // Its slot in the scheduler (a switch, a countdown bar and a run-now button), 1..6; 0: none.
    int nSlot = 0;
    // The slot switch's text, in the window and on the status page; empty without a slot.
    std::string_view szCaption;
    // The one-second ticks between two runs of a switched-on slot; 0 without a slot.
    int nThreshold = 0;
    // One line of the command line's help.
    std::string_view szHelp;
    // Starts the action as its button does, without waiting for the run. The batch gifts may refuse with a
    // message for the player instead (while the options keep pickaxe packs).
    std::optional<RMessageBox> (*Start)(TGameAction& Engine, const TIniOptions& Options) = nullptr;
};

// Every row, in TAction's order.
std::span<const RActionRow> ActionRows();
const RActionRow& ActionRow(TAction Action);
std::string_view ActionName(TAction Action);
// The row of a name; null when no action has it.
const RActionRow* FindAction(std::string_view szName);
// The row of slot 1..6; null for any other number.
const RActionRow* SlotAction(int nSlot);

}  // namespace mossbell
