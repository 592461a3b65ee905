/*
 * Collects inventory counts, finished runs and events from the program's threads and writes them
 * to the SQLite record file on one background thread. The Record methods push onto a bounded queue
 * in TShared, under its mutex; Write opens the file, takes records off in batches and hands each
 * batch to TWriter, which stores it in one transaction. Only the writing thread touches the
 * database. When the file cannot be opened or a write fails, TurnOff ends recording for the life
 * of the store, while callers go on as before. The destructor lets the queue drain before it
 * returns.
 */
#include "records/RecordStore.h"

#include "records/RecordFile.h"
#include "records/SqliteDb.h"
#include "text/TextDecode.h"

#include <fmt/format.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

namespace mossbell {

namespace {

// A queued point carries the whole counts, not a change: whether it is stored in full, as a change
// or not at all is decided only inside the write transaction, against the last point the file then
// holds.
struct RInventoryRecord {
    std::string szUid;
    TRecordClock::time_point Time;
    TInventoryCounts Counts;
};

using TRecord = std::variant<RInventoryRecord, RActionRun, REventRecord>;

// Local time as "yyyymmdd-hhmmss". tm_year counts from 1900 and tm_mon from 0, so 5 March 2024,
// 14:07:09 (tm_year 124, tm_mon 2) gives "20240305-140709".
std::string LocalStamp(TRecordClock::time_point Time) {
    const std::time_t t = TRecordClock::to_time_t(Time);
    std::tm Tm{};
    localtime_r(&t, &Tm);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour,
                       Tm.tm_min, Tm.tm_sec);
}

// Appends to the whole file name and leaves the extension alone, as SQLite does for its companion
// files: "a.db" with "-wal" becomes "a.db-wal".
std::filesystem::path WithSuffix(const std::filesystem::path& Path, const std::string& szSuffix) {
    return std::filesystem::path(Path.string() + szSuffix);
}

// Moves a damaged file aside under a name no file has yet, with its write-ahead log and shared-memory index,
// which belong to it. Returns the new name.
std::filesystem::path MoveAside(const std::filesystem::path& Path) {
    const std::string szBase = ".corrupt-" + LocalStamp(TRecordClock::now());
    std::string szSuffix = szBase;
    // A name counts as taken if only a log exists under it, because SQLite would take that log as
    // belonging to the file moved there. For "a.db" the names tried are
    // "a.db.corrupt-20240305-140709", then the same with "-2", "-3" and so on.
    for (int n = 2; std::filesystem::exists(WithSuffix(Path, szSuffix)) ||
                    std::filesystem::exists(WithSuffix(Path, szSuffix + "-wal"));
         ++n) {
        szSuffix = szBase + "-" + std::to_string(n);
    }
    const std::filesystem::path Target = WithSuffix(Path, szSuffix);
    // This overload throws filesystem_error when the file cannot be renamed, and Write then ends
    // recording instead of opening a new file over the damaged one.
    std::filesystem::rename(Path, Target);
    // The companions take the new name as their stem, so that they still match the moved database.
    // They may be absent, and errors here go into Error instead of being thrown.
    for (const char* szCompanion : {"-wal", "-shm"}) {
        std::error_code Error;
        if (std::filesystem::exists(WithSuffix(Path, szCompanion), Error)) {
            std::filesystem::rename(WithSuffix(Path, szCompanion), WithSuffix(Target, szCompanion), Error);
        }
    }
    return Target;
}

// The writer's connection, at the current version, before any statement is prepared on it.
struct TOpenedFile {
    TOpenedFile(const std::filesystem::path& Path, std::chrono::milliseconds BusyTimeout)
        : Db(Path, TSqliteDb::TMode::ReadWriteCreate) {
        // Set before the first access, so that the check, the switch to WAL and the migration also
        // wait for another program's lock instead of failing at once.
        Db.SetBusyTimeout(static_cast<int>(BusyTimeout.count()));
        // Before anything changes: a file from a newer program or another one stays as it is.
        CheckRecordFile(Db);
        // Readers (the window, the command line) see committed batches while the next one is written; a
        // power cut may lose the last batches but never damages the file.
        Db.Exec("PRAGMA journal_mode = WAL");
        Db.Exec("PRAGMA synchronous = NORMAL");
        MigrateRecordFile(Db);
    }
    TSqliteDb Db;
};

// The writer's connection with its statements, and what it remembers of each character's inventory.
class TWriter {
  public:
    TWriter(const std::filesystem::path& Path, std::chrono::milliseconds BusyTimeout) : F_file(Path, BusyTimeout) {
        // Each character's last point, read now so that a damaged file shows while it can still be moved aside.
        TSqliteStatement Uids(F_db, "SELECT DISTINCT uid FROM inventory");
        while (Uids.Step()) {
            const std::string szUid = Uids.Text(0);
            F_last[szUid] = ReadLastInventory(F_db, szUid);
        }
    }

