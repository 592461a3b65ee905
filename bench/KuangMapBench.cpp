// The node list of a fully explored mine map is by far the largest reply the assistant reads: one
// element per cell. It is decoded straight from the parser's events, so it should cost well under half
// of parsing the same text into a plain JSON document; the run ends with that ratio. The decoder through
// a document, which the streaming one is checked against, is measured beside them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
template <RKuangMapList& (*Decode)(std::string_view, RKuangMapList&)>
void DecodeFullMap(benchmark::State& state) {
    const std::string& szReply = FullMapReply();
    for (auto _ : state) {
        RKuangMapList rec;
        Decode(szReply, rec);
        if (rec.ret != 0 || rec.list.size() != kCellCount) {
            state.SkipWithError("the node list reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * szReply.size()));
}

RKuangMapList& Streaming(std::string_view szJson, RKuangMapList& rec) {
    return TGameJSON().GetKuangMapList(szJson, rec);
}

void BM_GetKuangMapList(benchmark::State& state) {
    DecodeFullMap<Streaming>(state);
}
BENCHMARK(BM_GetKuangMapList)->Unit(benchmark::kMillisecond);

void BM_GetKuangMapListFromDocument(benchmark::State& state) {
    DecodeFullMap<detail::GetKuangMapListFromDocument>(state);
}
BENCHMARK(BM_GetKuangMapListFromDocument)->Unit(benchmark::kMillisecond);

// The console's table, and the fastest CPU time per benchmark (of its repetitions, when asked for) kept
// for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
  public:
    TRatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                auto [it, bNew] = F_best.try_emplace(run.benchmark_name(), run.GetAdjustedCPUTime());
                it->second = std::min(it->second, run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double Best(const std::string& szName) const {
        const auto it = F_best.find(szName);
        return it != F_best.end() ? it->second : std::numeric_limits<double>::quiet_NaN();
    }

  private:
    std::map<std::string, double> F_best;
};

}  // namespace
}  // namespace mossbell

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    mossbell::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A ratio of benchmarks left out by --benchmark_filter shows as nan.
    const double dParse = reporter.Best("BM_BoostJsonParse");
    fmt::print("GetKuangMapList / boost::json::parse: {:.2f}\n", reporter.Best("BM_GetKuangMapList") / dParse);
    fmt::print("through the document / boost::json::parse: {:.2f}\n",
               reporter.Best("BM_GetKuangMapListFromDocument") / dParse);
    benchmark::Shutdown();
    return 0;
}
