// A burst of records from several runs at once while a reader reads the file: under ThreadSanitizer no race,
// every record arrives, batches fill up, and a reader only ever sees whole batches.

#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "support/TempDir.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

TEST(RecordStoreConcurrencyTest, ABurstFromManyThreadsArrivesInFullBatches) {
    constexpr int kThreads = 8;
    constexpr int kRunsEach = 300;
    constexpr int kEventsEach = 10;
    constexpr std::size_t kBatch = 256;
    constexpr std::size_t kTotal = kThreads * (kRunsEach + kEventsEach);

    TempDir Dir;
    TRecordStore::ROptions Options;
    Options.nBatchLimit = kBatch;
    Options.BatchDelay = 1h;  // only full batches until Flush
    StoreLog Log;
    TRecordStore Store(Dir.path() / "history.db", Log.Sink(), Options);
    const auto Noon = LocalTime(2024, 6, 1, 12);

    std::atomic<bool> bWriting{true};
    std::atomic<int> nReads{0};
    // A reader beside the writer: boxes and runs are written in one transaction, so it sees them agree.
    std::thread Reader([&] {
        std::unique_ptr<TRecordReader> pReader;
        // At least one read after the last batch, whenever the reader got its first.
        while (bWriting || nReads == 0) {
            try {
                if (!pReader) {
                    pReader = std::make_unique<TRecordReader>(Store.Path());
                }
                const RDayTotals Day = pReader->DailyTotals("", 1, Noon)[0];
                const auto It = Day.Runs.find("openbox");
                const std::int64_t nRuns = It == Day.Runs.end() ? 0 : It->second.nRuns;
                const auto Boxes = Day.Items.find("boxes_opened");
                EXPECT_EQ(Boxes == Day.Items.end() ? 0 : Boxes->second, nRuns);
                ++nReads;
            } catch (const TRecordError&) {
                // The writer has not made the file yet.
            }
        }
    });

    std::vector<std::thread> Runs;
    for (int t = 0; t < kThreads; ++t) {
        Runs.emplace_back([&, t] {
            for (int n = 0; n < kRunsEach; ++n) {
                RActionRun Run{"openbox", Noon + n * 1s, Noon + n * 1s + 500ms, 2, n % 2, 0, {}, {}};
                Run.Add(items::kBoxesOpened);
                Store.RecordRun(std::move(Run));
                if (n % (kRunsEach / kEventsEach) == 0) {
                    Store.RecordEvent("", TPlayEvent::NetworkDown, std::to_string(t), Noon + n * 1s);
                }
            }
        });
    }
    for (std::thread& Thread : Runs) {
        Thread.join();
    }
    ASSERT_TRUE(Store.Flush(60s));
    bWriting = false;
    Reader.join();

    EXPECT_GT(nReads, 0);
    EXPECT_TRUE(Log.Lines().empty());
    const TRecordStore::RStats Stats = Store.Stats();
    EXPECT_EQ(Stats.nWritten, kTotal);
    EXPECT_EQ(Stats.nDropped, 0u);
    EXPECT_EQ(Stats.nBatches, (kTotal + kBatch - 1) / kBatch);

    TRecordReader Check(Store.Path());
    const RDayTotals Day = Check.DailyTotals("", 1, Noon)[0];
    EXPECT_EQ(Day.Items.at("boxes_opened"), kThreads * kRunsEach);
    EXPECT_EQ(Day.Runs.at("openbox"), (RRunTotals{kThreads * kRunsEach, 2 * kThreads * kRunsEach,
                                                  kThreads * kRunsEach / 2, 0, kThreads * kRunsEach * 500ms}));
    EXPECT_EQ(Check.Events("", Noon, Noon + 1h).size(), static_cast<std::size_t>(kThreads * kEventsEach));
}

