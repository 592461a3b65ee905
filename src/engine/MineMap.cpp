// The mine map, the priority list, and the choice of the next cell to dig.

#include "engine/MineMap.h"

#include <limits>
#include <utility>

namespace mossbell {

void SortStoneOrder(std::vector<RStoneOrder>& StoneOrder) {
    for (std::size_t i = 0; i + 1 < StoneOrder.size(); ++i) {
        for (std::size_t j = i + 1; j < StoneOrder.size(); ++j) {
            if (StoneOrder[i].order < StoneOrder[j].order) {
                std::swap(StoneOrder[i], StoneOrder[j]);
            }
        }
    }
}

std::optional<RKuangCell> ChooseKuangCell(const TKuangMap& Map, std::span<const RStoneOrder> StoneOrder) {
    // Rank of each cell value: the index of the first list entry of that stone type, or none.
    constexpr int kNone = std::numeric_limits<int>::max();
    std::array<int, 256> rank;
    rank.fill(kNone);
    for (std::size_t i = 0; i < StoneOrder.size(); ++i) {
        const std::int32_t id = StoneOrder[i].stone_id;
        if (id >= 0 && id <= 255 && rank[static_cast<std::size_t>(id)] == kNone) {
            rank[static_cast<std::size_t>(id)] = static_cast<int>(i);
        }
    }

    // Scanning in the order the entries are searched (x, then y) and keeping only strictly better ranks
    // yields, for the best entry, its first candidate: the cell the entry-by-entry search would find.
    int best = kNone;
    RKuangCell chosen;
    for (int x = kScanMinX; x <= kScanMaxX; ++x) {
        const std::uint8_t* column = Map.Column(x);
        const std::uint8_t* left = x > kScanMinX ? Map.Column(x - 1) : nullptr;
        const std::uint8_t* right = x < kScanMaxX ? Map.Column(x + 1) : nullptr;
        for (int y = kScanMinY; y <= kScanMaxY; ++y) {
            const int r = rank[column[y]];
            if (r >= best) {
                continue;
            }
            const bool open = (y > kScanMinY && column[y - 1] == kKuangOpen) ||
                              (left != nullptr && left[y] == kKuangOpen) ||
                              (right != nullptr && right[y] == kKuangOpen) ||
                              (y < kScanMaxY && column[y + 1] == kKuangOpen);
            if (open) {
                best = r;
                chosen = {x, y};
                if (best == 0) {
                    return chosen;  // nothing can beat the first entry
                }
            }
        }
    }
    if (best == kNone) {
        return std::nullopt;
    }
    return chosen;
}

}  // namespace mossbell
