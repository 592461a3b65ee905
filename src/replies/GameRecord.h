#pragma once

// The records that the game replies decode into. Each begins with the service's result code `ret`
// (0 = success) and owns its texts and lists, so it can be copied freely between threads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mossbell {

// One bag entry. Item kinds 1000001 to 1000003 are the pickaxe packs that bag cleaning may keep.
struct RGameBagItemInfo {
    std::int32_t id = 0, itemid = 0, isnew = 0, value = 0;

    bool operator==(const RGameBagItemInfo&) const = default;
};

struct RGameBagItemData {
    std::vector<RGameBagItemInfo> list;
    std::int32_t packagelv = 0;

    bool operator==(const RGameBagItemData&) const = default;
};

// The bag, reply of command 1007.
struct RGameBagItemResult {
    std::int32_t ret = 0;
    RGameBagItemData data;

    bool operator==(const RGameBagItemResult&) const = default;
};

// One arena opponent; `iswin` is not 0 once this opponent has been beaten.
struct RGameBattlePlayerInfo {
    std::int32_t id = 0, sex = 0, figure = 0;
    std::string username;
    std::int32_t battlevalue = 0, lv = 0, iswin = 0, userid = 0;

    bool operator==(const RGameBattlePlayerInfo&) const = default;
};

// `arenacount` counts the challenges already used; a box flag is 0 while its box is unclaimed.
struct RGameBattleInfo {
    std::vector<RGameBattlePlayerInfo> list;
    std::int32_t time = 0, arenacount = 0, arenabox1isget = 0, arenabox2isget = 0, arenabox3isget = 0;

    bool operator==(const RGameBattleInfo&) const = default;
};

// The arena, reply of command 6001.
struct RGameBattleResult {
    std::int32_t ret = 0;
    RGameBattleInfo data;

    bool operator==(const RGameBattleResult&) const = default;
};

// One workshop slot: `sid` is the product in work (below 1: none), `time` its remaining time, 0 when
// ready to collect, or one of the decoder's placeholders below.
struct RGameGongFangInfo {
    // The slot is empty; whatever "time" the reply gave is ignored.
    static constexpr std::int32_t kEmptySlot = -1;
    // The slot is in work but the reply gave no "time".
    static constexpr std::int32_t kNoTime = -2;

    std::int32_t id = 0, sid = 0, time = 0;

    bool operator==(const RGameGongFangInfo&) const = default;
};

// The workshop slots, reply of command 2016.
struct RGameGongFangResult {
    std::int32_t ret = 0;
    std::vector<RGameGongFangInfo> data;

    bool operator==(const RGameGongFangResult&) const = default;
};

// One kind of food held.
struct RGameFoodInfo {
    std::int32_t id = 0, foodid = 0, count = 0;

    bool operator==(const RGameFoodInfo&) const = default;
};

// The food store, reply of command 7001, in the order the food action tries it.
struct RGameFoodResult {
    std::int32_t ret = 0;
    std::vector<RGameFoodInfo> data;

    bool operator==(const RGameFoodResult&) const = default;
};

// Mineral inventory, reply of command 1005. Positions 0..17 hold copper, tin, iron, silver, gold,
// diamond, titan, ruby, purple gem, green gem, yellow gem, statue, red soul, jade soul, light soul,
// shadow soul and two unidentified kinds.
struct RKuangWuList {
    std::int32_t ret = 0;
    std::array<std::int32_t, 18> kuang{};

    bool operator==(const RKuangWuList&) const = default;
};

struct R1002protocolData {
    std::int32_t lpj = 0, max = 0, a = 0, lpjsxsj = 0;

    bool operator==(const R1002protocolData&) const = default;
};

// Reply of command 1002.
struct R1002protocol {
    std::int32_t ret = 0;
    R1002protocolData data;

    bool operator==(const R1002protocol&) const = default;
};

// One received gift. `ntype` comes from the key "type".
struct R4005protocolData {
    std::int32_t senderid = 0;
    std::string sendername;
    std::int32_t sendersex = 0, senderfigure = 0, id = 0, gifttype = 0, state = 0, ntype = 0, isnew = 0;

    bool operator==(const R4005protocolData&) const = default;
};

// Received gifts, reply of command 4005, in reply order.
struct R4005protocol {
    std::int32_t ret = 0;
    std::vector<R4005protocolData> data;

    bool operator==(const R4005protocol&) const = default;
};

// One cell of the mine map: x -500..500, y 0..300. `ntype` (key "type") is the cell's content: 0 open,
// 6..27 an ore kind, anything else is not interpreted.
struct RKuangMapItem {
    std::int32_t x = 0, y = 0, ntype = 0;

    bool operator==(const RKuangMapItem&) const = default;
};

// Every known cell of the mine map, reply of command 2005.
struct RKuangMapList {
    std::int32_t ret = 0;
    std::vector<RKuangMapItem> list;

    bool operator==(const RKuangMapList&) const = default;
};

// Mining uses only `szg` (pickaxes) and `monstercount` (statues); the rest is kept as sent.
struct R2003protocolData {
    std::int32_t time = 0, szg = 0, szglv = 0, wjxl = 0, monstercount = 0, monsterlv = 0, yanmoLv = 0, time1 = 0,
                 szgmax = 0, slszg = 0, lg = 0;
    bool isreset = false;
    std::int32_t orebag1 = 0, orebag2 = 0, orebag3 = 0;

    bool operator==(const R2003protocolData&) const = default;
};

// Mine base information, reply of command 2003.
struct R2003protocol {
    std::int32_t ret = 0;
    R2003protocolData data;

    bool operator==(const R2003protocol&) const = default;
};

// One dig in progress: `time` seconds of `needtime` have passed.
struct R2006protocolData {
    std::int32_t x = 0, y = 0, ntype = 0, time = 0, needtime = 0;

    bool operator==(const R2006protocolData&) const = default;
};

// The digs in progress, reply of command 2006; mining looks at the first only.
struct R2006protocol {
    std::int32_t ret = 0;
    std::vector<R2006protocolData> data;

    bool operator==(const R2006protocol&) const = default;
};

// A cell whose content a dig changed, with its new content.
struct R2004protocalNode {
    std::int32_t x = 0, y = 0, ntype = 0;

    bool operator==(const R2004protocalNode&) const = default;
};

// The dig just started; `needtime` is how many seconds it takes.
struct R2004protocalExploit {
    std::int32_t x = 0, y = 0, ntype = 0, storage = 0, time = 0, needtime = 0;

    bool operator==(const R2004protocalExploit&) const = default;
};

struct R2004protocalData {
    std::int32_t x = 0, y = 0, ntype = 0;
    R2004protocalExploit exploit;

    bool operator==(const R2004protocalData&) const = default;
};

// Result of digging one cell, reply of command 2004. `nodeList` comes from beside "data", not from it.
struct R2004protocal {
    std::int32_t ret = 0;
    R2004protocalData data;
    std::vector<R2004protocalNode> nodeList;

    bool operator==(const R2004protocal&) const = default;
};

}  // namespace mossbell
