#pragma once

// The choice of the cell to dig, written the plain way: the tests check the fast choice against it and the
// benchmarks measure the fast choice against it. Header-only, so that a benchmark build without the tests
// can use it too.

#include "engine/MineMap.h"

#include <optional>
#include <span>

namespace mossbell::test {

// The search as the rule states it: entry by entry, x then y, the first candidate wins.
inline std::optional<RKuangCell> ChooseKuangCellNaively(const TKuangMap& Map, std::span<const RStoneOrder> StoneOrder) {
    for (const RStoneOrder& p : StoneOrder) {
        for (int x = kScanMinX; x <= kScanMaxX; ++x) {
            for (int y = kScanMinY; y <= kScanMaxY; ++y) {
                if (Map.At(x, y) != p.stone_id) {
                    continue;
                }
                if ((y > 0 && Map.At(x, y - 1) == 0) || (x > -300 && Map.At(x - 1, y) == 0) ||
                    (x < 300 && Map.At(x + 1, y) == 0) || (y < 300 && Map.At(x, y + 1) == 0)) {
                    return RKuangCell{x, y};
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace mossbell::test
