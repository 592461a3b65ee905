/*
 * Runs one player's part of the simulated game: timed refills, bag, arena, workshop, food, gifts
 * and digging. AdvanceTo moves the stored time F_nNowMs forward and settles what fell due; the
 * commands act at that stored time, so the player must be advanced before a command is run.
 * Commands check their conditions and answer with an ESimRet. Boxes, gifts and arena boxes put
 * entries into the bag, and UseBagEntry turns an entry into pickaxes, food, gold or minerals.
 * Chance is drawn from F_rng, so adding, removing or reordering a draw changes what follows for
 * the same seed.
 */
#include "sim/Player.h"

#include <boost/json/array.hpp>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace mossbell::sim {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;

constexpr std::int64_t kBoxPeriodMs = 10 * kMinuteMs;
constexpr std::int32_t kMaxBoxes = 5;
constexpr std::int64_t kPickaxePeriodMs = 10 * kMinuteMs;
constexpr std::int32_t kFreePickaxes = 30;  // free pickaxes stop coming at this count
constexpr std::int64_t kGiftPeriodMs = 20 * kMinuteMs;
// Once this many gifts are due, ArriveGifts adds no more and only moves the next arrival time on.
constexpr std::size_t kMaxDueGifts = 40;
constexpr std::int64_t kGiftKeptMs = kDayMs;  // taken gifts and cards stay listed this long
constexpr std::int32_t kSatietyPerMinute = 100;
constexpr std::int64_t kStatueLifeMs = 6 * kHourMs;
constexpr double kStatueChance = 0.04;
// Upper limit that AddCapped puts on pickaxes, food, gold, minerals and battle value.
constexpr std::int32_t kMaxStock = 999'999'999;

// Item kinds that boxes, gifts and arena boxes bring.
constexpr std::int32_t kPickaxePack = 1000000;  // + 1..3
// The item id is this base plus the food id, so 2000003 is a parcel of food 3. UseBagEntry
// subtracts the base to find the stock.
constexpr std::int32_t kFoodParcel = 2000000;   // + food id 1..4
constexpr std::int32_t kSoulStone = 3000000;    // + 1..4: red, jade, light, shadow soul
constexpr std::int32_t kCoinPouch = 4000001;
constexpr std::int32_t kOrePack = 4000002;

// restore is in satiety points, which fall by kSatietyPerMinute: 6000 points last an hour.
struct RFoodKind {
    std::int32_t foodid;
    std::int32_t restore;
};
// Staple food first, as the game lists it.
constexpr std::array<RFoodKind, 4> kFoods{{{1, 6000}, {2, 8000}, {3, 4000}, {4, 2000}}};

constexpr std::array<std::string_view, 16> kNames{"青岚",   "石头人", "矿工老李", "小铲子", "夜行者", "风之子",
                                                  "铁匠铺", "金不换", "山海客",   "云中鹤", "老王头", "红袖",
                                                  "阿土",   "矿灯",   "深岩",     "白鹭"};

// The sum is made in 64 bits so that it cannot overflow before the clamp: 999,999,990 plus 50 ends
// at 999,999,999, and a negative result ends at 0.
void AddCapped(std::int32_t& nStock, std::int64_t nMore) {
    nStock = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{nStock} + nMore, 0, kMaxStock));
}

// The inventory position of an ore kind and how many pieces one unit of it counts for.
std::pair<int, std::int32_t> KuangOfOre(std::uint8_t nType) {
    // Indexed by ore kind minus kFirstOre, so the rows must stay in the order of the cell numbers.
    // Kind 12 reads row 6, {2, 3}: inventory position 2, three pieces per unit.
    static constexpr std::array<std::pair<int, std::int32_t>, kLastOre - kFirstOre + 1> kTable{{
        {0, 1},                    // 6 copper
        {1, 1},  {1, 2}, {1, 3},   // 7..9 tin
        {2, 1},  {2, 2}, {2, 3},   // 10..12 iron
        {3, 1},  {3, 2}, {3, 3},   // 13..15 silver
        {4, 1},  {4, 2}, {4, 3},   // 16..18 gold
        {5, 1},  {5, 2},           // 19, 20 diamond
        {6, 3},                    // 21 titan x3
        {16, 1},                   // 22 unidentified
        {7, 1},  {7, 2},           // 23, 24 ruby
        {8, 2},  {9, 2}, {10, 2},  // 25..27 purple, green, yellow gem x2
    }};
    // No range check here: nType must have passed IsOre, as it has in Exploit and SettleDig.
    return kTable[nType - kFirstOre];
}

