#pragma once

// Decoders of the game service's replies {"ret": <code>, "data": <payload>}.
//
// A record decoder fills the caller's record in place: it writes what the reply reaches and leaves
// everything else as the record held it, so a re-fetch into the same record keeps older values where
// the new reply is silent. A reply that cannot be read sets `ret` to 1 and keeps whatever was written
// before the problem was met; to the caller this looks like a refusal by the service. Nothing throws.
//
// Stateless: one instance serves every thread at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "replies/GameRecord.h"
#include "replies/LeJsonBase.h"

namespace mossbell {

class TGameJSON : public TLeJsonBase {
  public:
    // Command 1005: "data" -> "res", an array of counts. Counts past the 18th are ignored.
    RKuangWuList& GetKuangWuList(std::string_view szJson, RKuangWuList& rec) const;
    // Command 1007: "data" -> "list" when present, then "data" -> "packagelv", required.
    RGameBagItemResult& GetBagList(std::string_view szJson, RGameBagItemResult& rec) const;
    // Command 6001: "data" -> "list" when present, then "time", "arenacount" and the three box flags,
    // all required.
    RGameBattleResult& GetBattleList(std::string_view szJson, RGameBattleResult& rec) const;
    // Command 2016: "data" is the array of slots; only "id" and "sid" are required. An empty slot gets
    // the time RGameGongFangInfo::kEmptySlot, a slot in work without "time" RGameGongFangInfo::kNoTime.
    RGameGongFangResult& GetGongFangList(std::string_view szJson, RGameGongFangResult& rec) const;
    // Command 7001: "data" is the array of foods.
    RGameFoodResult& GetFoodList(std::string_view szJson, RGameFoodResult& rec) const;

    // Command 5002: "data" -> "bzd", the satiety counter; 0 on any failure.
    std::int32_t GetBZDNum(std::string_view szJson) const;
    // Command 1001: "data" -> "username"; "获取失败" on any failure.
    std::string GetName(std::string_view szJson) const;

    // Command 2005: "data" -> "list" when present, the array of known cells. The largest reply by far, so
    // it is read from the parser's events without building a document, by the same rules.
    RKuangMapList& GetKuangMapList(std::string_view szJson, RKuangMapList& rec) const;
    // Command 2003: the fifteen members of "data", all required.
    R2003protocol& GetKuangMapBaseInfo(std::string_view szJson, R2003protocol& rec) const;
    // Command 2006: "data" is the array of digs in progress.
    R2006protocol& GetGatherList(std::string_view szJson, R2006protocol& rec) const;
    // Command 2004: "data" with its "exploit" object, all members required; then the root member
    // "nodeList" when present, read whether or not the reply had "data".
    R2004protocal& GetExploitInfo(std::string_view szJson, R2004protocal& rec) const;

    // Command 1002: "data" -> "lpj", "max", "a", "lpjsxsj", all required.
    R1002protocol& GetP1002Info(std::string_view szJson, R1002protocol& rec) const;
    // Command 4005: "data" is the array of gifts, every key of a gift required.
    R4005protocol& GetGiftList(std::string_view szJson, R4005protocol& rec) const;
};

namespace detail {

// The node list decoded through a document, as every other decoder reads its reply. Not used by the
// program: it is the reference that the tests and the fuzzer hold TGameJSON::GetKuangMapList to.
RKuangMapList& GetKuangMapListFromDocument(std::string_view szJson, RKuangMapList& rec);

}  // namespace detail

}  // namespace mossbell
