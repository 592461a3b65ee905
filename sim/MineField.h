#pragma once

// The player's mine: a grid of cells, most of it still hidden. Only the open paths and the cells next to
// them are known to the player; digging a cell opens it and reveals its neighbours.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace mossbell::sim {

// Cell contents as the game numbers them. 6..27 are the ore kinds.
inline constexpr std::uint8_t kCellOpen = 0;
inline constexpr std::uint8_t kCellRock = 2;
inline constexpr std::uint8_t kCellBedrock = 4;  // the claim's border, never dug
inline constexpr std::uint8_t kCellStatue = 5;   // a golem statue, never dug
inline constexpr std::uint8_t kFirstOre = 6;
inline constexpr std::uint8_t kLastOre = 27;

inline bool IsOre(int nType) {
    return nType >= kFirstOre && nType <= kLastOre;
}

struct RMineCell {
    int x = 0;
    int y = 0;
    std::uint8_t type = 0;

    bool operator==(const RMineCell&) const = default;
};

class TMineField {
  public:
    // The claim. It lies well inside the window that the client scans.
    static constexpr int kMinX = -60, kMaxX = 60, kMinY = 0, kMaxY = 90;

    // A new claim: an entrance shaft and a gallery, ore veins that grow rarer towards the surface.
    static TMineField Generate(std::mt19937_64& Rng);

    static bool Contains(std::int64_t x, std::int64_t y) {
        return x >= kMinX && x <= kMaxX && y >= kMinY && y <= kMaxY;
    }

    std::uint8_t At(int x, int y) const { return F_cells[Index(x, y)]; }
    bool Known(int x, int y) const { return F_known[Index(x, y)] != 0; }
    // True when one of the four side neighbours is an open path.
    bool TouchesOpen(int x, int y) const;
    // Ore and plain rock can be dug; open paths, bedrock and statues cannot.
    static bool IsDiggable(std::uint8_t nType) { return nType == kCellRock || IsOre(nType); }

    // Every known cell, x outer and y inner, in ascending order.
    std::vector<RMineCell> KnownCells() const;

    // Opens (x, y) and reveals its side neighbours. A newly revealed cell of plain rock turns out to be a
    // statue with the chance given, or else, next to dug ore, more of that ore. Returns the opened cell and
    // the cells revealed, as the player now sees them.
    std::vector<RMineCell> Open(int x, int y, double fStatueChance, std::mt19937_64& Rng);
    // A statue that crumbles becomes rock again.
    void Set(int x, int y, std::uint8_t nType) { F_cells[Index(x, y)] = nType; }

    int CountKnown() const;
    int CountOf(std::uint8_t nType) const;

  private:
    static constexpr int kWidth = kMaxX - kMinX + 1;
    static constexpr int kHeight = kMaxY - kMinY + 1;
    static std::size_t Index(int x, int y) {
        return static_cast<std::size_t>(x - kMinX) * kHeight + static_cast<std::size_t>(y - kMinY);
    }
    void Reveal(int x, int y) { F_known[Index(x, y)] = 1; }
    void GrowVein(int x, int y, std::uint8_t nType, int nSize, std::mt19937_64& Rng);

    std::vector<std::uint8_t> F_cells = std::vector<std::uint8_t>(kWidth * kHeight, kCellRock);
    std::vector<std::uint8_t> F_known = std::vector<std::uint8_t>(kWidth * kHeight, 0);
};

}  // namespace mossbell::sim
