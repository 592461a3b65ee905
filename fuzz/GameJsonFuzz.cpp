// Arbitrary text through every reply decoder: nothing may crash, leak or throw, and in-place filling
// must stay deterministic.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "replies/GameJson.h"
#include "replies/GameRecord.h"
#include "replies/LeJsonBase.h"

namespace {

using mossbell::TGameJSON;

template <class TRecord>
using TRecordDecoder = TRecord& (TGameJSON::*)(std::string_view, TRecord&) const;

// Decoding a reply again into the record it produced changes nothing: the same fields are written
// with the same values, whether the decode succeeds or stops part-way.
template <class TRecord>
void DecodeTwice(const TGameJSON& decoder, TRecordDecoder<TRecord> decode, std::string_view szJson) {
    TRecord first;
    (decoder.*decode)(szJson, first);
    TRecord again = first;
    (decoder.*decode)(szJson, again);
    if (!(again == first)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view szJson(reinterpret_cast<const char*>(pData), nSize);
    const TGameJSON decoder;

    DecodeTwice(decoder, &TGameJSON::GetKuangWuList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetBagList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetBattleList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetGongFangList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetFoodList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetKuangMapList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetKuangMapBaseInfo, szJson);
    DecodeTwice(decoder, &TGameJSON::GetGatherList, szJson);
    DecodeTwice(decoder, &TGameJSON::GetExploitInfo, szJson);
    DecodeTwice(decoder, &TGameJSON::GetP1002Info, szJson);
    DecodeTwice(decoder, &TGameJSON::GetGiftList, szJson);
    decoder.GetBZDNum(szJson);
    decoder.GetName(szJson);

    TGameJSON::GetStatus(szJson);
    TGameJSON::GetBoolean(szJson);
    TGameJSON::GetInteger(szJson);
    TGameJSON::GetInfo(szJson);
    return 0;
}