    // One transaction. Runs of one action in one local hour are added up before they reach the file.
    void WriteBatch(const std::vector<TRecord>& Batch) {
        // The extreme starting values make the first run's times win both comparisons, so no flag
        // for "no run yet" is needed. An entry exists only once a run has been added to it, so the
        // extremes never reach the file.
        struct RHourRun {
            RRunTotals Totals;
            std::int64_t nFirstStart = INT64_MAX;
            std::int64_t nLastEnd = INT64_MIN;
        };
        std::map<std::tuple<std::string, std::int64_t, std::string>, RHourRun> Runs;
        std::map<std::tuple<std::string, std::int64_t, std::string>, std::int64_t> Items;
        std::map<std::string, std::int64_t> Seen;
        // Keeps the latest time per character for the characters table. try_emplace leaves an
        // existing entry as it is, hence the separate max. Records without a user id are stored
        // but make no character row.
        const auto See = [&Seen](const std::string& szUid, std::int64_t nMs) {
            if (!szUid.empty()) {
                auto [It, bNew] = Seen.try_emplace(szUid, nMs);
                It->second = std::max(It->second, nMs);
            }
        };

        TSqliteTransaction Transaction(F_db);
        // What another program appended since our last transaction shows from here on, and nobody else
        // writes until this one ends.
        F_checked.clear();
        for (const TRecord& Record : Batch) {
            if (const auto* pInventory = std::get_if<RInventoryRecord>(&Record)) {
                // The stored time is used, not the record's own, since the two differ when the
                // clock was set back. Counts equal to the last point store nothing and so do not
                // move last_seen.
                if (const auto nMs = WriteInventory(*pInventory)) {
                    See(pInventory->szUid, *nMs);
                }
            } else if (const auto* pRun = std::get_if<RActionRun>(&Record)) {
                // A run belongs entirely to the local hour it started in: one from 10:58 to 11:03
                // adds its five minutes of busy time and its items to the hour of 10:00, and
                // nothing to 11:00.
                const std::int64_t nHour = LocalHourKey(pRun->Start);
                RHourRun& Run = Runs[{pRun->szUid, nHour, pRun->szAction}];
                Run.Totals.nRuns += 1;
                Run.Totals.nCommands += pRun->nCommands;
                Run.Totals.nRefusals += pRun->nRefusals;
                Run.Totals.nTransportFailures += pRun->nTransportFailures;
                // A clock set back during a run can put End before Start; such a run adds 0
                // instead of taking time away from the others in its hour.
                Run.Totals.Busy +=
                    std::max(std::chrono::milliseconds(0),
                             std::chrono::duration_cast<std::chrono::milliseconds>(pRun->End - pRun->Start));
                Run.nFirstStart = std::min(Run.nFirstStart, ToUnixMs(pRun->Start));
                Run.nLastEnd = std::max(Run.nLastEnd, ToUnixMs(pRun->End));
                for (const auto& [szItem, nCount] : pRun->Items) {
                    Items[{pRun->szUid, nHour, szItem}] += nCount;
                }
                See(pRun->szUid, ToUnixMs(pRun->End));
            } else {
                const auto& Event = std::get<REventRecord>(Record);
                F_insertEvent.Bind(1, ToUnixMs(Event.Time))
                    .Bind(2, Event.szEvent)
                    .Bind(3, Event.szText)
                    .Bind(4, Event.szUid)
                    .Run();
                See(Event.szUid, ToUnixMs(Event.Time));
            }
        }
        // The sums are written after the loop, when each key's total for the batch is complete:
        // forty runs of one action in one hour cost one statement instead of forty.
        for (const auto& [Key, Run] : Runs) {
            F_addRun.Bind(1, std::get<0>(Key))
                .Bind(2, std::get<1>(Key))
                .Bind(3, std::get<2>(Key))
                .Bind(4, Run.Totals.nRuns)
                .Bind(5, Run.Totals.nCommands)
                .Bind(6, Run.Totals.nRefusals)
                .Bind(7, Run.Totals.nTransportFailures)
                .Bind(8, Run.Totals.Busy.count())
                .Bind(9, Run.nFirstStart)
                .Bind(10, Run.nLastEnd)
                .Run();
        }
        for (const auto& [Key, nCount] : Items) {
            F_addItem.Bind(1, std::get<0>(Key))
                .Bind(2, std::get<1>(Key))
                .Bind(3, std::get<2>(Key))
                .Bind(4, nCount)
                .Run();
        }
        for (const auto& [szUid, nMs] : Seen) {
            F_seeCharacter.Bind(1, szUid).Bind(2, nMs).Run();
        }
        Transaction.Commit();
    }