// Two programs writing one file at once, as two runners on one records file would: each store is a writer of
// its own. Characters 1 and 2 have one writer each, character 3 both; batches of two records, so that their
// transactions interleave. Every character's series is exact: its own points in its own order, and the shared
// one only ever counts that one of the writers recorded.
TEST(RecordStoreConcurrencyTest, TwoWritersOfOneFileKeepEachCharactersSeriesExact) {
    constexpr int kPoints = 300;
    TempDir Dir;
    TRecordStore::ROptions Options;
    Options.nBatchLimit = 2;
    Options.BatchDelay = 0ms;
    Options.BusyTimeout = 30s;
    const auto Start = LocalTime(2024, 6, 1, 12);
    // Writer w's point n: copper tells the writer and the point; the other counts move with it.
    const auto Point = [](int w, int n) {
        TInventoryCounts c{};
        c[0] = w * 100000 + n;
        c[1 + static_cast<std::size_t>(n % 17)] = n * (w + 1);
        return c;
    };
    std::vector<std::string> Lines;
    std::mutex LinesMutex;
    const auto Sink = [&](const std::string& szLine) {
        std::lock_guard Lock(LinesMutex);
        Lines.push_back(szLine);
    };
    {
        // The file is made first: what is shown here is writing, not two programs making one file in the same
        // instant.
        TRecordStore Maker(Dir.path() / "history.db", Sink, Options);
        Maker.RecordInventory("0", TInventoryCounts{}, Start);
        ASSERT_TRUE(Maker.Flush(60s));
    }
    {
        TRecordStore A(Dir.path() / "history.db", Sink, Options);
        TRecordStore B(Dir.path() / "history.db", Sink, Options);
        std::thread WriterA([&] {
            for (int n = 0; n < kPoints; ++n) {
                A.RecordInventory("1", Point(1, n), Start + n * 1s);
                A.RecordInventory("3", Point(3, n), Start + n * 1s);
            }
        });
        std::thread WriterB([&] {
            for (int n = 0; n < kPoints; ++n) {
                B.RecordInventory("2", Point(2, n), Start + n * 1s);
                B.RecordInventory("3", Point(4, n), Start + n * 1s + 500ms);
            }
        });
        WriterA.join();
        WriterB.join();
        ASSERT_TRUE(A.Flush(60s));
        ASSERT_TRUE(B.Flush(60s));
        EXPECT_EQ(A.Stats().nDropped + B.Stats().nDropped, 0u);
    }
    EXPECT_TRUE(Lines.empty()) << Lines.front();

    TRecordReader Reader(Dir.path() / "history.db");
    for (const auto& [szUid, w] : {std::pair{"1", 1}, std::pair{"2", 2}}) {
        const auto Series = Reader.InventorySeries(szUid, Start - 1h, Start + 1h);
        ASSERT_EQ(Series.size(), static_cast<std::size_t>(kPoints)) << szUid;
        for (int n = 0; n < kPoints; ++n) {
            ASSERT_EQ(Series[static_cast<std::size_t>(n)].Counts, Point(w, n)) << szUid << " point " << n;
        }
    }
    const auto Shared = Reader.InventorySeries("3", Start - 1h, Start + 1h);
    int nLastA = -1;
    int nLastB = -1;
    for (const RInventoryPoint& P : Shared) {
        const int w = P.Counts[0] / 100000;
        const int n = P.Counts[0] % 100000;
        ASSERT_TRUE(w == 3 || w == 4) << P.Counts[0];
        ASSERT_EQ(P.Counts, Point(w, n)) << "a point of the shared character that nobody recorded";
        int& nLast = w == 3 ? nLastA : nLastB;
        EXPECT_GT(n, nLast) << "each writer's points in its own order";
        nLast = n;
    }
    EXPECT_EQ(nLastA, kPoints - 1);
    EXPECT_EQ(nLastB, kPoints - 1);
    EXPECT_EQ(Reader.LastCharacter().size(), 1u);
}

}  // namespace
}  // namespace mossbell::test
