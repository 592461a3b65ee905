/*
 * Gathers what the status answer holds and writes it as JSON. RemoteSessionOf and RemoteSlotsOf
 * read the live engine and scheduler, while ReadRemoteToday goes to the records file and gives
 * nothing when that fails. RemoteStatusJson works from the filled RRemoteStatus and the label
 * tables, without touching engine, scheduler or file, so it can run on another thread than the one
 * that took the snapshot.
 */
#include "remote/RemoteStatus.h"

#include "engine/Actions.h"
#include "engine/GameAction.h"
#include "records/RecordFile.h"
#include "records/RecordTable.h"
#include "scheduler/ActionScheduler.h"

#include <boost/json.hpp>

#include <cstdio>
#include <ctime>

namespace mossbell {

namespace json = boost::json;

// Without a default case, a compiler that checks enum switches can point out a session kind added
// without a name. The last return covers values outside the enumerators.
std::string_view RemoteSessionName(TRemoteSession Session) {
    switch (Session) {
        case TRemoteSession::Capturing:
            return "capturing";
        case TRemoteSession::Playing:
            return "playing";
        case TRemoteSession::SessionLost:
            return "session_lost";
        case TRemoteSession::NetworkDown:
            return "network_down";
    }
    return "capturing";
}

std::string RemoteStatusJson(const RRemoteStatus& Status) {
    json::array Slots;
    for (const RRemoteSlot& Slot : Status.Slots) {
        json::object o;
        o["slot"] = Slot.nSlot;
        o["on"] = Slot.bOn;
        o["count"] = Slot.nCount;
        o["threshold"] = Slot.nThreshold;
        o["next"] = Slot.nNextSeconds ? json::value(*Slot.nNextSeconds) : json::value(nullptr);
        o["state"] = Slot.szState;
        o["reason"] = Slot.szReason;
        o["next_at"] = Slot.NextAt ? json::value(LocalIsoTime(*Slot.NextAt)) : json::value(nullptr);
        Slots.push_back(std::move(o));
    }
    json::array Inventory;
    for (const std::int32_t nCount : Status.Inventory) {
        Inventory.push_back(nCount);
    }
    // What the page shows each number as, in the player's words, so that the page keeps no list of its own.
    json::array InventoryLabels;
    for (const std::string_view szName : kInventoryNames) {
        InventoryLabels.emplace_back(szName);
    }
    // The slots' actions and captions, from the table of actions.
    json::array SlotLabels;
    for (const RActionRow& Row : ActionRows()) {
        // Rows with slot 0 belong to no slot and are left out.
        if (Row.nSlot != 0) {
            SlotLabels.push_back(json::object{{"slot", Row.nSlot}, {"action", Row.szName}, {"caption", Row.szCaption}});
        }
    }
    json::object TodayLabels;
    json::object Today;
    // Without records "today" and its labels are still sent, as empty objects rather than null.
    if (Status.Today) {
        Today["runs"] = Status.Today->nRuns;
        Today["commands"] = Status.Today->nCommands;
        Today["refusals"] = Status.Today->nRefusals;
        Today["no_answer"] = Status.Today->nNoAnswer;
        json::object Items;
        // A json::object keeps insertion order, so the items are written in the order Today lists
        // them.
        for (const auto& [szItem, nCount] : Status.Today->Items) {
            Items[szItem] = nCount;
            TodayLabels[szItem] = AchievementLabel(szItem);
        }
        Today["items"] = std::move(Items);
        TodayLabels["runs"] = DayColumnLabel("runs");
        TodayLabels["commands"] = DayColumnLabel("commands");
        TodayLabels["refusals"] = DayColumnLabel("refusals");
        // The key sent is "no_answer", but the day table knows this column as
        // "transport_failures".
        TodayLabels["no_answer"] = DayColumnLabel("transport_failures");
    }
    json::array Log;
    for (const std::string& szLine : Status.Log) {
        Log.emplace_back(szLine);
    }

    json::object o;
    o["profile"] = Status.szProfile;
    o["character"] = Status.szCharacter;
    o["session"] = RemoteSessionName(Status.Session);
    o["paused"] = Status.bPaused;
    o["slots"] = std::move(Slots);
    o["inventory"] = std::move(Inventory);
    o["today"] = std::move(Today);
    o["log"] = std::move(Log);
    o["labels"] = {
        {"inventory", std::move(InventoryLabels)}, {"slots", std::move(SlotLabels)}, {"today", std::move(TodayLabels)}};
    return json::serialize(o);
}

std::string LocalIsoTime(TRecordClock::time_point Time) {
    const std::time_t t = TRecordClock::to_time_t(Time);
    std::tm Tm{};
    // The reentrant form, since several workers may format times at once.
    localtime_r(&t, &Tm);
    const int nOffset = static_cast<int>(Tm.tm_gmtoff / 60);  // minutes, at most a day
    // The sign is split off first, so that it is printed once: an offset of -12600 s is -210
    // minutes, printed as '-', 210 / 60 = 03 and 210 % 60 = 30, "-03:30".
    const int nAbs = (nOffset < 0 ? -nOffset : nOffset) % (24 * 60);
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", Tm.tm_year + 1900, Tm.tm_mon + 1,
                  Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec, nOffset < 0 ? '-' : '+', nAbs / 60, nAbs % 60);
    return sz;
}