// Seconds a dig takes before statues make it slower.
std::int32_t BaseDigSeconds(std::uint8_t nType) {
    // Kind 6 takes 30 seconds and each later kind 4 more, up to 114 for kind 27; plain rock takes
    // 20.
    return IsOre(nType) ? 30 + 4 * (nType - kFirstOre) : 20;
}

// 15 minutes for the first product and 15 more for each one after it, so kFirstProduct + 3 takes
// an hour. StartWork checks the range before calling this.
std::int64_t WorkDurationMs(std::int32_t nProduct) {
    return (15 + 15 * (nProduct - kFirstProduct)) * kMinuteMs;
}

// Gives end() when no element has the id, so callers compare before they use the result. The
// iterator lasts only until the vector is changed.
template <class T>
auto FindById(std::vector<T>& list, std::int32_t nId) {
    return std::find_if(list.begin(), list.end(), [nId](const T& e) { return e.id == nId; });
}

}  // namespace

// The switch has no default, so a compiler can warn when a new result is not handled; a value
// outside the enum falls through to the last return.
std::string_view RetMessage(ESimRet ret) {
    switch (ret) {
        case ESimRet::Ok:
            return "";
        case ESimRet::BadRequest:
            return "请求格式错误";
        case ESimRet::UnknownCommand:
            return "未知的命令";
        case ESimRet::BadSession:
            return "登录已失效，请重新登录";
        case ESimRet::NotFound:
            return "找不到目标";
        case ESimRet::NotReady:
            return "时间未到";
        case ESimRet::NotEnough:
            return "次数或数量不足";
        case ESimRet::NoRoom:
            return "没有空闲的位置";
        case ESimRet::Busy:
            return "正在挖掘中";
        case ESimRet::CannotDig:
            return "这里不能挖掘";
        case ESimRet::AlreadyDone:
            return "已经完成了";
    }
    return "未知错误";
}

// ---------------------------------------------------------------------------------------------------------
// TRefill

void TRefill::Advance(std::int32_t& nStock, std::int64_t nNowMs) {
    // At or above the cap the countdown is off, so time spent with a full stock earns nothing
    // later. Items can lift the stock above the cap, and it is left there.
    if (nStock >= F_nCap) {
        F_nNextMs = kStopped;
        return;
    }
    if (F_nNextMs == kStopped) {  // the stock has just fallen below the cap
        F_nNextMs = nNowMs + F_nPeriodMs;
        return;
    }
    // Calling again before the due time changes nothing, so callers may run this after any change
    // of stock.
    if (nNowMs < F_nNextMs) {
        return;
    }
    // Whole periods since the due time, plus the one that fell due then. With a period of 10
    // minutes and 25 minutes past due, that is 25 / 10 + 1 = 3 units.
    const std::int64_t nDue = (nNowMs - F_nNextMs) / F_nPeriodMs + 1;
    const std::int64_t nAdded = std::min<std::int64_t>(nDue, F_nCap - nStock);
    nStock += static_cast<std::int32_t>(nAdded);
    // The next time moves by whole periods from the old due time, not from now, so part of a
    // period is not lost. In the example of 3 units added and the cap not reached, 5 minutes
    // remain.
    F_nNextMs = nStock >= F_nCap ? kStopped : F_nNextMs + nAdded * F_nPeriodMs;
}

// Gives 0 both for a stopped countdown and for one already due; the stock tells the two apart.
std::int64_t TRefill::MsToNext(std::int64_t nNowMs) const {
    return F_nNextMs == kStopped ? 0 : std::max<std::int64_t>(0, F_nNextMs - nNowMs);
}

// ---------------------------------------------------------------------------------------------------------
// TPlayer