  private:
    // The point's time when it was stored.
    std::optional<std::int64_t> WriteInventory(const RInventoryRecord& Record) {
        // A character met for the first time gets an empty entry here. Last is a reference into
        // the map, so both the fresh read and the step made by NextInventoryPoint are remembered
        // for the next record.
        std::optional<RLastInventory>& Last = F_last[Record.szUid];
        // The change is made from the character's last point as the file holds it: ours, unless another
        // program appended to the series since (then read it anew), once a transaction.
        if (F_checked.insert(Record.szUid).second) {
            // insert() reports true only for the character's first point in this transaction;
            // later points build on Last without another query.
            F_lastTime.Bind(1, Record.szUid);
            // INT64_MIN: no point of the character.
            const std::int64_t nFileLast = F_lastTime.Step() ? F_lastTime.Int(0) : INT64_MIN;
            // Ends the query so that the statement can be bound again; SQLite refuses to bind a
            // statement that is still being stepped.
            F_lastTime.Reset();
            const std::int64_t nOurLast = Last ? ToUnixMs(Last->Point.Time) : INT64_MIN;
            // Times alone are compared. If the file's last point is at 5000 and ours at 4000,
            // another program has appended and the series is read again; if both are INT64_MIN,
            // the series is empty and there is nothing to read.
            if (nFileLast != nOurLast) {
                Last = ReadLastInventory(F_db, Record.szUid);
            }
        }
        const auto Stored = NextInventoryPoint(Last, Record.Time, Record.Counts);
        if (!Stored) {
            return std::nullopt;
        }
        F_insertInventory.Bind(1, Record.szUid)
            .Bind(2, Stored->nMs)
            .Bind(3, Stored->bFull ? 1 : 0)
            .BindBlob(4, Stored->Bytes)
            .Run();
        return Stored->nMs;
    }

    // Must stay the first member. Its constructor finishes the migration before the statements
    // below are prepared against the current tables, and as members are destroyed in reverse
    // order, the statements go before the connection they use.
    TOpenedFile F_file;
    TSqliteDb& F_db = F_file.Db;
    std::map<std::string, std::optional<RLastInventory>> F_last;  // by user id: the series as we left it
    std::set<std::string> F_checked;                              // series compared with the file in this transaction

