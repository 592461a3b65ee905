#include "replies/GameJson.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <boost/json/array.hpp>

#include "replies/JsonAccess.h"

namespace mossbell {
namespace {

// A result code as a record keeps it: its low 32 bits, except that a refusal whose low bits happen to
// be 0 is kept as 1, so that it cannot pass for a success.
std::int32_t StoredRet(std::int64_t nRet) {
    const auto nLow = static_cast<std::int32_t>(nRet);
    return nRet != 0 && nLow == 0 ? 1 : nLow;
}

// The steps every record decoder shares: parse, read the required "ret" and, only when it is 0, hand
// the root to `readPayload`. Whatever goes wrong, running out of memory on a huge reply included, sets
// `ret` to 1 and keeps what was written up to that point.
template <class TRecord, class TReadPayload>
TRecord& FillRecord(std::string_view szJson, TRecord& rec, TReadPayload readPayload) {
    try {
        const TJsonDocument doc(szJson);
        const TJsonNode root = doc.Root();
        const std::int64_t nRet = root["ret"].AsInt64();
        rec.ret = StoredRet(nRet);
        if (nRet == 0) {
            readPayload(root);
        }
    } catch (const std::exception&) {
        rec.ret = 1;
    }
    return rec;
}

// The usual payload: the root member "data", read only when the reply has one.
template <class TRecord, class TReadData>
TRecord& FillRecordFromData(std::string_view szJson, TRecord& rec, TReadData readData) {
    return FillRecord(szJson, rec, [&](TJsonNode root) {
        if (const TJsonNode data = root["data"]; data.IsPresent()) {
            readData(data);
        }
    });
}

// A list takes the array's length before any element is read, then is filled in index order; an
// element that fails leaves the ones after it as the caller's list held them.
template <class TItem, class TReadItem>
void FillList(TJsonNode array, std::vector<TItem>& list, TReadItem readItem) {
    const boost::json::array& items = array.AsArray();
    list.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        readItem(TJsonNode(items[i]), list[i]);
    }
}

// A list nested under a member that the reply may leave out: when it is absent, the caller's list
// stays as it was.
template <class TItem, class TReadItem>
void FillListIfPresent(TJsonNode array, std::vector<TItem>& list, TReadItem readItem) {
    if (array.IsPresent()) {
        FillList(array, list, readItem);
    }
}

// Mine replies describe a cell as "x", "y" and "type" wherever they name one.
template <class TCell>
void ReadCell(TJsonNode item, TCell& cell) {
    cell.x = item["x"].AsInt32();
    cell.y = item["y"].AsInt32();
    cell.ntype = item["type"].AsInt32();
}

// The single-value decoders: `failure` unless "ret", compared at its full width, is 0 and "data"
// is present and yields what `read` takes from it.
template <class TResult, class TRead>
TResult ReadFromData(std::string_view szJson, TResult failure, TRead read) {
    try {
        const TJsonDocument doc(szJson);
        const TJsonNode root = doc.Root();
        if (root["ret"].AsInt64() != 0) {
            return failure;
        }
        const TJsonNode data = root["data"];
        return data.IsPresent() ? read(data) : failure;
    } catch (const std::exception&) {
        return failure;
    }
}

}  // namespace

RKuangWuList& TGameJSON::GetKuangWuList(std::string_view szJson, RKuangWuList& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        const TJsonNode res = data["res"];
        if (!res.IsPresent()) {
            return;
        }
        const boost::json::array& counts = res.AsArray();
        // Only 18 kinds exist; counts beyond them are dropped rather than written past the array.
        const std::size_t nKinds = std::min(counts.size(), rec.kuang.size());
        for (std::size_t i = 0; i < nKinds; ++i) {
            rec.kuang[i] = TJsonNode(counts[i]).AsInt32();
        }
    });
}

RGameBagItemResult& TGameJSON::GetBagList(std::string_view szJson, RGameBagItemResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillListIfPresent(data["list"], rec.data.list, [](TJsonNode item, RGameBagItemInfo& entry) {
            entry.id = item["id"].AsInt32();
            entry.itemid = item["itemid"].AsInt32();
            entry.isnew = item["isnew"].AsInt32();
            entry.value = item["value"].AsInt32();
        });
        rec.data.packagelv = data["packagelv"].AsInt32();
    });
}

RGameBattleResult& TGameJSON::GetBattleList(std::string_view szJson, RGameBattleResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillListIfPresent(data["list"], rec.data.list, [](TJsonNode item, RGameBattlePlayerInfo& player) {
            player.id = item["id"].AsInt32();
            player.sex = item["sex"].AsInt32();
            player.figure = item["figure"].AsInt32();
            player.username = item["username"].AsText();
            player.battlevalue = item["battlevalue"].AsInt32();
            player.lv = item["lv"].AsInt32();
            player.iswin = item["iswin"].AsInt32();
            player.userid = item["userid"].AsInt32();
        });
        rec.data.time = data["time"].AsInt32();
        rec.data.arenacount = data["arenacount"].AsInt32();
        rec.data.arenabox1isget = data["arenabox1isget"].AsInt32();
        rec.data.arenabox2isget = data["arenabox2isget"].AsInt32();
        rec.data.arenabox3isget = data["arenabox3isget"].AsInt32();
    });
}