TRemoteSession RemoteSessionOf(const TGameAction& Engine) {
    // A lost session stays lost until a new one is captured, whatever the network does meanwhile.
    if (Engine.SessionLost()) {
        return TRemoteSession::SessionLost;
    }
    if (Engine.NetworkDown()) {
        return TRemoteSession::NetworkDown;
    }
    // Reached only when the session is not lost and the network is up; an incomplete session then
    // counts as capturing.
    return Engine.Session().IsComplete() ? TRemoteSession::Playing : TRemoteSession::Capturing;
}

// Fills the number, switch, counts and seconds to the next run; szState, szReason and NextAt keep
// their defaults here. A slot that is off gets no seconds, which the JSON shows as null.
std::vector<RRemoteSlot> RemoteSlotsOf(const TActionScheduler& Scheduler, std::chrono::milliseconds Tick) {
    std::vector<RRemoteSlot> Slots;
    for (int nSlot = 1; nSlot <= TActionScheduler::kSlotCount; ++nSlot) {
        RRemoteSlot Slot;
        Slot.nSlot = nSlot;
        Slot.bOn = Scheduler.Switch(nSlot);
        Slot.nCount = Scheduler.Bar(nSlot);
        Slot.nThreshold = Scheduler.RunThreshold(nSlot);  // the row's, or this run's within the jitter
        if (Slot.bOn) {
            // The count itself, not the bar: a slot that just fired shows a full bar but starts again at 0.
            const std::int64_t nTicksLeft = Slot.nThreshold - Scheduler.AutoTime(nSlot);
            const std::int64_t nMs = nTicksLeft * Tick.count();
            // Rounded up, so a slot with time left never shows 0: 7 ticks of 250 ms are 1750 ms,
            // (1750 + 999) / 1000 = 2 seconds, while exactly 2000 ms stays 2.
            Slot.nNextSeconds = (nMs + 999) / 1000;
        }
        Slots.push_back(Slot);
    }
    return Slots;
}

RRemoteToday RemoteTodayOf(const RDayTotals& Day) {
    const RRunTotals Sum = DayRunTotals(Day);
    RRemoteToday Today;
    Today.nRuns = Sum.nRuns;
    Today.nCommands = Sum.nCommands;
    Today.nRefusals = Sum.nRefusals;
    Today.nNoAnswer = Sum.nTransportFailures;
    Today.Items = ItemsInColumnOrder(Day.Items);
    return Today;
}

std::optional<RRemoteToday> ReadRemoteToday(const std::filesystem::path& File, std::string_view szUid) {
    try {
        TRecordReader Reader(File);
        // Asks for one day only, so back() is that day once the list is known not to be empty.
        const std::vector<RDayTotals> Days = Reader.DailyTotals(Reader.CharacterToShow(szUid), 1);
        if (Days.empty()) {
            return std::nullopt;
        }
        return RemoteTodayOf(Days.back());
    } catch (const std::exception&) {
        // An unreadable file costs only today's figures: the exception ends here, and the rest of
        // the status is still answered.
        return std::nullopt;
    }
}

}  // namespace mossbell