    TSqliteStatement F_lastTime{F_db, "SELECT t FROM inventory WHERE uid = ?1 ORDER BY t DESC LIMIT 1"};
    TSqliteStatement F_insertInventory{F_db, "INSERT INTO inventory(uid, t, full, counts) VALUES (?1, ?2, ?3, ?4)"};
    TSqliteStatement F_insertEvent{F_db, "INSERT INTO events(t, event, text, uid) VALUES (?1, ?2, ?3, ?4)"};
    // "excluded" is the row the insert tried to add. If the hour holds 5 runs with first_start
    // 1000 and the batch brings 3 with first_start 900, the row becomes 8 runs from 900. Batches
    // can therefore split an hour anywhere, and a restart within the hour goes on adding to the
    // same row.
    TSqliteStatement F_addRun{F_db,
                              "INSERT INTO run_hours(uid, hour, action, runs, commands, refusals, "
                              "transport_failures, busy_ms, first_start, last_end) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                              "ON CONFLICT(uid, hour, action) DO UPDATE SET runs = runs + excluded.runs, "
                              "commands = commands + excluded.commands, refusals = refusals + excluded.refusals, "
                              "transport_failures = transport_failures + excluded.transport_failures, "
                              "busy_ms = busy_ms + excluded.busy_ms, "
                              "first_start = min(first_start, excluded.first_start), "
                              "last_end = max(last_end, excluded.last_end)"};
    TSqliteStatement F_addItem{F_db,
                               "INSERT INTO item_hours(uid, hour, item, count) VALUES (?1, ?2, ?3, ?4) "
                               "ON CONFLICT(uid, hour, item) DO UPDATE SET count = count + excluded.count"};
    // The max keeps last_seen from going back when a batch carries older times than the file.
    TSqliteStatement F_seeCharacter{F_db,
                                    "INSERT INTO characters(uid, last_seen) VALUES (?1, ?2) "
                                    "ON CONFLICT(uid) DO UPDATE SET last_seen = max(last_seen, excluded.last_seen)"};
};

}  // namespace

// What the callers and the writing thread share. Both hold it through a shared_ptr, so it lasts as
// long as either uses it.
struct TRecordStore::TShared {
    TShared(std::filesystem::path PathIn, TLogSink fnLogIn, ROptions OptionsIn)
        : Path(std::move(PathIn)),
          szFile(WithoutControls(Path.string())),
          Options(OptionsIn),
          fnLog(std::move(fnLogIn)) {}

    // Declared before szFile because members are initialised in this order and szFile is made from
    // Path; PathIn has been moved from by then.
    const std::filesystem::path Path;
    const std::string szFile;  // the path as the log shows it
    const ROptions Options;

    // Guards the fields from Queue to Stats. Changed serves both directions, waking the writer for
    // records and Flush callers for progress, so it is signalled with notify_all: notify_one could
    // wake the wrong side.
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<TRecord> Queue;
    std::size_t nQueued = 0;  // records ever accepted
    std::size_t nDone = 0;    // of those, written or dropped
    std::size_t nFlushing = 0;
    bool bDropping = false;  // a drop was logged, and the writer has not taken a batch since
    bool bOff = false;
    bool bStop = false;
    RStats Stats;

    // Separate from Mutex, so that a slow sink holds up neither recording nor the writer's
    // bookkeeping. Lines come from recording threads and from the writer, and the lock passes them
    // to the sink one at a time.
    std::mutex LogMutex;
    TLogSink fnLog;

    void Log(const std::string& szLine) {
        std::lock_guard Lock(LogMutex);
        if (fnLog) {
            fnLog(szLine);
        }
    }

    // Never waits for the disk: when the queue is full the oldest record gives way to the new one.
    // The log line is only prepared under the lock and goes out after it is released.
    void Push(TRecord Record) {
        std::string szDropped;
        bool bWake = false;
        {
            std::lock_guard Lock(Mutex);
            // A refused record counts as dropped but not as queued, so nQueued and nDone stay in
            // step and a later Flush does not wait for it.
            if (bOff) {
                ++Stats.nDropped;
                return;
            }
            // With a limit of 3 and records A, B, C waiting, D pushes out A and leaves B, C, D.
            // The test for an empty queue matters for a limit of 0, where there would be nothing
            // to pop; the queue then holds one record.
            if (Queue.size() >= Options.nQueueLimit && !Queue.empty()) {
                Queue.pop_front();
                ++nDone;
                ++Stats.nDropped;
                if (!bDropping) {
                    bDropping = true;
                    szDropped = fmt::format("[SYSTEM]数据记录积压已满（{} 条），丢弃最早的记录", Options.nQueueLimit);
                }
            }
            Queue.push_back(std::move(Record));
            ++nQueued;
            // The writer waits for a first record, then for a full batch; nothing in between concerns it.
            bWake = Queue.size() == 1 || Queue.size() >= Options.nBatchLimit;
        }
        if (bWake) {
            Changed.notify_all();
        }
        if (!szDropped.empty()) {
            Log(szDropped);
        }
    }

