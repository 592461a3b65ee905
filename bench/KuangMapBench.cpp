// The node list of a fully explored mine map is by far the largest reply the assistant reads: one
// element per cell. Decoding it should cost little more than parsing the same text into a plain JSON
// document.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "replies/GameJson.h"
#include "replies/GameRecord.h"

namespace mossbell {
namespace {

constexpr int kMinX = -500, kMaxX = 500, kMaxY = 300;
constexpr std::size_t kCellCount = (kMaxX - kMinX + 1) * (kMaxY + 1);  // 301,301

// A spread of contents: open cells, ores of every kind and contents that mining leaves alone.
int CellContent(int x, int y) {
    const int nMix = (x * 31 + y * 17) & 0xff;
    if (nMix < 40) {
        return 0;
    }
    return nMix < 128 ? 6 + nMix % 22 : 2;
}

// A node list reply of every cell of the map, shaped as the service sends it.
std::string FullNodeListReply() {
    std::string szJson = R"({"ret":0,"data":{"list":[)";
    for (int x = kMinX; x <= kMaxX; ++x) {
        for (int y = 0; y <= kMaxY; ++y) {
            fmt::format_to(std::back_inserter(szJson), R"({}{{"x":{},"y":{},"type":{}}})",
                           x == kMinX && y == 0 ? "" : ",", x, y, CellContent(x, y));
        }
    }
    szJson += "]}}";
    return szJson;
}

const std::string& FullMapReply() {
    static const std::string szReply = FullNodeListReply();
    return szReply;
}

void BM_BoostJsonParse(benchmark::State& state) {
    const std::string& szReply = FullMapReply();
    for (auto _ : state) {
        boost::json::value doc = boost::json::parse(szReply);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * szReply.size()));
}
BENCHMARK(BM_BoostJsonParse)->Unit(benchmark::kMillisecond);

// From an empty record each time, as the map initialisation does.
void BM_GetKuangMapList(benchmark::State& state) {
    const std::string& szReply = FullMapReply();
    const TGameJSON decoder;
    for (auto _ : state) {
        RKuangMapList rec;
        decoder.GetKuangMapList(szReply, rec);
        if (rec.ret != 0 || rec.list.size() != kCellCount) {
            state.SkipWithError("the node list reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * szReply.size()));
}
BENCHMARK(BM_GetKuangMapList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mossbell
