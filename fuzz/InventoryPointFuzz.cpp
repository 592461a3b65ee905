// Arbitrary bytes as a stored inventory point, full or a change: the decoder takes them or leaves the counts
// as they were; and a change it took, encoded again, decodes to the same counts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/RecordFile.h"

namespace {

using namespace mossbell;

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The first byte says whether the rest is a full point.
    const bool bFull = (pData[0] & 1) != 0;
    const std::string_view Bytes(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    TInventoryCounts Before{};
    for (std::size_t i = 0; i < Before.size(); ++i) {
        Before[i] = static_cast<std::int32_t>(i * 1000) - 5000;
    }
    TInventoryCounts Counts = Before;
    if (!DecodeInventoryPoint(bFull, Bytes, Counts)) {
        Check(Counts == Before);
        return 0;
    }
    TInventoryCounts Again = Before;
    Check(DecodeInventoryPoint(false, EncodeInventoryChange(Before, Counts), Again));
    Check(Again == Counts);
    TInventoryCounts Full{};
    Check(DecodeInventoryPoint(true, EncodeInventoryFull(Counts), Full));
    Check(Full == Counts);
    return 0;
}
