// The node list decoder reads the parser's events; the decoder through a document is its reference. On any
// text both must leave the same record behind, from an empty record and from records that already hold
// cells (shorter and longer than the reply's list): the same ret, every cell, the same failure values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "replies/GameJson.h"
#include "replies/GameRecord.h"

namespace {

using namespace mossbell;

// A caller's record before the call: `nCells` cells that no reply in the seeds spells.
RKuangMapList Before(std::size_t nCells) {
    RKuangMapList rec{-7, {}};
    for (std::size_t i = 0; i < nCells; ++i) {
        const auto n = static_cast<std::int32_t>(i);
        rec.list.push_back({-1000 - n, -2000 - n, -3000 - n});
    }
    return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view szJson(reinterpret_cast<const char*>(pData), nSize);
    const TGameJSON decoder;
    for (const std::size_t nCells : {0, 1, 4, 64}) {
        RKuangMapList streamed = Before(nCells);
        RKuangMapList reference = streamed;
        decoder.GetKuangMapList(szJson, streamed);
        detail::GetKuangMapListFromDocument(szJson, reference);
        if (!(streamed == reference)) {
            std::fprintf(stderr, "from %zu cells: ret %d / %d, %zu / %zu cells\n", nCells, streamed.ret, reference.ret,
                         streamed.list.size(), reference.list.size());
            std::abort();
        }
    }
    return 0;
}
