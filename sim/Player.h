#pragma once

// One player of the game world and the game's rules for it. Time-driven parts (adventure boxes, free
// pickaxes, falling satiety, arriving gifts, the arena day, crumbling statues) are brought up to date by
// AdvanceTo; workshop work and digs are judged against the time they were started.

#include "sim/MineField.h"

#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell::sim {

// Result codes of the command service. 0 is success; the client tells no other value apart, tests do.
enum class ESimRet : std::int32_t {
    Ok = 0,
    BadRequest = 1,  // a field is missing or not a number, or the body is no form
    UnknownCommand = 2,
    BadSession = 3,    // user id and session id are not a current login
    NotFound = 4,      // no such entry, opponent, slot, food, gift or dig
    NotReady = 5,      // work or a dig still running
    NotEnough = 6,     // no attempts, food, pickaxes or wins left
    NoRoom = 7,        // no empty workshop slot
    Busy = 8,          // a dig is still running
    CannotDig = 9,     // the cell is unknown, no ore or rock, or off the paths
    AlreadyDone = 10,  // opponent beaten, box claimed or gift taken already
};

// The message the service sends with a refusal.
std::string_view RetMessage(ESimRet ret);

inline constexpr int kKuangKinds = 18;                                      // positions of the mineral inventory
inline constexpr int kArenaTries = 10;                                      // challenges a day
inline constexpr std::int32_t kFirstProduct = 10001, kLastProduct = 10012;  // workshop orders by level

struct RBagEntry {
    std::int32_t id = 0, itemid = 0, isnew = 0, value = 0;
};

struct ROpponent {
    std::int32_t id = 0, sex = 0, figure = 0;
    std::string username;
    std::int32_t battlevalue = 0, lv = 0, iswin = 0, userid = 0;
};

struct RArena {
    std::int64_t nDay = 0;  // game days since the world began
    std::vector<ROpponent> list;
    std::int32_t arenacount = 0;
    std::array<std::int32_t, 3> boxIsGet{};  // the boxes of 1, 4 and 9 wins
};

struct RWorkshopSlot {
    std::int32_t id = 0;
    std::int32_t product = 0;  // 0: empty
    std::int64_t nReadyMs = 0;
};

struct RFoodStock {
    std::int32_t id = 0, foodid = 0, count = 0;
};

struct RGift {
    std::int32_t senderid = 0;
    std::string sendername;
    std::int32_t sendersex = 0, senderfigure = 0, id = 0, gifttype = 0, state = 0, type = 0, isnew = 0;
    std::int32_t itemid = 0, value = 0;  // what it holds; a card (gifttype 0) holds nothing
    std::int64_t nArrivedMs = 0;
    std::int64_t nTakenMs = 0;
};

struct RDig {
    int x = 0, y = 0;
    std::uint8_t type = 0;
    std::int32_t storage = 0;   // ore the dig yields
    std::int32_t needtime = 0;  // seconds
    std::int64_t nStartMs = 0;
};

struct RStatue {
    int x = 0, y = 0;
    std::int64_t nCrumbleMs = 0;
};

struct RPlayerCounters {
    std::int64_t boxesOpened = 0, itemsFound = 0, itemsUsed = 0, itemsLost = 0;
    std::int64_t arenaChallenges = 0, arenaWins = 0, arenaBoxes = 0;
    std::int64_t workStarted = 0, workCollected = 0, foodsEaten = 0;
    std::int64_t giftsReceived = 0, giftsTaken = 0;
    std::int64_t digsStarted = 0, digsCharged = 0, statuesAppeared = 0, statuesCrumbled = 0;
};

// A stock that grows by one every period while it is below its cap (adventure boxes, free pickaxes). At the
// cap the clock stands still; it starts again when the stock falls below the cap.
class TRefill {
  public:
    TRefill(std::int64_t nPeriodMs, std::int32_t nCap, std::int64_t nNowMs)
        : F_nPeriodMs(nPeriodMs), F_nCap(nCap), F_nNextMs(nNowMs + nPeriodMs) {}

    // Brings the stock up to `nNowMs`; call it after every change of the stock as well.
    void Advance(std::int32_t& nStock, std::int64_t nNowMs);
    // Milliseconds until the next unit; 0 at the cap.
    std::int64_t MsToNext(std::int64_t nNowMs) const;

  private:
    static constexpr std::int64_t kStopped = -1;
    std::int64_t F_nPeriodMs;
    std::int32_t F_nCap;
    std::int64_t F_nNextMs;
};

class TPlayer {
  public:
    static constexpr int kSatietyMax = 30000;

    TPlayer(std::int32_t nUid, std::string szName, std::uint64_t nWorldSeed, std::int64_t nNowMs);

    // Brings the time-driven parts up to `nNowMs`; time never runs backwards.
    void AdvanceTo(std::int64_t nNowMs);
    std::int64_t NowMs() const { return F_nNowMs; }