    // Recording stops: the queue is dropped and every later record with it.
    void TurnOff(const std::string& szLine) {
        {
            std::lock_guard Lock(Mutex);
            bOff = true;
            Stats.nDropped += Queue.size();
            nDone += Queue.size();
            Queue.clear();
        }
        Changed.notify_all();
        Log(szLine);
    }
};

TRecordStore::TRecordStore(std::filesystem::path Path, TLogSink fnLog)
    : TRecordStore(std::move(Path), std::move(fnLog), ROptions{}) {}

TRecordStore::TRecordStore(std::filesystem::path Path, TLogSink fnLog, ROptions Options)
    : F_path(std::move(Path)), F_pShared(std::make_shared<TShared>(F_path, std::move(fnLog), Options)) {
    // The thread holds its own reference to the shared state and does not use the store object
    // itself.
    F_thread = std::thread([pShared = F_pShared] { Write(pShared); });
}

// Blocks until the writer has worked off the queue, which can take several batches. bStop is set
// under the mutex so that the writer cannot miss it between testing its condition and going to
// sleep.
TRecordStore::~TRecordStore() {
    {
        std::lock_guard Lock(F_pShared->Mutex);
        F_pShared->bStop = true;
    }
    F_pShared->Changed.notify_all();
    F_thread.join();
}

// True from the start, even while the file is still being opened; once false it stays false.
bool TRecordStore::Recording() const {
    std::lock_guard Lock(F_pShared->Mutex);
    return !F_pShared->bOff;
}

void TRecordStore::RecordInventory(std::string szUid, const TInventoryCounts& Counts, TRecordClock::time_point Time) {
    F_pShared->Push(RInventoryRecord{std::move(szUid), Time, Counts});
}

void TRecordStore::RecordRun(RActionRun Run) {
    F_pShared->Push(std::move(Run));
}

void TRecordStore::RecordEvent(std::string szUid, TPlayEvent Event, std::string szText, TRecordClock::time_point Time) {
    F_pShared->Push(REventRecord{Time, std::string(EventName(Event)), std::move(szText), std::move(szUid)});
}

// Waits for the records accepted before the call; later ones do not raise the target. True means
// that the count was reached, by writing or by dropping, and false that msLimit ran out first.
// With nothing outstanding it returns true at once.
bool TRecordStore::Flush(std::chrono::milliseconds msLimit) {
    std::unique_lock Lock(F_pShared->Mutex);
    const std::size_t nTarget = F_pShared->nQueued;
    // A count and not a flag, since several threads may flush at once and the first to finish must
    // not cancel the hurry for the rest.
    ++F_pShared->nFlushing;
    F_pShared->Changed.notify_all();
    const bool bDone = F_pShared->Changed.wait_for(Lock, msLimit, [&] { return F_pShared->nDone >= nTarget; });
    --F_pShared->nFlushing;
    return bDone;
}

TRecordStore::RStats TRecordStore::Stats() const {
    std::lock_guard Lock(F_pShared->Mutex);
    return F_pShared->Stats;
}

namespace {

std::unique_ptr<TWriter> OpenWriter(const std::filesystem::path& Path, std::chrono::milliseconds BusyTimeout) {
    return std::make_unique<TWriter>(Path, BusyTimeout);
}

}  // namespace

