#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mossbell {

// One entry of the ore priority list: a stone type (6..27) and its priority, larger first.
struct RStoneOrder {
    std::int32_t stone_id = 0;
    std::int32_t order = 0;

    bool operator==(const RStoneOrder&) const = default;
};

// Cell values of the mine map that the engine itself interprets.
inline constexpr std::uint8_t kKuangUnknown = 255;  // not reported at the last initialisation
inline constexpr std::uint8_t kKuangOpen = 0;       // an opened path
inline constexpr std::uint8_t kKuangDug = 1;        // dug since the last initialisation

// The player's mine map as the engine keeps it: x -500..500 outer, y 0..300 inner, one byte a cell,
// in one fixed block.
class TKuangMap {
  public:
    static constexpr int kMinX = -500, kMaxX = 500, kMinY = 0, kMaxY = 300;
    static constexpr std::size_t kHeight = kMaxY - kMinY + 1;
    static constexpr std::size_t kCells = (kMaxX - kMinX + 1) * kHeight;  // 301,301

    static bool Contains(std::int64_t x, std::int64_t y) {
        return x >= kMinX && x <= kMaxX && y >= kMinY && y <= kMaxY;
    }

    std::uint8_t At(int x, int y) const { return F_cells[Index(x, y)]; }
    std::uint8_t& At(int x, int y) { return F_cells[Index(x, y)]; }
    void Fill(std::uint8_t value) { F_cells.fill(value); }

    // All y of one x, y = 0 first.
    const std::uint8_t* Column(int x) const { return F_cells.data() + Index(x, kMinY); }

  private:
    static std::size_t Index(int x, int y) {
        return static_cast<std::size_t>(x - kMinX) * kHeight + static_cast<std::size_t>(y - kMinY);
    }

    std::array<std::uint8_t, kCells> F_cells{};
};

// The part of the map that mining looks at, as cells and as neighbours.
inline constexpr int kScanMinX = -300, kScanMaxX = 300, kScanMinY = 0, kScanMaxY = 300;

struct RKuangCell {
    int x = 0;
    int y = 0;
    bool operator==(const RKuangCell&) const = default;
};

// Sorts by priority, largest first, with the exchange procedure whose outcome for equal priorities the
// players know (it is not a stable sort).
void SortStoneOrder(std::vector<RStoneOrder>& StoneOrder);

// The cell to dig: of the highest-priority entry that has any, the candidate with the smallest x, then the
// smallest y. A candidate is a cell of the entry's stone type inside the scan window with at least one open
// side neighbour inside the window. One pass over the window, however long the list.
std::optional<RKuangCell> ChooseKuangCell(const TKuangMap& Map, std::span<const RStoneOrder> StoneOrder);

// The mining state as one consistent picture, copied under the mining lock: the map, the priority list, and
// the cell the next mining step would dig on them (ChooseKuangCell), for whoever wants to show it.
struct RKuangSnapshot {
    bool bLoaded = false;           // a map was initialised; until then pMap is null and there is nothing to show
    std::uint64_t nGeneration = 0;  // as MineMapGeneration() at the copy
    std::shared_ptr<const TKuangMap> pMap;
    std::vector<RStoneOrder> StoneOrder;
    std::optional<RKuangCell> Next;
};

}  // namespace mossbell