TPlayer::TPlayer(std::int32_t nUid, std::string szName, std::uint64_t nWorldSeed, std::int64_t nNowMs)
    : F_nUid(nUid),
      F_szName(std::move(szName)),
      F_rng([&] {
          // Each player's world follows from the world's seed and the user id alone, whatever other players
          // do.
          std::seed_seq seq{static_cast<std::uint32_t>(nWorldSeed), static_cast<std::uint32_t>(nWorldSeed >> 32),
                            static_cast<std::uint32_t>(nUid)};
          // F_mine is generated from F_rng in this same initialiser list, and members are built in
          // the order the class declares them, so F_rng must stay declared before F_mine.
          return std::mt19937_64(seq);
      }()),
      F_nNowMs(nNowMs),
      F_boxRefill(kBoxPeriodMs, kMaxBoxes, nNowMs),
      F_nSatietyBaseMs(nNowMs),
      F_nNextGiftMs(nNowMs + kGiftPeriodMs),
      F_mine(TMineField::Generate(F_rng)),
      F_pickaxeRefill(kPickaxePeriodMs, kFreePickaxes, nNowMs) {
    // Must come before NewArenaDay, which scales the opponents from this value.
    F_nBattleValue = Between(900, 1100);

    // Pushed straight into the bag, not through AddToBag, so the starting items are not marked new
    // and do not count as found.
    for (const RItem item : {RItem{kPickaxePack + 1, 3}, RItem{kFoodParcel + 1, 2}, RItem{kSoulStone + 2, 1},
                             RItem{kCoinPouch, 50}, RItem{kPickaxePack + 3, 10}, RItem{kFoodParcel + 3, 1}}) {
        F_bag.push_back({F_nNextEntryId++, item.itemid, 0, item.value});
    }

    NewArenaDay(nNowMs / kDayMs);

    // One slot's work is ready, one is under way, one slot is free.
    F_workshop = {{1, kFirstProduct + 1, nNowMs}, {2, kFirstProduct + 3, nNowMs + 40 * kMinuteMs}, {3, 0, 0}};

    // Matched to kFoods by position. Each kind gets a row even at a count of 0, because
    // UseBagEntry and Eat look for a row and do not create one.
    const std::array<std::int32_t, kFoods.size()> counts{2, 0, 3, 1};
    for (std::size_t i = 0; i < kFoods.size(); ++i) {
        F_food.push_back({static_cast<std::int32_t>(i + 1), kFoods[i].foodid, counts[i]});
    }

    // Presents waiting from before, two greeting cards and one present taken already.
    for (int i = 0; i < 12; ++i) {
        // Arrival times run from 240 minutes ago for the first gift to 20 minutes ago for the
        // last, one gift period apart, so the next one falls due a period from now.
        RGift gift = NewGift(nNowMs - (12 - i) * kGiftPeriodMs);
        // A gifttype of 0 makes it a card, which TakeGift refuses; its item is cleared too, since
        // NewGift may have rolled one.
        if (i == 3 || i == 8) {
            gift.gifttype = gift.type = 0;
            gift.itemid = gift.value = 0;
        } else if (i == 5) {
            gift.state = 1;
            gift.nTakenMs = nNowMs;
        }
        F_gifts.push_back(std::move(gift));
    }

    F_kuang[0] = 12;
    F_kuang[1] = 5;
}

// The time never goes back: an earlier or equal time is ignored, so nothing is settled twice.
void TPlayer::AdvanceTo(std::int64_t nNowMs) {
    if (nNowMs <= F_nNowMs) {
        return;
    }
    F_nNowMs = nNowMs;
    F_boxRefill.Advance(F_nBoxes, nNowMs);
    F_pickaxeRefill.Advance(F_nPickaxes, nNowMs);
    // After a gap of several days only the current day's list is made. This and ArriveGifts both
    // draw from F_rng, so swapping them changes the results when both have work to do.
    if (const std::int64_t nDay = nNowMs / kDayMs; nDay != F_arena.nDay) {
        NewArenaDay(nDay);
    }
    ArriveGifts();
    for (auto it = F_statues.begin(); it != F_statues.end();) {
        if (it->nCrumbleMs <= nNowMs) {
            // The cell must become rock again in the same step that drops the statue's record, or
            // it would stay undiggable with nothing left to crumble it.
            F_mine.Set(it->x, it->y, kCellRock);
            ++F_counters.statuesCrumbled;
            it = F_statues.erase(it);
        } else {
            ++it;
        }
    }
}

// Both ends are included, and nLow must not exceed nHigh. The standard leaves the distribution's
// algorithm to the library, so the same seed can give other numbers with another standard library.
std::int32_t TPlayer::Between(std::int32_t nLow, std::int32_t nHigh) {
    return std::uniform_int_distribution<std::int32_t>(nLow, nHigh)(F_rng);
}

std::string TPlayer::PickName() {
    return std::string(kNames[static_cast<std::size_t>(Between(0, static_cast<std::int32_t>(kNames.size()) - 1))]);
}

