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

std::int32_t TGameJSON::GetBZDNum(std::string_view szJson) const {
    return ReadFromData(szJson, std::int32_t{0}, [](TJsonNode data) { return data["bzd"].AsInt32(); });
}

std::string TGameJSON::GetName(std::string_view szJson) const {
    return ReadFromData(szJson, std::string("获取失败"),
                        [](TJsonNode data) { return data["username"].AsText(); });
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
