// The choice of the next cell to dig, against the entry-by-entry search it replaces, on the worst case:
// all 22 ore kinds switched on and no candidate anywhere, so both must look at the whole window.

#include "engine/MineMap.h"
#include "support/KuangReference.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace mossbell;

// Ore of every kind everywhere, but no open cell: no candidate, and every cell matches some entry.
struct WorstCase {
    WorstCase() {
        for (int x = TKuangMap::kMinX; x <= TKuangMap::kMaxX; ++x) {
            for (int y = TKuangMap::kMinY; y <= TKuangMap::kMaxY; ++y) {
                map->At(x, y) = static_cast<std::uint8_t>(6 + (x + 500 + y) % 22);
            }
        }
        for (int i = 0; i < 22; ++i) {
            order.push_back({6 + i, i});
        }
        SortStoneOrder(order);
    }
    std::unique_ptr<TKuangMap> map = std::make_unique<TKuangMap>();
    std::vector<RStoneOrder> order;
};

void BM_ChooseKuangCell(benchmark::State& state) {
    const WorstCase w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChooseKuangCell(*w.map, w.order));
    }
}
BENCHMARK(BM_ChooseKuangCell)->Unit(benchmark::kMicrosecond);

void BM_ChooseNaively(benchmark::State& state) {
    const WorstCase w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::ChooseKuangCellNaively(*w.map, w.order));
    }
}
BENCHMARK(BM_ChooseNaively)->Unit(benchmark::kMicrosecond);

}  // namespace