// Of 100 rolls, 0..14 give a pickaxe pack, 15..54 food, 55..69 a soul stone, 70..89 coins and
// 90..99 ore.
TPlayer::RItem TPlayer::RollItem() {
    const std::int32_t nRoll = Between(0, 99);
    if (nRoll < 15) {
        const std::int32_t nPackRoll = Between(0, 9);
        // Rolls 0..5 give pack 1 with 3 pickaxes, 6..8 pack 2 with 6, and 9 pack 3 with 10.
        const std::int32_t nPack = nPackRoll < 6 ? 1 : nPackRoll < 9 ? 2 : 3;
        return {kPickaxePack + nPack, nPack == 1 ? 3 : nPack == 2 ? 6 : 10};
    }
    if (nRoll < 55) {
        // A braced list is evaluated from left to right, so the kind is drawn before the amount;
        // an ordinary function call would not fix that order.
        return {kFoodParcel + Between(1, 4), Between(1, 3)};
    }
    if (nRoll < 70) {
        return {kSoulStone + Between(1, 4), Between(1, 2)};
    }
    if (nRoll < 90) {
        return {kCoinPouch, 10 * Between(2, 10)};
    }
    return {kOrePack, Between(3, 8)};
}

// Room is counted in entries, whatever their value. An item that finds no room still counts as
// found and also as lost, and false tells the caller so.
bool TPlayer::AddToBag(RItem Item) {
    ++F_counters.itemsFound;
    if (static_cast<int>(F_bag.size()) >= BagCapacity()) {
        ++F_counters.itemsLost;
        return false;
    }
    F_bag.push_back({F_nNextEntryId++, Item.itemid, 1, Item.value});
    return true;
}

void TPlayer::MarkBagSeen() {
    for (RBagEntry& entry : F_bag) {
        entry.isnew = 0;
    }
}

ESimRet TPlayer::UseBagEntry(std::int32_t nId) {
    const auto it = FindById(F_bag, nId);
    if (it == F_bag.end()) {
        return ESimRet::NotFound;
    }
    // Copied because the erase below invalidates the iterator, while the rest of the method still
    // needs the entry.
    const RBagEntry entry = *it;
    F_bag.erase(it);
    ++F_counters.itemsUsed;
    // The id only picks the kind; the number of pickaxes is in value. The base itself is not an
    // item, hence the strict lower bound.
    if (entry.itemid > kPickaxePack && entry.itemid <= kPickaxePack + 3) {
        AddCapped(F_nPickaxes, entry.value);
        // Lets the refill notice the new count: 28 pickaxes plus 10 make 38, which stops the
        // countdown until digging brings the count below 30.
        F_pickaxeRefill.Advance(F_nPickaxes, F_nNowMs);
    } else if (entry.itemid > kFoodParcel && entry.itemid <= kFoodParcel + 4) {
        const auto food = std::find_if(F_food.begin(), F_food.end(),
                                       [&](const RFoodStock& f) { return f.foodid == entry.itemid - kFoodParcel; });
        if (food != F_food.end()) {
            AddCapped(food->count, entry.value);
        }
    } else if (entry.itemid > kSoulStone && entry.itemid <= kSoulStone + 4) {
        // Soul stones fill positions 12..15: 3000002 gives 12 + 2 - 1 = 13.
        AddCapped(F_kuang[static_cast<std::size_t>(12 + entry.itemid - kSoulStone - 1)], entry.value);
    } else if (entry.itemid == kCoinPouch) {
        AddCapped(F_nGold, entry.value);
    } else if (entry.itemid == kOrePack) {
        // The whole pack goes to a single mineral, picked from copper, tin and iron.
        AddCapped(F_kuang[std::uniform_int_distribution<std::size_t>(0, 2)(F_rng)], entry.value);
    }
    return ESimRet::Ok;
}

// The returned ids include items that found no room in the bag.
std::vector<std::int32_t> TPlayer::OpenBoxes() {
    std::vector<std::int32_t> found;
    for (; F_nBoxes > 0; --F_nBoxes) {
        ++F_counters.boxesOpened;
        const std::int32_t nItems = Between(1, 2);
        for (int i = 0; i < nItems; ++i) {
            const RItem item = RollItem();
            found.push_back(item.itemid);
            AddToBag(item);
        }
    }
    // Starts the countdown at the moment a full stock was emptied; one already running keeps its
    // due time.
    F_boxRefill.Advance(F_nBoxes, F_nNowMs);
    return found;
}

// Clears the tries, wins and claimed boxes along with the list. Opponent ids go on counting across
// days, so an id from an earlier day is no longer found.
void TPlayer::NewArenaDay(std::int64_t nDay) {
    F_arena = RArena{};
    F_arena.nDay = nDay;
    for (int i = 0; i < kArenaTries; ++i) {
        ROpponent opponent;
        opponent.id = F_nNextOpponentId++;
        opponent.sex = Between(0, 1);
        opponent.figure = Between(1, 8);
        opponent.username = PickName();
        // Multiplied before dividing, to keep the percentage in whole numbers: 1000 at 85 gives
        // 850.
        opponent.battlevalue = F_nBattleValue * Between(70, 130) / 100;
        opponent.lv = std::max(1, F_nLevel + Between(-3, 3));
        opponent.userid = Between(200000, 299999);
        F_arena.list.push_back(std::move(opponent));
    }
}

