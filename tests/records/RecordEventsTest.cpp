// The records made of the engine's events: each kind lands where the store kept it before, under the names the
// file has always held.

#include "records/RecordEvents.h"
#include "records/RecordFile.h"
#include "support/TempDir.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

// Publishes events of nine kinds on a stream whose listener writes to a store, then reads the file
// back through TRecordReader. The order matters: the subscription is cancelled before the last
// publish, and the store is flushed before the reader opens the file, because records are written
// in batches. Runs become totals, readings become inventory points, and the rest become event
// rows.
TEST(RecordEventsTest, EveryKindBecomesTheRecordItAlwaysWas) {
    TempDir Dir;
    StoreLog Log;
    TRecordStore::ROptions Options;
    // A short wait for the batch, so that the test isn't held up by it.
    Options.BatchDelay = 10ms;
    auto pStore = std::make_shared<TRecordStore>(Dir.path() / "history.db", Log.Sink(), Options);
    TPlayEventStream Stream;
    TEventSubscription Recording = Stream.Subscribe(RecordsListener(pStore));

    const auto At = LocalTime(2026, 12, 14, 9);
    RPlayEvent Ended{TPlayEvent::RunEnded, "7", At};
    // Three commands, one refusal, no transport failure and two seconds of work; the same numbers
    // come back in the day's totals below.
    Ended.Run = RActionRun{"openbox", At, At + 2s, 3, 1, 0, {}, "7"};
    Ended.Run.Add(items::kBoxesOpened, 2);
    Stream.Publish(Ended);
    RPlayEvent Read{TPlayEvent::InventoryRead, "7", At};
    Read.Counts = TInventoryCounts{4, 5};
    Stream.Publish(Read);
    Stream.Publish(RPlayEvent{TPlayEvent::SessionCaptured, "7", At + 1s});
    // The notices: each with its text, the daily summary not at all (the runs are its record).
    int nSecond = 2;
    for (const TPlayEvent Kind : {TPlayEvent::SessionLost, TPlayEvent::SessionRestored, TPlayEvent::NetworkDown,
                                  TPlayEvent::NetworkRestored, TPlayEvent::MiningStopped, TPlayEvent::DailySummary}) {
        // Each notice is a second later than the one before, starting after the capture at one
        // second, so the order of the rows read back is settled.
        RPlayEvent Told{Kind, "7", At + std::chrono::seconds(nSecond++)};
        Told.Notice = RNotice{Kind, "title", "text of " + std::string(EventName(Kind)), "Hero", Told.Time};
        Stream.Publish(Told);
    }
    Recording.Cancel();
    Stream.Publish(Read);  // heard by nobody
    ASSERT_TRUE(pStore->Flush(30s));

    TRecordReader Reader(Dir.path() / "history.db");
    // The list ends with the day asked for, so its last entry is the day of the events.
    const RDayTotals Day = Reader.DailyTotals("7", 1, At).back();
    EXPECT_EQ(Day.Items, (std::map<std::string, std::int64_t>{{"boxes_opened", 2}}));
    EXPECT_EQ(Day.Runs.at("openbox"), (RRunTotals{1, 3, 1, 0, 2s}));
    const auto Points = Reader.InventorySeries("7", At - 1h, At + 1h);
    ASSERT_EQ(Points.size(), 1u);
    EXPECT_EQ(Points[0].Counts, Read.Counts);
    std::vector<std::pair<std::string, std::string>> Events;
    for (const REventRecord& Event : Reader.Events("7", At - 1h, At + 1h)) {
        Events.emplace_back(Event.szEvent, Event.szText);
    }
    // The capture event was published without any text; "userid=7" is made from its character on
    // the way to the store.
    EXPECT_EQ(Events, (std::vector<std::pair<std::string, std::string>>{
                          {"capture", "userid=7"},
                          {"session_lost", "text of session_lost"},
                          {"session_restored", "text of session_restored"},
                          {"network_down", "text of network_down"},
                          {"network_restored", "text of network_restored"},
                          {"mining_stopped", "text of mining_stopped"},
                      }));
    // One run, one inventory point, one capture and five notices make eight. The daily summary
    // adds nothing.
    EXPECT_EQ(pStore->Stats().nWritten, 8u);
}

}  // namespace
}  // namespace mossbell::test
