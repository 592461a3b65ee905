// A year of play in the record file, with every automatic action on: the file must stay small, and the
// window's 30-day views must read quickly. The year is written through the store itself, once, before the
// queries are measured; the file's size is reported with them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "records/Records.h"
#include "settings/untIniOptions.h"

namespace mossbell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A small fixed generator, so that every run writes the same year.
class TNumbers {
  public:
    std::uint32_t Next(std::uint32_t nBelow) {
        F_n = F_n * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(F_n >> 33) % nBelow;
    }

  private:
    std::uint64_t F_n = 42;
};

struct RYear {
    fs::path Folder;
    fs::path File;
    TRecordClock::time_point End;
    std::uintmax_t nBytes = 0;  // the file with its write-ahead log, after the store closed
    std::uintmax_t nRecords = 0;
};

const char* const kFoods[3] = {"面包", "烤鱼", "蛋糕"};

struct RPeriodic {
    const char* szAction;
    std::chrono::seconds Period;
};
// The actions and their periods when all are on: boxes, bag, arena, workshop, food, mining, and the
// inventory refresh of the panel.
constexpr RPeriodic kActions[] = {{"openbox", 30s}, {"cleanbag", 180s}, {"battle", 180s}, {"gongfang", 145s},
                                  {"food", 120s},   {"wakuang", 5s},    {"refresh", 30s}};

RActionRun MakeRun(const RPeriodic& Action, TRecordClock::time_point Start, TNumbers& Numbers) {
    RActionRun Run{
        Action.szAction, Start, Start + std::chrono::milliseconds(200 + Numbers.Next(3000)), 0, 0, 0, {}, {}};
    const std::string szAction = Action.szAction;
    Run.nCommands = 1 + Numbers.Next(4);
    Run.nRefusals = Numbers.Next(20) == 0 ? 1 : 0;
    Run.nTransportFailures = Numbers.Next(200) == 0 ? 1 : 0;
    if (szAction == "openbox") {
        Run.Add(items::kBoxesOpened, 1 + Numbers.Next(3));
    } else if (szAction == "cleanbag") {
        Run.Add(items::kBagEntriesUsed, Numbers.Next(6));
    } else if (szAction == "battle") {
        const std::uint32_t nWon = Numbers.Next(4);
        Run.Add(items::kArenaWon, nWon);
        Run.Add(items::kArenaLost, 3 - nWon);
        Run.Add(items::kArenaBoxes, Numbers.Next(2));
    } else if (szAction == "gongfang") {
        Run.Add(items::kWorkCollected, Numbers.Next(3));
        Run.Add(items::kWorkStarted, Numbers.Next(3));
    } else if (szAction == "food") {
        Run.Add(FoodEatenItem(kFoods[Numbers.Next(3)]), Numbers.Next(2));
    } else if (szAction == "wakuang") {
        Run.Add(CellsDugItem(KuangKinds[Numbers.Next(KuangKindCount)].szCaption));
    }
    return Run;
}

// Writes the year through a store, an hour at a time, waiting for each hour to be written so that the queue
// never overflows.
RYear WriteYear() {
    RYear Year;
    std::string szFolder = (fs::temp_directory_path() / "mossbell-records-XXXXXX").string();
    if (!mkdtemp(szFolder.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    Year.Folder = szFolder;
    Year.File = Year.Folder / "history.db";

    const TRecordClock::time_point Start = TRecordClock::from_time_t(1672531200);  // 2023-01-01 00:00 UTC
    Year.End = Start + std::chrono::hours(24 * 365);
    TNumbers Numbers;
    TRecordStore::ROptions Options;
    Options.nQueueLimit = 100000;
    Options.nBatchLimit = 5000;
    {
        TRecordStore Store(
            Year.File, [](const std::string& szLine) { fmt::print(stderr, "{}\n", szLine); }, Options);
        TInventoryCounts Counts{};
        for (std::size_t i = 0; i < Counts.size(); ++i) {
            Counts[i] = static_cast<std::int32_t>(1000 + Numbers.Next(50000));
        }
        for (TRecordClock::time_point Hour = Start; Hour < Year.End; Hour += 1h) {
            for (std::chrono::seconds s{0}; s < 1h; s += 5s) {
                const TRecordClock::time_point Now = Hour + s;
                for (const RPeriodic& Action : kActions) {
                    if (s % Action.Period == 0s) {
                        Store.RecordRun(MakeRun(Action, Now, Numbers));
                        ++Year.nRecords;
                    }
                }
                // The inventory changes every half minute: a few counts go up or down.
                if (s % 30s == 0s) {
                    for (std::uint32_t n = 1 + Numbers.Next(4); n > 0; --n) {
                        Counts[Numbers.Next(kInventoryCounts)] += static_cast<std::int32_t>(Numbers.Next(400)) - 100;
                    }
                    Store.RecordInventory("", Counts, Now);
                    ++Year.nRecords;
                }
            }
            // A few notices a day.
            if (Numbers.Next(8) == 0) {
                Store.RecordEvent("", TPlayEvent::NetworkDown, "网络中断", Hour + 10min);
                Store.RecordEvent("", TPlayEvent::NetworkRestored, "网络恢复", Hour + 12min);
                Year.nRecords += 2;
            }
            if (!Store.Flush(10min)) {
                fmt::print(stderr, "the store did not keep up\n");
                std::exit(1);
            }
        }
        if (!Store.Recording()) {
            std::exit(1);
        }
    }
    for (const auto& Entry : fs::directory_iterator(Year.Folder)) {
        Year.nBytes += Entry.file_size();
    }
    return Year;
}

const RYear& Year() {
    static const RYear Filled = [] {
        RYear y = WriteYear();
        std::atexit([] { fs::remove_all(Year().Folder); });
        return y;
    }();
    return Filled;
}

void Report(benchmark::State& state) {
    state.counters["file_MB"] = static_cast<double>(Year().nBytes) / (1024.0 * 1024.0);
    state.counters["records"] = static_cast<double>(Year().nRecords);
}

void BM_InventorySeries30Days(benchmark::State& state) {
    const RYear& y = Year();
    std::size_t nPoints = 0;
    for (auto _ : state) {
        TRecordReader Reader(y.File);
        const auto Points = Reader.InventorySeries("", y.End - std::chrono::hours(24 * 30), y.End);
        nPoints = Points.size();
        benchmark::DoNotOptimize(Points.data());
    }
    state.counters["points"] = static_cast<double>(nPoints);
    Report(state);
}
BENCHMARK(BM_InventorySeries30Days)->Unit(benchmark::kMillisecond);

void BM_DailyTotals30Days(benchmark::State& state) {
    const RYear& y = Year();
    for (auto _ : state) {
        TRecordReader Reader(y.File);
        const auto Days = Reader.DailyTotals("", 30, y.End - 1s);
        benchmark::DoNotOptimize(Days.data());
    }
    Report(state);
}
BENCHMARK(BM_DailyTotals30Days)->Unit(benchmark::kMillisecond);

// What the records page reads when it opens on 30 days: both views, from one reader.
void BM_RecordsPage30Days(benchmark::State& state) {
    const RYear& y = Year();
    for (auto _ : state) {
        TRecordReader Reader(y.File);
        const auto Points = Reader.InventorySeries("", y.End - std::chrono::hours(24 * 30), y.End);
        const auto Days = Reader.DailyTotals("", 30, y.End - 1s);
        benchmark::DoNotOptimize(Points.data());
        benchmark::DoNotOptimize(Days.data());
    }
    Report(state);
}
BENCHMARK(BM_RecordsPage30Days)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mossbell