std::int32_t TPlayer::ArenaWins() const {
    return static_cast<std::int32_t>(
        std::count_if(F_arena.list.begin(), F_arena.list.end(), [](const ROpponent& o) { return o.iswin != 0; }));
}

// Rounded up, so a last part of a second still shows as 1: 1500 ms left gives 2.
std::int64_t TPlayer::SecondsToNextDay() const {
    return ((F_arena.nDay + 1) * kDayMs - F_nNowMs + 999) / 1000;
}

// bWon is written only when the result is Ok. A lost fight uses up a try but leaves the opponent
// open to another challenge.
ESimRet TPlayer::Challenge(std::int32_t nOpponentId, bool& bWon) {
    const auto it = FindById(F_arena.list, nOpponentId);
    if (it == F_arena.list.end()) {
        return ESimRet::NotFound;
    }
    if (it->iswin != 0) {
        return ESimRet::AlreadyDone;
    }
    if (F_arena.arenacount >= kArenaTries) {
        return ESimRet::NotEnough;
    }
    ++F_arena.arenacount;
    ++F_counters.arenaChallenges;
    // Own share of both values plus 0.15, kept within 0.1..0.95. Equal values give 0.65; 1000
    // against 1300 gives about 0.58.
    const double fChance = std::clamp(
        static_cast<double>(F_nBattleValue) / (F_nBattleValue + std::max(1, it->battlevalue)) + 0.15, 0.1, 0.95);
    bWon = std::bernoulli_distribution(fChance)(F_rng);
    if (bWon) {
        it->iswin = 1;
        ++F_counters.arenaWins;
        AddCapped(F_nGold, 20);
        // Today's opponents keep the values they were rolled with; the gain shows in the next
        // day's list.
        AddCapped(F_nBattleValue, 3);
    }
    return ESimRet::Ok;
}

ESimRet TPlayer::ClaimArenaBox(std::int32_t nWins) {
    // The boxes are asked for by the wins they need: 1, 4 or 9 map to box 0, 1 or 2, and any other
    // number is not found.
    const int nBox = nWins == 1 ? 0 : nWins == 4 ? 1 : nWins == 9 ? 2 : -1;
    if (nBox < 0) {
        return ESimRet::NotFound;
    }
    std::int32_t& isGet = F_arena.boxIsGet[static_cast<std::size_t>(nBox)];
    if (isGet != 0) {
        return ESimRet::AlreadyDone;
    }
    if (ArenaWins() < nWins) {
        return ESimRet::NotEnough;
    }
    isGet = 1;
    ++F_counters.arenaBoxes;
    // Only the chosen branch is evaluated, so just the third box draws from F_rng.
    const RItem prize = nBox == 0   ? RItem{kPickaxePack + 1, 3}
                        : nBox == 1 ? RItem{kFoodParcel + 2, 3}
                                    : RItem{kSoulStone + Between(1, 4), 2};
    AddToBag(prize);
    return ESimRet::Ok;
}

// A free slot and a finished one both give 0; product tells them apart. Rounding up keeps the
// result above 0 until CollectWork would accept the slot.
std::int32_t TPlayer::SecondsLeft(const RWorkshopSlot& Slot) const {
    if (Slot.product == 0 || Slot.nReadyMs <= F_nNowMs) {
        return 0;
    }
    return static_cast<std::int32_t>((Slot.nReadyMs - F_nNowMs + 999) / 1000);
}

ESimRet TPlayer::StartWork(std::int32_t nProduct, const RWorkshopSlot*& pSlot) {
    if (nProduct < kFirstProduct || nProduct > kLastProduct) {
        return ESimRet::NotFound;
    }
    const auto slot =
        std::find_if(F_workshop.begin(), F_workshop.end(), [](const RWorkshopSlot& s) { return s.product == 0; });
    if (slot == F_workshop.end()) {
        return ESimRet::NoRoom;
    }
    slot->product = nProduct;
    slot->nReadyMs = F_nNowMs + WorkDurationMs(nProduct);
    ++F_counters.workStarted;
    // Points into F_workshop and is set only on success, so it must not be kept beyond a change to
    // that list.
    pSlot = &*slot;
    return ESimRet::Ok;
}

