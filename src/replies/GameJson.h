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

    // Command 5002: "data" -> "bzd", the satiety counter; 0 on any failure.
    std::int32_t GetBZDNum(std::string_view szJson) const;
    // Command 1001: "data" -> "username"; "获取失败" on any failure.
    std::string GetName(std::string_view szJson) const;

    // Command 1002: "data" -> "lpj", "max", "a", "lpjsxsj", all required.
    R1002protocol& GetP1002Info(std::string_view szJson, R1002protocol& rec) const;
    // Command 4005: "data" is the array of gifts, every key of a gift required.
    R4005protocol& GetGiftList(std::string_view szJson, R4005protocol& rec) const;
};

}  // namespace mossbell
