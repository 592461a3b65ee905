// The stream of play events: who hears what, in which order, and until when; the words of the vocabulary.

#include "events/EventStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace mossbell {
namespace {

// The notice text is the event's own name, so a test can tell from the text alone which event was
// heard. The notice is filled in for all kinds, so a filter has to go by the kind.
RPlayEvent Event(TPlayEvent Kind, std::string szUid = "1") {
    RPlayEvent Told{Kind, std::move(szUid)};
    Told.Notice.Event = Kind;
    Told.Notice.szText = std::string(EventName(Kind));
    return Told;
}

TEST(EventStreamTest, ListenersHearEveryEventInTheOrderTheySubscribedUntilTheyLeave) {
    TPlayEventStream Stream;
    std::vector<std::string> Heard;
    TEventSubscription First = Stream.Subscribe([&](const RPlayEvent& e) { Heard.push_back("1 " + e.szUid); });
    {
        // Lives only inside the braces; its destructor takes the listener off, so "b" reaches the
        // first listener alone.
        const TEventSubscription Second =
            Stream.Subscribe([&](const RPlayEvent& e) { Heard.push_back("2 " + e.szUid); });
        Stream.Publish(Event(TPlayEvent::RunEnded, "a"));
    }
    Stream.Publish(Event(TPlayEvent::InventoryRead, "b"));
    // The subscription passes to Moved and the listener stays on: the emptied First must not
    // cancel it.
    TEventSubscription Moved = std::move(First);
    Stream.Publish(Event(TPlayEvent::SessionCaptured, "c"));
    Moved.Cancel();
    // A second Cancel must do no harm.
    Moved.Cancel();
    Stream.Publish(Event(TPlayEvent::SessionLost, "d"));
    EXPECT_EQ(Heard, (std::vector<std::string>{"1 a", "2 a", "1 b", "1 c"}));
}

TEST(EventStreamTest, AListenerMayLeaveWhileHearingAndASubscriptionMayOutliveItsStream) {
    auto pStream = std::make_unique<TPlayEventStream>();
    int nHeard = 0;
    // Declared before it is filled because the listener refers to it and cancels through it.
    TEventSubscription Once;
    Once = pStream->Subscribe([&](const RPlayEvent&) {
        ++nHeard;
        Once.Cancel();
    });
    // The listener leaves from inside this call, so the stream must bear losing a listener while
    // it is calling it.
    pStream->Publish(Event(TPlayEvent::RunEnded));
    pStream->Publish(Event(TPlayEvent::RunEnded));
    EXPECT_EQ(nHeard, 1);

    TEventSubscription Late = pStream->Subscribe([](const RPlayEvent&) {});
    // The stream goes first here, so Late must not reach into it when it is cancelled.
    pStream.reset();
    Late.Cancel();  // nothing left to leave
}

TEST(EventStreamTest, NoticesOfHearsTheNoticesAlone) {
    const struct {
        TPlayEvent Kind;
        std::string_view szName;
        bool bNotice;
    } Cases[] = {
        {TPlayEvent::RunEnded, "run_ended", false},
        {TPlayEvent::InventoryRead, "inventory_read", false},
        {TPlayEvent::SessionCaptured, "capture", false},
        {TPlayEvent::SessionLost, "session_lost", true},
        {TPlayEvent::SessionRestored, "session_restored", true},
        {TPlayEvent::NetworkDown, "network_down", true},
        {TPlayEvent::NetworkRestored, "network_restored", true},
        {TPlayEvent::MiningStopped, "mining_stopped", true},
        {TPlayEvent::DailySummary, "daily_summary", true},
    };
    TPlayEventStream Stream;
    std::vector<std::string> Heard;
    const TEventSubscription Listening =
        Stream.Subscribe(NoticesOf([&](const RNotice& Notice) { Heard.push_back(Notice.szText); }));
    std::vector<std::string> Expected;
    for (const auto& Case : Cases) {
        EXPECT_EQ(EventName(Case.Kind), Case.szName);
        EXPECT_EQ(IsNotice(Case.Kind), Case.bNotice) << Case.szName;
        // All kinds are published, and the NoticesOf filter has to drop those marked false.
        Stream.Publish(Event(Case.Kind));
        if (Case.bNotice) {
            Expected.emplace_back(Case.szName);
        }
    }
    EXPECT_EQ(Heard, Expected);
}

TEST(EventStreamTest, PublishersOnManyThreadsWhileListenersComeAndGo) {
    TPlayEventStream Stream;
    std::atomic<int> nHeard{0};
    // The count is atomic because the four publishing threads call this listener at the same time.
    const TEventSubscription Always = Stream.Subscribe([&](const RPlayEvent&) { ++nHeard; });
    std::vector<std::thread> Publishers;
    for (int t = 0; t < 4; ++t) {
        Publishers.emplace_back([&Stream] {
            for (int n = 0; n < 1000; ++n) {
                Stream.Publish(Event(TPlayEvent::RunEnded));
            }
        });
    }
    // Each pass adds a listener and drops it at the closing brace, which changes the list while
    // the other threads publish.
    for (int n = 0; n < 200; ++n) {
        const TEventSubscription Brief = Stream.Subscribe([](const RPlayEvent&) {});
    }
    for (std::thread& Publisher : Publishers) {
        // All threads must end before the count is read and before the stream they refer to is
        // destroyed.
        Publisher.join();
    }
    // Four threads with 1000 events each: the steady listener misses none and hears none twice.
    EXPECT_EQ(nHeard, 4000);
}

TEST(PlayEventsTest, AchievementLabels) {
    EXPECT_EQ(AchievementLabel("boxes_opened"), "开箱");
    // The part after the colon goes into full-width brackets; a key without a known label comes
    // back unchanged, as below.
    EXPECT_EQ(AchievementLabel("food_eaten:3"), "吃食物（3）");
    EXPECT_EQ(AchievementLabel("something_new"), "something_new");
}

}  // namespace
}  // namespace mossbell