ESimRet TPlayer::CollectWork(std::int32_t nSlotId, int& nKuangPos, std::int32_t& nAmount) {
    const auto slot = FindById(F_workshop, nSlotId);
    if (slot == F_workshop.end() || slot->product == 0) {
        return ESimRet::NotFound;
    }
    // Work can be collected from the exact millisecond it is ready.
    if (slot->nReadyMs > F_nNowMs) {
        return ESimRet::NotReady;
    }
    // Deeper levels bring rarer minerals, higher sub-levels more of them.
    static constexpr std::array<std::array<int, 3>, 4> kByDepth{{{0, 1, 1}, {2, 3, 2}, {4, 5, 4}, {6, 7, 8}}};
    // Three products share a row of kByDepth, and a position listed twice in a row is twice as
    // likely. Index 7 reads row 2, so gold comes two times in three and diamond once, and the
    // amount is (7 % 3 + 1) * 2..4, that is 4 to 8.
    const int nIndex = slot->product - kFirstProduct;
    const auto& kinds = kByDepth[static_cast<std::size_t>(nIndex / 3)];
    nKuangPos = kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(F_rng)];
    nAmount = (nIndex % 3 + 1) * Between(2, 4);
    AddCapped(F_kuang[static_cast<std::size_t>(nKuangPos)], nAmount);
    // Product 0 marks the slot as free for StartWork.
    slot->product = 0;
    slot->nReadyMs = 0;
    ++F_counters.workCollected;
    return ESimRet::Ok;
}

// Nothing is lowered as time passes; the value is worked out from the level at the last meal. With
// a base of 5000, 90 seconds later 150 points are gone and 4850 remain. It stops at 0.
std::int32_t TPlayer::Satiety() const {
    const std::int64_t nFallen = (F_nNowMs - F_nSatietyBaseMs) * kSatietyPerMinute / kMinuteMs;
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, F_nSatietyBase - nFallen));
}

ESimRet TPlayer::Eat(std::int32_t nFoodId) {
    const auto food =
        std::find_if(F_food.begin(), F_food.end(), [&](const RFoodStock& f) { return f.foodid == nFoodId; });
    if (food == F_food.end()) {
        return ESimRet::NotFound;
    }
    if (food->count <= 0) {
        return ESimRet::NotEnough;
    }
    --food->count;
    // The stock rows were built from kFoods, so a food found in F_food is found here as well.
    const auto kind =
        std::find_if(kFoods.begin(), kFoods.end(), [&](const RFoodKind& k) { return k.foodid == nFoodId; });
    // Satiety() reads the old base and its time, so the new base must be computed before
    // F_nSatietyBaseMs is moved.
    F_nSatietyBase = std::min(kSatietyMax, Satiety() + kind->restore);
    F_nSatietyBaseMs = F_nNowMs;
    ++F_counters.foodsEaten;
    return ESimRet::Ok;
}

// Takes the arrival time as an argument because gifts are also made for moments already past.
// Storing the gift is left to the caller.
RGift TPlayer::NewGift(std::int64_t nArrivedMs) {
    RGift gift;
    gift.senderid = Between(200000, 299999);
    gift.sendername = PickName();
    gift.sendersex = Between(0, 1);
    gift.senderfigure = Between(1, 8);
    gift.id = F_nNextGiftId++;
    gift.isnew = 1;
    gift.nArrivedMs = nArrivedMs;
    // Most are presents; now and then a friend sends only a greeting card.
    if (Between(0, 99) < 85) {
        const RItem item = RollItem();
        gift.gifttype = Between(1, 3);
        gift.type = gift.gifttype;
        gift.itemid = item.itemid;
        gift.value = item.value;
    }
    return gift;
}

// Goes through the missed periods one by one, so after a long gap each gift carries its own
// arrival time instead of the present one.
void TPlayer::ArriveGifts() {
    while (F_nNextGiftMs <= F_nNowMs) {
        const auto nDue = static_cast<std::size_t>(std::count_if(F_gifts.begin(), F_gifts.end(), IsDue));
        if (nDue >= kMaxDueGifts) {
            // A full list takes no more; the senders try again later.
            F_nNextGiftMs += ((F_nNowMs - F_nNextGiftMs) / kGiftPeriodMs + 1) * kGiftPeriodMs;
            break;
        }
        F_gifts.push_back(NewGift(F_nNextGiftMs));
        ++F_counters.giftsReceived;
        F_nNextGiftMs += kGiftPeriodMs;
    }
    // Taken gifts age from the time they were taken, cards from their arrival; a present not yet
    // taken is not dropped here. Running after the loop also clears cards that a long gap
    // delivered already out of date.
    std::erase_if(F_gifts, [this](const RGift& g) {
        return (g.state != 0 && g.nTakenMs + kGiftKeptMs <= F_nNowMs) ||
               (g.gifttype <= 0 && g.nArrivedMs + kGiftKeptMs <= F_nNowMs);
    });
}

