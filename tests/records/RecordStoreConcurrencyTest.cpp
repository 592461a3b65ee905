// A burst of records from several runs at once while a reader reads the file: under ThreadSanitizer no race,
// every record arrives, batches fill up, and a reader only ever sees whole batches.

#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "support/TempDir.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
                const RDayTotals Day = pReader->DailyTotals(1, Noon)[0];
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
                RActionRun Run{"openbox", Noon + n * 1s, Noon + n * 1s + 500ms, 2, n % 2, 0, {}};
                Run.Add(items::kBoxesOpened);
                Store.RecordRun(std::move(Run));
                if (n % (kRunsEach / kEventsEach) == 0) {
                    Store.RecordEvent(TRecordEvent::NetworkDown, std::to_string(t), Noon + n * 1s);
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
    const RDayTotals Day = Check.DailyTotals(1, Noon)[0];
    EXPECT_EQ(Day.Items.at("boxes_opened"), kThreads * kRunsEach);
    EXPECT_EQ(Day.Runs.at("openbox"), (RRunTotals{kThreads * kRunsEach, 2 * kThreads * kRunsEach,
                                                  kThreads * kRunsEach / 2, 0, kThreads * kRunsEach * 500ms}));
    EXPECT_EQ(Check.Events(Noon, Noon + 1h).size(), static_cast<std::size_t>(kThreads * kEventsEach));
}

}  // namespace
}  // namespace mossbell::test
