#include "sim/MineField.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mossbell::sim {

namespace {

constexpr std::array<std::pair<int, int>, 4> kSides{{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};

// The chance that rock found next to a dug ore cell holds the same ore: a little more than one new ore cell
// per dig on average, so that a mine worked by ore alone does not run dry.
constexpr double kVeinGoesOn = 0.4;

// The ore kinds of each quarter of the claim's depth, common ones listed more than once.
std::uint8_t PickOre(int y, std::mt19937_64& Rng) {
    static constexpr std::array<std::array<std::uint8_t, 7>, 4> kByDepth{{
        {6, 6, 7, 7, 8, 10, 6},
        {9, 10, 11, 12, 13, 14, 10},
        {15, 16, 17, 18, 19, 22, 16},
        {20, 21, 23, 24, 25, 26, 27},
    }};
    const auto& kinds = kByDepth[static_cast<std::size_t>(std::min(3, y * 4 / TMineField::kMaxY))];
    return kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(Rng)];
}

}  // namespace

TMineField TMineField::Generate(std::mt19937_64& Rng) {
    TMineField mine;
    for (int x = kMinX; x <= kMaxX; ++x) {
        for (int y = kMinY; y <= kMaxY; ++y) {
            if (x == kMinX || x == kMaxX || y == kMaxY) {
                mine.Set(x, y, kCellBedrock);
            }
        }
    }

    // The entrance shaft, the first gallery and two short drifts off it.
    std::vector<std::pair<int, int>> paths;
    auto open = [&](int x, int y) {
        mine.Set(x, y, kCellOpen);
        paths.emplace_back(x, y);
    };
    for (int y = 0; y <= 6; ++y) {
        open(0, y);
    }
    for (int x = -10; x <= 10; ++x) {
        if (x != 0) {
            open(x, 6);
        }
    }
    for (int y = 7; y <= 12; ++y) {
        open(-10, y);
    }
    for (int y = 7; y <= 10; ++y) {
        open(10, y);
    }

    std::uniform_int_distribution<int> anyX(kMinX + 1, kMaxX - 1), anyY(kMinY + 1, kMaxY - 1), veinSize(2, 7);
    for (int i = 0; i < 140; ++i) {
        const int x = anyX(Rng), y = anyY(Rng);
        mine.GrowVein(x, y, PickOre(y, Rng), veinSize(Rng), Rng);
    }
    // Some veins touch the paths, so that a new player finds ore at once.
    std::uniform_int_distribution<std::size_t> anyPath(0, paths.size() - 1);
    std::uniform_int_distribution<std::size_t> anySide(0, kSides.size() - 1);
    for (int i = 0; i < 8; ++i) {
        const auto [px, py] = paths[anyPath(Rng)];
        const auto [dx, dy] = kSides[anySide(Rng)];
        if (Contains(px + dx, py + dy)) {
            mine.GrowVein(px + dx, py + dy, PickOre(py + dy, Rng), veinSize(Rng) + 1, Rng);
        }
    }

    for (const auto& [x, y] : paths) {
        mine.Reveal(x, y);
        for (const auto& [dx, dy] : kSides) {
            if (Contains(x + dx, y + dy)) {
                mine.Reveal(x + dx, y + dy);
            }
        }
    }
    return mine;
}

void TMineField::GrowVein(int x, int y, std::uint8_t nType, int nSize, std::mt19937_64& Rng) {
    std::uniform_int_distribution<std::size_t> anySide(0, kSides.size() - 1);
    for (int i = 0; i < nSize; ++i) {
        if (IsDiggable(At(x, y))) {
            Set(x, y, nType);
        }
        const auto [dx, dy] = kSides[anySide(Rng)];
        if (Contains(x + dx, y + dy) && At(x + dx, y + dy) != kCellBedrock) {
            x += dx;
            y += dy;
        }
    }
}

bool TMineField::TouchesOpen(int x, int y) const {
    return std::any_of(kSides.begin(), kSides.end(), [&](const auto& side) {
        return Contains(x + side.first, y + side.second) && At(x + side.first, y + side.second) == kCellOpen;
    });
}

std::vector<RMineCell> TMineField::KnownCells() const {
    std::vector<RMineCell> cells;
    for (int x = kMinX; x <= kMaxX; ++x) {
        for (int y = kMinY; y <= kMaxY; ++y) {
            if (Known(x, y)) {
                cells.push_back({x, y, At(x, y)});
            }
        }
    }
    return cells;
}

std::vector<RMineCell> TMineField::Open(int x, int y, double fStatueChance, std::mt19937_64& Rng) {
    const std::uint8_t nDug = At(x, y);
    std::vector<RMineCell> changed;
    Set(x, y, kCellOpen);
    Reveal(x, y);
    changed.push_back({x, y, kCellOpen});
    std::bernoulli_distribution statue(fStatueChance), veinGoesOn(kVeinGoesOn);
    for (const auto& [dx, dy] : kSides) {
        const int nx = x + dx, ny = y + dy;
        if (!Contains(nx, ny) || Known(nx, ny)) {
            continue;
        }
        Reveal(nx, ny);
        // What lay hidden is settled as it comes to light: a statue now and then, and veins that reach on.
        if (At(nx, ny) == kCellRock) {
            if (statue(Rng)) {
                Set(nx, ny, kCellStatue);
            } else if (IsOre(nDug) && veinGoesOn(Rng)) {
                Set(nx, ny, nDug);
            }
        }
        changed.push_back({nx, ny, At(nx, ny)});
    }
    return changed;
}

int TMineField::CountKnown() const {
    return static_cast<int>(std::count(F_known.begin(), F_known.end(), std::uint8_t{1}));
}

int TMineField::CountOf(std::uint8_t nType) const {
    return static_cast<int>(std::count(F_cells.begin(), F_cells.end(), nType));
}

}  // namespace mossbell::sim