void TPlayer::MarkGiftsSeen() {
    for (RGift& gift : F_gifts) {
        gift.isnew = 0;
    }
}

// The taken gift stays in the list, so a second attempt gives AlreadyDone until ArriveGifts drops
// it and NotFound afterwards. bLost is written only on success.
ESimRet TPlayer::TakeGift(std::int32_t nGiftId, bool& bLost) {
    const auto gift = FindById(F_gifts, nGiftId);
    if (gift == F_gifts.end() || gift->gifttype <= 0) {
        return ESimRet::NotFound;
    }
    if (gift->state != 0) {
        return ESimRet::AlreadyDone;
    }
    gift->state = 1;
    gift->isnew = 0;
    gift->nTakenMs = F_nNowMs;
    ++F_counters.giftsTaken;
    // The game hands the present over whether or not the bag has room for it.
    bLost = !AddToBag({gift->itemid, gift->value});
    return ESimRet::Ok;
}

// Seconds since the dig began, not seconds left. They go on growing after the dig is finished,
// hence the limit before the cast.
std::int32_t TPlayer::DigSeconds() const {
    if (!F_dig) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((F_nNowMs - F_dig->nStartMs) / 1000, std::numeric_limits<std::int32_t>::max()));
}

bool TPlayer::DigFinished() const {
    // needtime is widened to 64 bits before it is turned into milliseconds. A finished dig stays
    // in F_dig until Charge or the next Exploit settles it.
    return F_dig && F_nNowMs - F_dig->nStartMs >= std::int64_t{F_dig->needtime} * 1000;
}

// A dig must be present. storage already includes the pieces per unit from KuangOfOre, so only the
// position is looked up here; plain rock brings nothing but still counts as charged.
void TPlayer::SettleDig() {
    if (IsOre(F_dig->type)) {
        AddCapped(F_kuang[static_cast<std::size_t>(KuangOfOre(F_dig->type).first)], F_dig->storage);
    }
    ++F_counters.digsCharged;
    F_dig.reset();
}

ESimRet TPlayer::Exploit(int x, int y, std::vector<RMineCell>& Changed) {
    // Must come first, because the mine's cell lookups below do not check their range.
    if (!TMineField::Contains(x, y)) {
        return ESimRet::NotFound;
    }
    if (F_dig) {
        if (!DigFinished()) {
            return ESimRet::Busy;
        }
        SettleDig();  // a finished dig that was not charged is charged on the spot
    }
    // Comes after settling, so a refused new dig still leaves the finished one paid out.
    if (!F_mine.Known(x, y) || !TMineField::IsDiggable(F_mine.At(x, y)) || !F_mine.TouchesOpen(x, y)) {
        return ESimRet::CannotDig;
    }
    if (F_nPickaxes < 1) {
        return ESimRet::NotEnough;
    }
    // The pickaxe is spent only once every check has passed, and the refill is told at once so
    // that its countdown starts from this moment.
    --F_nPickaxes;
    F_pickaxeRefill.Advance(F_nPickaxes, F_nNowMs);

    RDig dig;
    dig.x = x;
    dig.y = y;
    // Read before F_mine.Open, which turns the cell into open path.
    dig.type = F_mine.At(x, y);
    dig.nStartMs = F_nNowMs;
    if (IsOre(dig.type)) {
        // Pieces per unit times 1 to 3 units: kind 12 gives 3, 6 or 9.
        dig.storage = KuangOfOre(dig.type).second * Between(1, 3);
    }
    // The cell opens when the dig starts, while its ore is booked only when the dig is settled.
    Changed = F_mine.Open(x, y, kStatueChance, F_rng);
    for (const RMineCell& cell : Changed) {
        if (cell.type == kCellStatue) {
            // Recorded before needtime is worked out, so a statue uncovered by this dig slows this
            // dig too. With two statues, kind 12 takes 54 * 140 / 100 = 75 seconds.
            F_statues.push_back({cell.x, cell.y, F_nNowMs + kStatueLifeMs});
            ++F_counters.statuesAppeared;
        }
    }
    // Every statue in the mine makes digging a fifth slower.
    dig.needtime = BaseDigSeconds(dig.type) * (100 + 20 * Statues()) / 100;
    F_dig = dig;
    ++F_counters.digsStarted;
    return ESimRet::Ok;
}