void TRecordStore::Write(const std::shared_ptr<TShared>& pShared) {
    TShared& Shared = *pShared;
    const std::string& szFile = Shared.szFile;

    std::unique_ptr<TWriter> pWriter;
    auto OffLine = [&](const std::string& szWhy) {
        return fmt::format("[SYSTEM]无法使用数据记录文件 {}：{}；本次运行不再记录", szFile, szWhy);
    };
    // The inner try handles only a damaged file. Whatever MoveAside or the second opening throws
    // from its handler reaches the outer catches, so there is one fresh start at most and a second
    // failure turns recording off.
    try {
        try {
            pWriter = OpenWriter(Shared.Path, Shared.Options.BusyTimeout);
        } catch (const TSqliteError& e) {
            if (!e.Corrupt()) {
                throw;
            }
            // The failed constructor has been unwound by now, so the writer's own connection is
            // gone before the file is renamed.
            const std::filesystem::path Aside = MoveAside(Shared.Path);
            Shared.Log(fmt::format("[SYSTEM]数据记录文件 {} 已损坏，已改名为 {}，另建新文件", szFile,
                                   WithoutControls(Aside.filename().string())));
            pWriter = OpenWriter(Shared.Path, Shared.Options.BusyTimeout);
        }
    } catch (const TSqliteError& e) {
        Shared.TurnOff(OffLine(e.Busy() ? "文件正被其他程序占用" : WithoutControls(e.what())));
    } catch (const TRecordError& e) {
        Shared.TurnOff(OffLine(e.what()));
    } catch (const std::filesystem::filesystem_error& e) {
        Shared.TurnOff(OffLine(WithoutControls(e.what())));
    }

    std::vector<TRecord> Batch;
    for (;;) {
        {
            std::unique_lock Lock(Shared.Mutex);
            // A batch starts with the first record and waits a while for others, unless it is full, someone
            // waits for it or the store closes.
            Shared.Changed.wait(Lock, [&] { return Shared.bStop || !Shared.Queue.empty(); });
            // Counted from when the writer notices the first record and not extended by later
            // ones, so a steady trickle cannot put off a batch for ever. The steady clock keeps
            // changes of the system time out of it.
            const auto Deadline = std::chrono::steady_clock::now() + Shared.Options.BatchDelay;
            Shared.Changed.wait_until(Lock, Deadline, [&] {
                return Shared.bStop || Shared.nFlushing > 0 || Shared.Queue.size() >= Shared.Options.nBatchLimit;
            });
            // Stopping alone is not enough to leave: records still queued are written first, and
            // with bStop set neither wait above delays them. After TurnOff the thread idles here
            // until the store closes.
            if (Shared.Queue.empty() && Shared.bStop) {
                return;
            }
            const std::size_t nTake = std::min(Shared.Queue.size(), Shared.Options.nBatchLimit);
            // Moves the oldest records out, so that the lock is not held during the write. With
            // 250 waiting and a batch limit of 100, this takes 100, and the next two rounds take
            // 100 and 50.
            Batch.assign(std::make_move_iterator(Shared.Queue.begin()),
                         std::make_move_iterator(Shared.Queue.begin() + static_cast<std::ptrdiff_t>(nTake)));
            Shared.Queue.erase(Shared.Queue.begin(), Shared.Queue.begin() + static_cast<std::ptrdiff_t>(nTake));
            Shared.bDropping = false;
        }
        if (Batch.empty()) {
            continue;
        }

        bool bWritten = false;
        try {
            // pWriter is set whenever a batch exists: the places that leave it empty also call
            // TurnOff, after which the queue receives nothing.
            pWriter->WriteBatch(Batch);
            bWritten = true;
        } catch (const TSqliteError& e) {
            // The remembered inventory may be ahead of the file after a batch that was not
            // committed, so the writer is discarded and not used again.
            pWriter.reset();
            Shared.TurnOff(fmt::format("[SYSTEM]写入数据记录文件 {} 失败：{}；本次运行不再记录", szFile,
                                       e.Busy() ? "文件正被其他程序占用" : WithoutControls(e.what())));
        }
        {
            std::lock_guard Lock(Shared.Mutex);
            // Counted only after the commit, so Flush does not take a batch in progress for a
            // written one. After a failure TurnOff has counted just the queue; the batch had
            // already left it and is counted here, once.
            Shared.nDone += Batch.size();
            if (bWritten) {
                Shared.Stats.nWritten += Batch.size();
                ++Shared.Stats.nBatches;
            } else {
                Shared.Stats.nDropped += Batch.size();
            }
        }
        Shared.Changed.notify_all();
        Batch.clear();
    }
}

}  // namespace mossbell