    std::int32_t Uid() const { return F_nUid; }
    const std::string& Name() const { return F_szName; }
    std::int32_t Level() const { return F_nLevel; }
    std::int32_t Gold() const { return F_nGold; }
    std::int32_t BattleValue() const { return F_nBattleValue; }

    const std::vector<RBagEntry>& Bag() const { return F_bag; }
    std::int32_t PackageLv() const { return F_nPackageLv; }
    int BagCapacity() const { return 20 + 10 * F_nPackageLv; }
    // The client has seen the bag: its entries are no longer new.
    void MarkBagSeen();
    ESimRet UseBagEntry(std::int32_t nId);

    std::int32_t PendingBoxes() const { return F_nBoxes; }
    // Opens every pending adventure box into the bag; returns the item kinds found.
    std::vector<std::int32_t> OpenBoxes();

    const RArena& Arena() const { return F_arena; }
    std::int32_t ArenaWins() const;
    std::int64_t SecondsToNextDay() const;
    ESimRet Challenge(std::int32_t nOpponentId, bool& bWon);
    // nWins is the box's number of wins: 1, 4 or 9.
    ESimRet ClaimArenaBox(std::int32_t nWins);

    const std::vector<RWorkshopSlot>& Workshop() const { return F_workshop; }
    // Seconds until the slot's work is done; 0 when it is ready or the slot is empty.
    std::int32_t SecondsLeft(const RWorkshopSlot& Slot) const;
    ESimRet StartWork(std::int32_t nProduct, const RWorkshopSlot*& pSlot);
    ESimRet CollectWork(std::int32_t nSlotId, int& nKuangPos, std::int32_t& nAmount);

    const std::vector<RFoodStock>& Food() const { return F_food; }
    std::int32_t Satiety() const;
    ESimRet Eat(std::int32_t nFoodId);

    const std::vector<RGift>& Gifts() const { return F_gifts; }
    void MarkGiftsSeen();
    // A gift is due when it is a present (gifttype above 0) not taken yet (state 0).
    static bool IsDue(const RGift& Gift) { return Gift.gifttype > 0 && Gift.state == 0; }
    ESimRet TakeGift(std::int32_t nGiftId, bool& bLost);

    const TMineField& Mine() const { return F_mine; }
    std::int32_t Pickaxes() const { return F_nPickaxes; }
    std::int64_t MsToNextPickaxe() const { return F_pickaxeRefill.MsToNext(F_nNowMs); }
    std::int32_t Statues() const { return static_cast<std::int32_t>(F_statues.size()); }
    const std::optional<RDig>& Dig() const { return F_dig; }
    std::int32_t DigSeconds() const;  // seconds since the dig began
    bool DigFinished() const;
    ESimRet Exploit(int x, int y, std::vector<RMineCell>& Changed);
    ESimRet Charge(int x, int y);

    const std::array<std::int32_t, kKuangKinds>& Kuang() const { return F_kuang; }
    const RPlayerCounters& Counters() const { return F_counters; }

    // Everything about the player, for tests and for people watching the world.
    boost::json::object StateJson() const;

  private:
    struct RItem {
        std::int32_t itemid = 0, value = 0;
    };
    std::int32_t Between(std::int32_t nLow, std::int32_t nHigh);  // uniform, both ends included
    std::string PickName();
    RItem RollItem();
    // Puts an item in the bag; a full bag loses it. Returns false when it was lost.
    bool AddToBag(RItem Item);
    void NewArenaDay(std::int64_t nDay);
    RGift NewGift(std::int64_t nArrivedMs);
    void ArriveGifts();
    void SettleDig();

    std::int32_t F_nUid;
    std::string F_szName;
    std::mt19937_64 F_rng;
    std::int64_t F_nNowMs;
    std::int32_t F_nLevel = 12;
    std::int32_t F_nGold = 500;
    std::int32_t F_nBattleValue = 1000;

    std::vector<RBagEntry> F_bag;
    std::int32_t F_nPackageLv = 1;
    std::int32_t F_nNextEntryId = 1;

    std::int32_t F_nBoxes = 2;
    TRefill F_boxRefill;

    RArena F_arena;
    std::int32_t F_nNextOpponentId = 1;

    std::vector<RWorkshopSlot> F_workshop;
    std::vector<RFoodStock> F_food;
    std::int32_t F_nSatietyBase = 20000;  // satiety at F_nSatietyBaseMs
    std::int64_t F_nSatietyBaseMs;

    std::vector<RGift> F_gifts;
    std::int32_t F_nNextGiftId = 1;
    std::int64_t F_nNextGiftMs;

    TMineField F_mine;
    std::int32_t F_nPickaxes = 20;
    TRefill F_pickaxeRefill;
    std::vector<RStatue> F_statues;
    std::optional<RDig> F_dig;

    std::array<std::int32_t, kKuangKinds> F_kuang{};
    RPlayerCounters F_counters;
};

}  // namespace mossbell::sim
