/*
 * Turns a form body into an ordered list of decoded fields and runs a numbered command on a
 * player, answering in JSON. A command number is looked up in one fixed table, and its handler
 * checks the fields it needs, calls TPlayer and wraps the outcome as either "ret" 0 with "data" or
 * a refusal with "msg". The handlers keep no state of their own; what lasts between commands lives
 * in the player. Missing or malformed fields are refused before the player is asked to act.
 */
#include "sim/Commands.h"

#include "sim/SimText.h"

#include <boost/json/array.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

namespace mossbell::sim {

namespace json = boost::json;

namespace {

json::object Success(json::value data) {
    return {{"ret", 0}, {"data", std::move(data)}};
}

// The caller builds the data before this runs, even for a refusal, where it is dropped. Data that
// can be read only after success therefore needs an early return instead, as in Exploit and
// StartWork.
json::object Outcome(ESimRet ret, json::value data) {
    return ret == ESimRet::Ok ? Success(std::move(data)) : Refusal(ret);
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
std::int32_t ClampToInt32(std::int64_t n) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The whole text must be consumed, so "12.5" and "1e3" pass while "", " 12" and "12x" fail.
// from_chars also accepts "inf" and "nan", which is why isfinite is needed.
bool IsNumber(std::string_view szText) {
    double value = 0;
    const auto [end, ec] = std::from_chars(szText.data(), szText.data() + szText.size(), value);
    return !szText.empty() && ec == std::errc() && end == szText.data() + szText.size() && std::isfinite(value);
}

// The mining commands name their operation in "cmd" and carry the client's tick text in "time".
bool HasMiningFields(const TFormFields& Fields, std::string_view szCmd) {
    const auto cmd = Field(Fields, "cmd");
    const auto time = Field(Fields, "time");
    // The presence tests come before the dereferences. The time has to be a number, but its value
    // is not used.
    return cmd && *cmd == szCmd && time && IsNumber(*time);
}

// The unnamed second parameter is there so that the function fits the handler table.
json::object UserInfo(TPlayer& p, const TFormFields&) {
    return Success({{"userid", p.Uid()},
                    {"username", p.Name()},
                    {"lv", p.Level()},
                    {"gold", p.Gold()},
                    {"battlevalue", p.BattleValue()}});
}

// Sends the bare elements in the player's order with no ids, so position alone tells a reader
// which is which.
json::object KuangWuList(TPlayer& p, const TFormFields&) {
    return Success({{"res", json::array(p.Kuang().begin(), p.Kuang().end())}});
}

json::object BagList(TPlayer& p, const TFormFields&) {
    json::array list;
    for (const RBagEntry& e : p.Bag()) {
        list.push_back({{"id", e.id}, {"itemid", e.itemid}, {"isnew", e.isnew}, {"value", e.value}});
    }
    // Must follow the loop: the reply then carries the isnew flags as they stood before this call.
    // Asking for the list thus changes the player.
    p.MarkBagSeen();
    return Success({{"list", std::move(list)}, {"packagelv", p.PackageLv()}});
}

json::object UseBagEntry(TPlayer& p, const TFormFields& f) {
    const auto id = IntField(f, "id");
    if (!id) {
        return Refusal(ESimRet::BadRequest);
    }
    return Outcome(p.UseBagEntry(*id), {{"id", *id}});
}

json::object OpenBoxes(TPlayer& p, const TFormFields&) {
    // Read before the boxes are opened, so that "opened" reports what was pending when the command
    // arrived.
    const std::int32_t nBoxes = p.PendingBoxes();
    const std::vector<std::int32_t> found = p.OpenBoxes();
    return Success({{"opened", nBoxes}, {"items", json::array(found.begin(), found.end())}});
}

json::object ArenaList(TPlayer& p, const TFormFields&) {
    const RArena& arena = p.Arena();
    json::array list;
    for (const ROpponent& o : arena.list) {
        list.push_back({{"id", o.id},
                        {"sex", o.sex},
                        {"figure", o.figure},
                        {"username", o.username},
                        {"battlevalue", o.battlevalue},
                        {"lv", o.lv},
                        {"iswin", o.iswin},
                        {"userid", o.userid}});
    }
    // The box flags are indexed from 0 but named from 1: boxIsGet[0] goes out as arenabox1isget.
    return Success({{"list", std::move(list)},
                    {"time", ClampToInt32(p.SecondsToNextDay())},
                    {"arenacount", arena.arenacount},
                    {"arenabox1isget", arena.boxIsGet[0]},
                    {"arenabox2isget", arena.boxIsGet[1]},
                    {"arenabox3isget", arena.boxIsGet[2]}});
}

json::object Challenge(TPlayer& p, const TFormFields& f) {
    const auto id = IntField(f, "id");
    if (!id) {
        return Refusal(ESimRet::BadRequest);
    }
    bool bWon = false;
    // A statement of its own, so that bWon and the arena count are read for the reply after the
    // challenge has run.
    const ESimRet ret = p.Challenge(*id, bWon);
    return Outcome(ret, {{"id", *id}, {"iswin", bWon ? 1 : 0}, {"arenacount", p.Arena().arenacount}});
}

json::object ArenaBox(TPlayer& p, const TFormFields& f) {
    const auto type = IntField(f, "type");
    if (!type) {
        return Refusal(ESimRet::BadRequest);
    }
    // Only the form of "type" is checked here; judging its value is left to ClaimArenaBox().
    return Outcome(p.ClaimArenaBox(*type), {{"type", *type}});
}

json::object MineBase(TPlayer& p, const TFormFields&) {
    // "time" drops the part second, while "time1" rounds up: 1 ms left gives (1 + 999) / 1000 = 1
    // and 1001 ms gives 2, so 0 appears only when nothing is left to wait. "monsterlv" rises by
    // one for every ten statues: 9 give level 1, 10 give 2 and 25 give 3.
    return Success({{"time", ClampToInt32(p.NowMs() / 1000)},
                    {"szg", p.Pickaxes()},
                    {"szglv", 1},
                    {"wjxl", 100},
                    {"monstercount", p.Statues()},
                    {"monsterlv", 1 + ClampToInt32(p.Counters().statuesAppeared / 10)},
                    {"yanmoLv", 1},
                    {"time1", ClampToInt32((p.MsToNextPickaxe() + 999) / 1000)},
                    {"szgmax", 30},
                    {"slszg", 0},
                    {"lg", 0},
                    {"isreset", false},
                    {"orebag1", 0},
                    {"orebag2", 0},
                    {"orebag3", 0}});
}

json::object NodeList(TPlayer& p, const TFormFields& f) {
    if (!HasMiningFields(f, "getNodeList")) {
        return Refusal(ESimRet::BadRequest);
    }
    json::array list;
    // KnownCells() leaves out cells not yet revealed, so the client is not told what lies hidden.
    for (const RMineCell& cell : p.Mine().KnownCells()) {
        list.push_back({{"x", cell.x}, {"y", cell.y}, {"type", cell.type}});
    }
    return Success({{"list", std::move(list)}});
}

json::object GatherList(TPlayer& p, const TFormFields& f) {
    if (!HasMiningFields(f, "resetGatherList")) {
        return Refusal(ESimRet::BadRequest);
    }
    json::array digs;
    // There is at most one dig, yet the data is an array: empty when nothing is being dug.
    if (const auto& dig = p.Dig()) {
        digs.push_back(
            {{"x", dig->x}, {"y", dig->y}, {"type", dig->type}, {"time", p.DigSeconds()}, {"needtime", dig->needtime}});
    }
    return Success(std::move(digs));
}

json::object Exploit(TPlayer& p, const TFormFields& f) {
    const auto x = IntField(f, "x");
    const auto y = IntField(f, "y");
    if (!HasMiningFields(f, "exploit") || !x || !y) {
        return Refusal(ESimRet::BadRequest);
    }
    std::vector<RMineCell> changed;
    const ESimRet ret = p.Exploit(*x, *y, changed);
    // Leaves before *p.Dig() is read, which relies on a successful Exploit() having left a dig in
    // place.
    if (ret != ESimRet::Ok) {
        return Refusal(ret);
    }
    const RDig& dig = *p.Dig();
    json::array nodes;
    for (const RMineCell& cell : changed) {
        nodes.push_back({{"x", cell.x}, {"y", cell.y}, {"type", cell.type}});
    }
    json::object reply = Success({{"x", dig.x},
                                  {"y", dig.y},
                                  {"type", dig.type},
                                  {"exploit",
                                   {{"x", dig.x},
                                    {"y", dig.y},
                                    {"type", dig.type},
                                    {"storage", dig.storage},
                                    {"time", 0},
                                    {"needtime", dig.needtime}}}});
    // "nodeList" sits beside "ret" and "data" at the top level, not inside "data", so it is added
    // after Success() has built the object.
    reply["nodeList"] = std::move(nodes);
    return reply;
}

json::object ChargeDig(TPlayer& p, const TFormFields& f) {
    const auto x = IntField(f, "x");
    const auto y = IntField(f, "y");
    if (!HasMiningFields(f, "charge") || !x || !y) {
        return Refusal(ESimRet::BadRequest);
    }
    return Outcome(p.Charge(*x, *y), {{"x", *x}, {"y", *y}});
}

json::object WorkshopList(TPlayer& p, const TFormFields&) {
    json::array slots;
    for (const RWorkshopSlot& slot : p.Workshop()) {
        // "sid" here is the slot's product, not the session field of the same name in a request.
        slots.push_back({{"id", slot.id}, {"sid", slot.product}, {"time", p.SecondsLeft(slot)}});
    }
    return Success(std::move(slots));
}

json::object StartWork(TPlayer& p, const TFormFields& f) {
    const auto id = IntField(f, "id");
    if (!id) {
        return Refusal(ESimRet::BadRequest);
    }
    // Stays null unless StartWork() sets it, so the refusal has to return before the slot is
    // dereferenced.
    const RWorkshopSlot* pSlot = nullptr;
    const ESimRet ret = p.StartWork(*id, pSlot);
    if (ret != ESimRet::Ok) {
        return Refusal(ret);
    }
    return Success({{"id", pSlot->id}, {"sid", pSlot->product}, {"time", p.SecondsLeft(*pSlot)}});
}

json::object CollectWork(TPlayer& p, const TFormFields& f) {
    const auto id = IntField(f, "id");
    if (!id) {
        return Refusal(ESimRet::BadRequest);
    }
    int nKuang = 0;
    std::int32_t nAmount = 0;
    return Outcome(p.CollectWork(*id, nKuang, nAmount), {{"id", *id}, {"kuang", nKuang}, {"count", nAmount}});
}

json::object FoodList(TPlayer& p, const TFormFields&) {
    json::array list;
    for (const RFoodStock& food : p.Food()) {
        list.push_back({{"id", food.id}, {"foodid", food.foodid}, {"count", food.count}});
    }
    return Success(std::move(list));
}

json::object Satiety(TPlayer& p, const TFormFields&) {
    return Success({{"bzd", p.Satiety()}, {"bzdmax", TPlayer::kSatietyMax}});
}

json::object Eat(TPlayer& p, const TFormFields& f) {
    const auto foodid = IntField(f, "foodid");
    if (!foodid) {
        return Refusal(ESimRet::BadRequest);
    }
    return Outcome(p.Eat(*foodid), {{"foodid", *foodid}, {"bzd", p.Satiety()}});
}

json::object GiftList(TPlayer& p, const TFormFields&) {
    json::array list;
    for (const RGift& g : p.Gifts()) {
        list.push_back({{"senderid", g.senderid},
                        {"sendername", g.sendername},
                        {"sendersex", g.sendersex},
                        {"senderfigure", g.senderfigure},
                        {"id", g.id},
                        {"gifttype", g.gifttype},
                        {"state", g.state},
                        {"type", g.type},
                        {"isnew", g.isnew}});
    }
    // As with the bag, marking comes after copying, or the reply could lose the isnew flags it is
    // meant to show.
    p.MarkGiftsSeen();
    return Success(std::move(list));
}

json::object TakeGift(TPlayer& p, const TFormFields& f) {
    const auto id = IntField(f, "id");
    if (!id) {
        return Refusal(ESimRet::BadRequest);
    }
    bool bLost = false;
    // Runs before the reply is put together, so that "lost" carries what this call reported.
    const ESimRet ret = p.TakeGift(*id, bLost);
    return Outcome(ret, {{"id", *id}, {"lost", bLost}});
}

using THandler = json::object (*)(TPlayer&, const TFormFields&);

// The one list of commands: IsKnownCommand() and RunPlayerCommand() both read it, so a new entry
// here is enough for the two to agree. The map is built on the first call and is constant
// afterwards.
const std::map<int, THandler>& Handlers() {
    static const std::map<int, THandler> handlers{
        {1001, UserInfo},  {1005, KuangWuList}, {1007, BagList},    {1009, UseBagEntry}, {2003, MineBase},
        {2004, Exploit},   {2005, NodeList},    {2006, GatherList}, {2007, ChargeDig},   {2016, WorkshopList},
        {2017, StartWork}, {2018, CollectWork}, {4005, GiftList},   {4006, TakeGift},    {5002, Satiety},
        {5007, OpenBoxes}, {6001, ArenaList},   {6006, ArenaBox},   {6007, Challenge},   {7001, FoodList},
        {7002, Eat},
    };
    return handlers;
}

}  // namespace

// Splits first and decodes each piece afterwards, so an encoded "&" or "=" inside a value does not
// split it. "a=1&&b&c=x=y" gives a with "1", b with an empty value and c with "x=y": empty pairs
// are skipped and only the first "=" divides. Duplicates are kept in order.
TFormFields ParseFormBody(std::string_view szBody) {
    TFormFields fields;
    while (!szBody.empty()) {
        const std::size_t nAmp = szBody.find('&');
        const std::string_view pair = szBody.substr(0, nAmp);
        // Without another "&" the rest is cleared, which ends the loop; npos + 1 would wrap to 0
        // and take the same pair again.
        szBody = nAmp == std::string_view::npos ? std::string_view() : szBody.substr(nAmp + 1);
        if (pair.empty()) {
            continue;
        }
        const std::size_t nEq = pair.find('=');
        fields.emplace_back(FormDecode(pair.substr(0, nEq)),
                            nEq == std::string_view::npos ? std::string() : FormDecode(pair.substr(nEq + 1)));
    }
    return fields;
}

// The view points into Fields, so it must not outlive that list or a change to it. With "a=1&a=2"
// the answer is "1". A field sent empty gives an empty view, which is not the same as an absent
// one.
std::optional<std::string_view> Field(const TFormFields& Fields, std::string_view szName) {
    // Binding by reference is essential: a copied pair would leave the returned view dangling.
    for (const auto& [name, value] : Fields) {
        if (name == szName) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> IntField(const TFormFields& Fields, std::string_view szName) {
    const auto text = Field(Fields, szName);
    if (!text) {
        return std::nullopt;
    }
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    // Accepts "-5" but not "+5", "5.0", "5x" or an empty text, and 2147483648 fails as out of
    // range. Since Field() gives the first match, "id=x&id=5" yields nothing; the second is not
    // tried.
    if (text->empty() || ec != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return n;
}

bool IsKnownCommand(int nCmd) {
    return Handlers().contains(nCmd);
}

// An unknown number gets a refusal and the player is left untouched.
json::object RunPlayerCommand(TPlayer& Player, int nCmd, const TFormFields& Fields) {
    const auto it = Handlers().find(nCmd);
    return it == Handlers().end() ? Refusal(ESimRet::UnknownCommand) : it->second(Player, Fields);
}

// Carries no "data", so a reader must look at "ret" before reaching for it.
json::object Refusal(ESimRet ret) {
    return {{"ret", static_cast<std::int32_t>(ret)}, {"msg", RetMessage(ret)}};
}

}  // namespace mossbell::sim