// The coordinates must be those of the current dig. One that Exploit has already settled is gone
// and gives NotFound.
ESimRet TPlayer::Charge(int x, int y) {
    if (!F_dig || F_dig->x != x || F_dig->y != y) {
        return ESimRet::NotFound;
    }
    if (!DigFinished()) {
        return ESimRet::NotReady;
    }
    SettleDig();
    return ESimRet::Ok;
}

// Shows the player as of the last AdvanceTo; the seconds left, satiety and dig time are computed
// from that moment, not read from a clock.
boost::json::object TPlayer::StateJson() const {
    namespace json = boost::json;
    json::array bag;
    for (const RBagEntry& e : F_bag) {
        // Boost.JSON makes an object from a braced list whose elements are all pairs starting with
        // a string, so each entry becomes an object, not an array.
        bag.push_back({{"id", e.id}, {"itemid", e.itemid}, {"isnew", e.isnew}, {"value", e.value}});
    }
    json::array opponents;
    for (const ROpponent& o : F_arena.list) {
        opponents.push_back(
            {{"id", o.id}, {"username", o.username}, {"battlevalue", o.battlevalue}, {"iswin", o.iswin}});
    }
    json::array workshop;
    for (const RWorkshopSlot& s : F_workshop) {
        workshop.push_back({{"id", s.id}, {"sid", s.product}, {"time", SecondsLeft(s)}});
    }
    json::array food;
    for (const RFoodStock& f : F_food) {
        food.push_back({{"id", f.id}, {"foodid", f.foodid}, {"count", f.count}});
    }
    json::array gifts;
    for (const RGift& g : F_gifts) {
        gifts.push_back({{"id", g.id},
                         {"sendername", g.sendername},
                         {"gifttype", g.gifttype},
                         {"state", g.state},
                         {"itemid", g.itemid},
                         {"due", IsDue(g)}});
    }
    json::object mine{{"pickaxes", F_nPickaxes},
                      {"statues", Statues()},
                      {"knownCells", F_mine.CountKnown()},
                      {"openCells", F_mine.CountOf(kCellOpen)},
                      {"statueCells", F_mine.CountOf(kCellStatue)}};
    if (F_dig) {
        mine["dig"] = {{"x", F_dig->x},
                       {"y", F_dig->y},
                       {"type", F_dig->type},
                       {"time", DigSeconds()},
                       {"needtime", F_dig->needtime},
                       {"storage", F_dig->storage}};
    } else {
        // The key is present with null when nothing is being dug, so readers need not test whether
        // it exists.
        mine["dig"] = nullptr;
    }
    const RPlayerCounters& c = F_counters;
    return {
        {"userid", F_nUid},
        {"username", F_szName},
        {"level", F_nLevel},
        {"gold", F_nGold},
        {"battlevalue", F_nBattleValue},
        {"bag", {{"packagelv", F_nPackageLv}, {"capacity", BagCapacity()}, {"list", std::move(bag)}}},
        {"boxes", F_nBoxes},
        {"arena",
         {{"day", F_arena.nDay},
          {"arenacount", F_arena.arenacount},
          {"wins", ArenaWins()},
          {"arenabox1isget", F_arena.boxIsGet[0]},
          {"arenabox2isget", F_arena.boxIsGet[1]},
          {"arenabox3isget", F_arena.boxIsGet[2]},
          {"list", std::move(opponents)}}},
        {"workshop", std::move(workshop)},
        {"food", {{"satiety", Satiety()}, {"satietymax", kSatietyMax}, {"list", std::move(food)}}},
        {"gifts", std::move(gifts)},
        {"mine", std::move(mine)},
        {"kuang", json::array(F_kuang.begin(), F_kuang.end())},
        {"counters",
         {{"boxesOpened", c.boxesOpened},
          {"itemsFound", c.itemsFound},
          {"itemsUsed", c.itemsUsed},
          {"itemsLost", c.itemsLost},
          {"arenaChallenges", c.arenaChallenges},
          {"arenaWins", c.arenaWins},
          {"arenaBoxes", c.arenaBoxes},
          {"workStarted", c.workStarted},
          {"workCollected", c.workCollected},
          {"foodsEaten", c.foodsEaten},
          {"giftsReceived", c.giftsReceived},
          {"giftsTaken", c.giftsTaken},
          {"digsStarted", c.digsStarted},
          {"digsCharged", c.digsCharged},
          {"statuesAppeared", c.statuesAppeared},
          {"statuesCrumbled", c.statuesCrumbled}}},
    };
}

}  // namespace mossbell::sim
