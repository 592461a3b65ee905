// The mine map, the priority list, and the choice of the next cell to dig.

#include "engine/MineMap.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// One column of the scan window as bits, bit y for cell y (y = 0..300).
constexpr std::size_t kColumnWords = (TKuangMap::kHeight + 63) / 64;
using TColumnBits = std::array<std::uint64_t, kColumnWords>;

// Sets the bits of the cells for which test(16 cells) gives a 16-bit mask. Reads up to 3 bytes past the
// column, which for every column of the scan window still lies inside the map.
template <class TTest16>
TColumnBits ColumnBits(const std::uint8_t* column, TTest16 test16) {
    static_assert(TKuangMap::kMaxX > kScanMaxX, "reading past a window column must stay inside the map");
    TColumnBits bits{};
    for (std::size_t y = 0; y < TKuangMap::kHeight; y += 16) {
        bits[y / 64] |= static_cast<std::uint64_t>(test16(column + y)) << (y % 64);
    }
    bits[kColumnWords - 1] &= (std::uint64_t{1} << (TKuangMap::kHeight % 64)) - 1;
    return bits;
}

#if defined(__SSE2__)
std::uint32_t ZeroMask16(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

std::uint32_t RangeMask16(const std::uint8_t* p, std::uint8_t lo, std::uint8_t hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i aboveLo = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(lo))), v);
    const __m128i belowHi = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(hi))), v);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(aboveLo, belowHi)));
}
#else
std::uint32_t ZeroMask16(const std::uint8_t* p) {
    std::uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        mask |= static_cast<std::uint32_t>(p[i] == 0) << i;
    }
    return mask;
}

std::uint32_t RangeMask16(const std::uint8_t* p, std::uint8_t lo, std::uint8_t hi) {
    std::uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        mask |= static_cast<std::uint32_t>(p[i] >= lo && p[i] <= hi) << i;
    }
    return mask;
}
#endif

TColumnBits OpenBits(const TKuangMap& Map, int x) {
    if (x < kScanMinX || x > kScanMaxX) {
        return {};  // outside the window a cell is no neighbour
    }
    return ColumnBits(Map.Column(x), ZeroMask16);
}

// Cells with an open side neighbour: the open bits of the column shifted by one either way, and those of
// the columns beside it.
TColumnBits NextToOpen(const TColumnBits& left, const TColumnBits& self, const TColumnBits& right) {
    TColumnBits bits{};
    for (std::size_t w = 0; w < kColumnWords; ++w) {
        const std::uint64_t up = (self[w] << 1) | (w > 0 ? self[w - 1] >> 63 : 0);                   // y - 1 open
        const std::uint64_t down = (self[w] >> 1) | (w + 1 < kColumnWords ? self[w + 1] << 63 : 0);  // y + 1 open
        bits[w] = up | down | left[w] | right[w];
    }
    return bits;
}

}  // namespace

std::optional<RKuangCell> ChooseKuangCell(const TKuangMap& Map, std::span<const RStoneOrder> StoneOrder) {
    // Rank of each cell value: the index of the first list entry of that stone type, or none.
    constexpr int kNone = std::numeric_limits<int>::max();
    std::array<int, 256> rank;
    rank.fill(kNone);
    int lo = 256;
    int hi = -1;
    for (std::size_t i = 0; i < StoneOrder.size(); ++i) {
        const std::int32_t id = StoneOrder[i].stone_id;
        if (id >= 0 && id <= 255 && rank[static_cast<std::size_t>(id)] == kNone) {
            rank[static_cast<std::size_t>(id)] = static_cast<int>(i);
            lo = std::min(lo, static_cast<int>(id));
            hi = std::max(hi, static_cast<int>(id));
        }
    }
    if (hi < 0) {
        return std::nullopt;
    }

    // One pass in the order the entries are searched (x, then y), keeping only strictly better ranks: for
    // the best entry that is its first candidate, the cell the entry-by-entry search would find. Whole
    // columns are tested at once for cells next to an open cell and of a listed stone type, so only real
    // candidates are looked at one by one.
    int best = kNone;
    RKuangCell chosen;
    TColumnBits left{};
    TColumnBits self = OpenBits(Map, kScanMinX);
    for (int x = kScanMinX; x <= kScanMaxX; ++x) {
        const TColumnBits right = OpenBits(Map, x + 1);
        TColumnBits candidates = NextToOpen(left, self, right);
        left = self;
        self = right;
        if (std::all_of(candidates.begin(), candidates.end(), [](std::uint64_t w) { return w == 0; })) {
            continue;
        }
        const std::uint8_t* column = Map.Column(x);
        const TColumnBits listed = ColumnBits(column, [lo, hi](const std::uint8_t* p) {
            return RangeMask16(p, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi));
        });
        for (std::size_t w = 0; w < kColumnWords; ++w) {
            for (std::uint64_t bits = candidates[w] & listed[w]; bits != 0; bits &= bits - 1) {
                const int y = static_cast<int>(w * 64) + std::countr_zero(bits);
                const int r = rank[column[y]];
                if (r < best) {
                    best = r;
                    chosen = {x, y};
                    if (best == 0) {
                        return chosen;  // nothing can beat the first entry
                    }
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
