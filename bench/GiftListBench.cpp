// The gift list is the largest reply the assistant reads. Decoding it should cost little more than
// parsing the same text into a plain JSON document.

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

constexpr int kGiftCount = 10'000;

// A gift reply shaped as the service sends it.
std::string GiftReply(int nGifts) {
    std::string szJson = R"({"ret":0,"data":[)";
    for (int i = 0; i < nGifts; ++i) {
        fmt::format_to(std::back_inserter(szJson),
                       R"({}{{"senderid":{},"sendername":"玩家{}","sendersex":{},"senderfigure":{},"id":{},)"
                       R"("gifttype":{},"state":{},"type":{},"isnew":{}}})",
                       i == 0 ? "" : ",", 100'000 + i, i, i % 2, i % 7, 500'000 + i, i % 4, i % 3 == 0 ? 1 : 0, i % 5,
                       i % 2);
    }
    szJson += "]}";
    return szJson;
}

const std::string& TenThousandGifts() {
    static const std::string szReply = GiftReply(kGiftCount);
    return szReply;
}

void BM_BoostJsonParse(benchmark::State& state) {
    const std::string& szReply = TenThousandGifts();
    for (auto _ : state) {
        boost::json::value doc = boost::json::parse(szReply);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * szReply.size()));
}
BENCHMARK(BM_BoostJsonParse)->Unit(benchmark::kMicrosecond);

// From an empty record each time, as the gift collection does.
void BM_GetGiftList(benchmark::State& state) {
    const std::string& szReply = TenThousandGifts();
    const TGameJSON decoder;
    for (auto _ : state) {
        R4005protocol rec;
        decoder.GetGiftList(szReply, rec);
        if (rec.ret != 0 || rec.data.size() != kGiftCount) {
            state.SkipWithError("the gift reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * szReply.size()));
}
BENCHMARK(BM_GetGiftList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mossbell