RGameGongFangResult& TGameJSON::GetGongFangList(std::string_view szJson, RGameGongFangResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, RGameGongFangInfo& slot) {
            slot.id = item["id"].AsInt32();
            slot.sid = item["sid"].AsInt32();
            if (slot.sid < 1) {
                // An empty slot's "time" means nothing; the placeholder keeps it from passing for work
                // to collect.
                slot.time = RGameGongFangInfo::kEmptySlot;
                return;
            }
            const TJsonNode time = item["time"];
            slot.time = time.IsPresent() ? time.AsInt32() : RGameGongFangInfo::kNoTime;
        });
    });
}

RGameFoodResult& TGameJSON::GetFoodList(std::string_view szJson, RGameFoodResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, RGameFoodInfo& food) {
            food.id = item["id"].AsInt32();
            food.foodid = item["foodid"].AsInt32();
            food.count = item["count"].AsInt32();
        });
    });
}

std::int32_t TGameJSON::GetBZDNum(std::string_view szJson) const {
    return ReadFromData(szJson, std::int32_t{0}, [](TJsonNode data) { return data["bzd"].AsInt32(); });
}

std::string TGameJSON::GetName(std::string_view szJson) const {
    return ReadFromData(szJson, std::string("获取失败"), [](TJsonNode data) { return data["username"].AsText(); });
}

RKuangMapList& TGameJSON::GetKuangMapList(std::string_view szJson, RKuangMapList& rec) const {
    return FillRecordFromData(
        szJson, rec, [&](TJsonNode data) { FillListIfPresent(data["list"], rec.list, ReadCell<RKuangMapItem>); });
}

R2003protocol& TGameJSON::GetKuangMapBaseInfo(std::string_view szJson, R2003protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        rec.data.time = data["time"].AsInt32();
        rec.data.szg = data["szg"].AsInt32();
        rec.data.szglv = data["szglv"].AsInt32();
        rec.data.wjxl = data["wjxl"].AsInt32();
        rec.data.monstercount = data["monstercount"].AsInt32();
        rec.data.monsterlv = data["monsterlv"].AsInt32();
        rec.data.yanmoLv = data["yanmoLv"].AsInt32();
        rec.data.time1 = data["time1"].AsInt32();
        rec.data.szgmax = data["szgmax"].AsInt32();
        rec.data.slszg = data["slszg"].AsInt32();
        rec.data.lg = data["lg"].AsInt32();
        rec.data.isreset = data["isreset"].AsBoolean();
        rec.data.orebag1 = data["orebag1"].AsInt32();
        rec.data.orebag2 = data["orebag2"].AsInt32();
        rec.data.orebag3 = data["orebag3"].AsInt32();
    });
}

R2006protocol& TGameJSON::GetGatherList(std::string_view szJson, R2006protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, R2006protocolData& dig) {
            ReadCell(item, dig);
            dig.time = item["time"].AsInt32();
            dig.needtime = item["needtime"].AsInt32();
        });
    });
}

R2004protocal& TGameJSON::GetExploitInfo(std::string_view szJson, R2004protocal& rec) const {
    return FillRecord(szJson, rec, [&](TJsonNode root) {
        if (const TJsonNode data = root["data"]; data.IsPresent()) {
            ReadCell(data, rec.data);
            R2004protocalExploit& exploit = rec.data.exploit;
            const TJsonNode exploitNode = data["exploit"];
            ReadCell(exploitNode, exploit);
            exploit.storage = exploitNode["storage"].AsInt32();
            exploit.time = exploitNode["time"].AsInt32();
            exploit.needtime = exploitNode["needtime"].AsInt32();
        }
        // The changed cells sit beside "data" and count even when the reply has no "data".
        FillListIfPresent(root["nodeList"], rec.nodeList, ReadCell<R2004protocalNode>);
    });
}

R1002protocol& TGameJSON::GetP1002Info(std::string_view szJson, R1002protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        rec.data.lpj = data["lpj"].AsInt32();
        rec.data.max = data["max"].AsInt32();
        rec.data.a = data["a"].AsInt32();
        rec.data.lpjsxsj = data["lpjsxsj"].AsInt32();
    });
}

R4005protocol& TGameJSON::GetGiftList(std::string_view szJson, R4005protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, R4005protocolData& gift) {
            gift.senderid = item["senderid"].AsInt32();
            gift.sendername = item["sendername"].AsText();
            gift.sendersex = item["sendersex"].AsInt32();
            gift.senderfigure = item["senderfigure"].AsInt32();
            gift.id = item["id"].AsInt32();
            gift.gifttype = item["gifttype"].AsInt32();
            gift.state = item["state"].AsInt32();
            gift.ntype = item["type"].AsInt32();
            gift.isnew = item["isnew"].AsInt32();
        });
    });
}

}  // namespace mossbell
