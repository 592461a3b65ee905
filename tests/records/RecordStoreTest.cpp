// The record store's writer on real files: places it cannot write to, files it must leave alone, damaged
// files moved aside, the inventory stored only when it changes, and a queue that overflows.

#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "records/SqliteDb.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every Flush in these tests gets this limit and its result is checked, so a writer that doesn't
// finish in time shows as a failed expectation.
constexpr auto kFlushLimit = 30s;

// Only the busy timeout differs from the defaults. In the locked case below the other connection
// keeps its lock for the store's whole life, so waiting longer could not change the outcome.
TRecordStore::ROptions QuickBusy() {
    TRecordStore::ROptions Options;
    Options.BusyTimeout = 200ms;
    return Options;
}

// The stream is a temporary, so the file is closed by the end of the statement and a later read
// sees all the bytes. An existing file is truncated first, which lets the damage cases replace a
// whole database.
void WriteFile(const fs::path& Path, const std::string& szBytes) {
    std::ofstream(Path, std::ios::binary) << szBytes;
}

// Records a little of everything; the store is expected to take none of it.
void RecordSome(TRecordStore& Store) {
    // One call makes three records, one of each kind. The drop count of 6 in the next test is two
    // such calls, so adding a record here changes that number too.
    Store.RecordInventory("", TInventoryCounts{1, 2, 3});
    RActionRun Run{"openbox", TRecordClock::now(), TRecordClock::now(), 1, 0, 0, {}, {}};
    Run.Add(items::kBoxesOpened);
    Store.RecordRun(Run);
    Store.RecordEvent("", TPlayEvent::SessionCaptured, "x");
}

TEST(RecordStoreTest, APlaceThatCannotHoldTheFileTurnsRecordingOffWithOneLine) {
    TempDir Dir;
    WriteFile(Dir.path() / "plain-file", "x");
    fs::create_directory(Dir.path() / "a-folder");
    fs::create_directory(Dir.path() / "read-only");
    // Read and execute without write: the folder can still be searched, but no file can be created
    // in it.
    fs::permissions(Dir.path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    struct RCase {
        const char* szName;
        fs::path Path;
        bool bNeedsRights;  // root writes anywhere
    } Cases[] = {
        {"folder is a file", Dir.path() / "plain-file" / "history.db", false},
        {"folder missing", Dir.path() / "missing" / "history.db", false},
        {"path is a folder", Dir.path() / "a-folder", false},
        {"folder not writable", Dir.path() / "read-only" / "history.db", true},
    };
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // Root skips just this case. The other three fail for reasons that permissions have no
        // part in: a file or nothing where the folder should be, or a folder at the path itself.
        if (Case.bNeedsRights && geteuid() == 0) {
            continue;
        }
        // The log is declared outside the block so that it outlives the store, and its lines are
        // counted only after the store is gone. A second line logged on closing would fail the
        // count.
        StoreLog Log;
        {
            TRecordStore Store(Case.Path, Log.Sink());
            RecordSome(Store);
            // Flush succeeds although nothing can be written: true means the queue has been dealt
            // with, not that the records reached a file.
            ASSERT_TRUE(Store.Flush(kFlushLimit));
            EXPECT_FALSE(Store.Recording());
            // The second round meets a store that is already off. Its records must be counted as
            // dropped as well, without another log line.
            RecordSome(Store);
            ASSERT_TRUE(Store.Flush(kFlushLimit));
            EXPECT_EQ(Store.Stats().nWritten, 0u);
            EXPECT_EQ(Store.Stats().nDropped, 6u);
        }
        ASSERT_EQ(Log.Lines().size(), 1u);
        EXPECT_NE(Log.Lines()[0].find("[SYSTEM]无法使用数据记录文件 " + Case.Path.string()), std::string::npos)
            << Log.Lines()[0];
        EXPECT_NE(Log.Lines()[0].find("本次运行不再记录"), std::string::npos);
    }
    // Owner rights come back before Dir goes out of scope, so that the folder can be cleaned up
    // like the others.
    fs::permissions(Dir.path() / "read-only", fs::perms::owner_all);
}

// Each case gets a file of its own, prepared through a plain SQLite connection. The last one sets
// no user_version, which leaves SQLite's default of 0, so there it is the foreign table that has
// to give the file away.
TEST(RecordStoreTest, AFileItMayNotUseIsLeftAsItIs) {
    TempDir Dir;
    struct RCase {
        const char* szName;
        const char* szPrepare;
        bool bHoldLock;
        const char* szSays;
    } Cases[] = {
        {"locked by another program", "CREATE TABLE other(x); PRAGMA user_version = 2;", true, "正被其他程序占用"},
        {"from a newer program", "CREATE TABLE later(x); PRAGMA user_version = 99;", false, "newer version"},
        {"another program's database", "CREATE TABLE theirs(x); INSERT INTO theirs VALUES (1);", false,
         "not one of records"},
    };
    int n = 0;
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const fs::path Path = Dir.path() / ("history" + std::to_string(++n) + ".db");
        std::unique_ptr<TSqliteDb> pOther = std::make_unique<TSqliteDb>(Path, TSqliteDb::TMode::ReadWriteCreate);
        pOther->Exec(Case.szPrepare);
        if (Case.bHoldLock) {
            // As another process holding the file: SQLite keeps the locks of two connections apart even in
            // one process.
            pOther->Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO other VALUES (1);");
        } else {
            // Closing the connection leaves the file unlocked, so these two cases are refused for
            // their content and not for being busy.
            pOther.reset();
        }
        // Read after the preparation, so the comparison below covers only what the store does.
        // Comparing raw bytes would reveal even a changed header field.
        const std::string szBefore = ReadFileText(Path);

        StoreLog Log;
        {
            TRecordStore Store(Path, Log.Sink(), QuickBusy());
            RecordSome(Store);
            ASSERT_TRUE(Store.Flush(kFlushLimit));
            EXPECT_FALSE(Store.Recording());
        }
        ASSERT_EQ(Log.Lines().size(), 1u);
        EXPECT_NE(Log.Lines()[0].find(Case.szSays), std::string::npos) << Log.Lines()[0];
        EXPECT_EQ(ReadFileText(Path), szBefore);
        // In the locked case this rolls back the open transaction and lets SQLite remove its
        // journal, which would otherwise be counted among the directory entries below. In the
        // other cases the pointer is already empty.
        pOther.reset();
    }
    // Nothing was moved aside or added.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.path()), fs::directory_iterator()), 3);
}

// A link at the records file's name is not followed, whether it leads to a record file, to another file of
// the user's or nowhere: recording goes off with one line, reading is refused, and nothing changes.
TEST(RecordStoreTest, ALinkAtTheFilesNameIsNotFollowed) {
    TempDir Dir;
    {
        // The link's first target is a real record file, closed before its bytes are taken, so
        // being a valid database is no reason to follow the link.
        TRecordStore Store(Dir.path() / "records.db", [](const std::string&) {});
        RecordSome(Store);
        ASSERT_TRUE(Store.Flush(kFlushLimit));
    }
    WriteFile(Dir.path() / "precious", "the user's own file");
    const struct {
        const char* szName;
        fs::path Target;
    } Cases[] = {
        {"to a record file", Dir.path() / "records.db"},
        {"to another file", Dir.path() / "precious"},
        {"to nothing", Dir.path() / "missing.db"},
    };
    int n = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const fs::path Link = Dir.path() / ("history" + std::to_string(++n) + ".db");
        fs::create_symlink(Case.Target, Link);
        // False only for the dangling link. The check after the store has closed then proves that
        // the missing target was not created through it.
        const bool bExisted = fs::exists(Case.Target);
        const std::string szBefore = bExisted ? ReadFileText(Case.Target) : "";
        StoreLog Log;
        {
            TRecordStore Store(Link, Log.Sink());
            RecordSome(Store);
            ASSERT_TRUE(Store.Flush(kFlushLimit));
            EXPECT_FALSE(Store.Recording());
        }
        ASSERT_EQ(Log.Lines().size(), 1u);
        EXPECT_NE(Log.Lines()[0].find("the file is a symbolic link"), std::string::npos) << Log.Lines()[0];
        try {
            // The constructor itself has to throw; reaching the next line is the failure.
            TRecordReader Reader(Link);
            ADD_FAILURE() << "read through the link";
        } catch (const TRecordError& e) {
            EXPECT_NE(std::string(e.what()).find("the file is a symbolic link"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::exists(Case.Target), bExisted);
        if (bExisted) {
            EXPECT_EQ(ReadFileText(Case.Target), szBefore);
        }
        // is_symlink looks at the link and not at its target, so this fails if the link was
        // renamed away or replaced by a regular file.
        EXPECT_TRUE(fs::is_symlink(Link));
    }
}

// A store's file with one opened box, closed again.
std::string GoodFile(const fs::path& Path) {
    {
        StoreLog Log;
        TRecordStore Store(Path, Log.Sink());
        RecordSome(Store);
        // These counts differ from the ones RecordSome stored, so they add a second point instead
        // of being skipped as unchanged.
        Store.RecordInventory("", TInventoryCounts{9, 9, 9});
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_TRUE(Store.Flush(kFlushLimit));
    }
    return ReadFileText(Path);
}

TEST(RecordStoreTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
    TempDir Dir;
    struct RCase {
        const char* szName;
        std::function<std::string(const fs::path&)> Damage;  // returns the damaged file's bytes
    } Cases[] = {
        {"no database at all",
         [](const fs::path& Path) {
             WriteFile(Path, std::string(8192, 'x'));
             return ReadFileText(Path);
         }},
        {"pages past the first overwritten",
         [](const fs::path& Path) {
             std::string szBytes = GoodFile(Path);
             // The first 4096 bytes, SQLite's header among them, stay intact, so the file still
             // looks like a database and the damage lies only in what follows.
             for (std::size_t i = 4096; i < szBytes.size(); ++i) {
                 // Only the low byte is kept, so the pattern changes from byte to byte: offset
                 // 4096 gives 0xA5, offset 4097 gives 0xA4. The file's length stays the same.
                 szBytes[i] = static_cast<char>(0xA5 ^ i);
             }
             WriteFile(Path, szBytes);
             return szBytes;
         }},
    };
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // A folder for each case keeps the search for moved files from finding those of the case
        // before.
        const fs::path Folder = Dir.path() / Case.szName;
        fs::create_directory(Folder);
        const fs::path Path = Folder / "history.db";
        const std::string szDamaged = Case.Damage(Path);

        StoreLog Log;
        {
            TRecordStore Store(Path, Log.Sink());
            RActionRun Run{"gifts", TRecordClock::now(), TRecordClock::now(), 1, 0, 0, {}, {}};
            Run.Add(items::kGiftsAccepted, 4);
            // This run is recorded while the damaged file is still in place, and it must end up in
            // the new file rather than be lost with the old one.
            Store.RecordRun(Run);
            ASSERT_TRUE(Store.Flush(kFlushLimit));
            EXPECT_TRUE(Store.Recording());
        }

        std::vector<fs::path> Aside;
        for (const auto& Entry : fs::directory_iterator(Folder)) {
            if (Entry.path().filename().string().starts_with("history.db.corrupt-")) {
                Aside.push_back(Entry.path());
            }
        }
        ASSERT_EQ(Aside.size(), 1u);
        EXPECT_EQ(ReadFileText(Aside[0]), szDamaged);
        // Only the length of the name is compared, since the time stamp in it differs from run to
        // run.
        EXPECT_EQ(Aside[0].filename().string().size(), std::string("history.db.corrupt-yyyymmdd-hhnnss").size());
        ASSERT_EQ(Log.Lines().size(), 1u);
        EXPECT_NE(Log.Lines()[0].find("已损坏，已改名为 " + Aside[0].filename().string()), std::string::npos)
            << Log.Lines()[0];

        TRecordReader Reader(Path);
        // The gifts are the only item: nothing from the damaged file, such as the box GoodFile
        // recorded, is carried over.
        EXPECT_EQ(Reader.DailyTotals("", 1).back().Items, (std::map<std::string, std::int64_t>{{"gifts_accepted", 4}}));
    }
}

TEST(RecordStoreTest, TheInventoryIsStoredOnlyWhenItChanges) {
    TempDir Dir;
    const fs::path Path = Dir.path() / "history.db";
    const auto t0 = LocalTime(2024, 7, 1, 12);
    const TInventoryCounts A{1, 2, 3}, B{1, 2, 4};
    StoreLog Log;
    {
        // There is no Flush in either block. Closing the store writes its queue, so the second
        // store finds B as the last stored point.
        TRecordStore Store(Path, Log.Sink());
        Store.RecordInventory("", A, t0);
        Store.RecordInventory("", A, t0 + 30s);
        Store.RecordInventory("", B, t0 + 60s);
        Store.RecordInventory("", B, t0 + 90s);
        Store.RecordInventory("", A, t0 + 120s);
        // The clock set back: the change is kept, just behind the point before.
        Store.RecordInventory("", B, t0 - 1h);
    }
    {
        // A new session remembers what the last one stored.
        TRecordStore Store(Path, Log.Sink());
        Store.RecordInventory("", B, t0 + 150s);
        Store.RecordInventory("", A, t0 + 180s);
    }
    EXPECT_TRUE(Log.Lines().empty());
    // The range starts two hours early, so a point kept at its set-back time of t0 - 1h would show
    // up here.
    const auto Series = TRecordReader(Path).InventorySeries("", t0 - 2h, t0 + 1h);
    // Eight calls leave five points. The repeats at 30s, 90s and 150s are skipped, the last of
    // them by the new session, and the B stamped t0 - 1h lands 1ms after the A at 120s.
    const std::vector<std::pair<TRecordClock::time_point, TInventoryCounts>> Expected = {
        {t0, A}, {t0 + 60s, B}, {t0 + 120s, A}, {t0 + 120s + 1ms, B}, {t0 + 180s, A}};
    ASSERT_EQ(Series.size(), Expected.size());
    for (std::size_t i = 0; i < Series.size(); ++i) {
        EXPECT_EQ(Series[i].Time, Expected[i].first) << i;
        EXPECT_EQ(Series[i].Counts, Expected[i].second) << i;
    }
}

TEST(RecordStoreTest, AFullQueueDropsTheOldestAndSaysSoOncePerJam) {
    TempDir Dir;
    TRecordStore::ROptions Options;
    Options.nQueueLimit = 3;
    // With this limit and the delay of an hour nothing leaves the queue before Flush. Events 1 to
    // 3 fill it, then 4, 5 and 6 push out 1, 2 and 3: three drops, but one jam and one line.
    Options.nBatchLimit = 100;  // the writer waits for Flush
    Options.BatchDelay = 1h;
    StoreLog Log;
    TRecordStore Store(Dir.path() / "history.db", Log.Sink(), Options);
    for (int n = 1; n <= 6; ++n) {
        Store.RecordEvent("", TPlayEvent::NetworkDown, std::to_string(n), LocalTime(2024, 1, 1, 0, n));
    }
    ASSERT_TRUE(Store.Flush(kFlushLimit));
    // The queue is empty again, so event 7 fits. It makes the second batch and adds neither a drop
    // nor a log line.
    Store.RecordEvent("", TPlayEvent::NetworkRestored, "7", LocalTime(2024, 1, 1, 0, 7));
    ASSERT_TRUE(Store.Flush(kFlushLimit));

    const auto Events = TRecordReader(Store.Path()).Events("", LocalTime(2024, 1, 1, 0), LocalTime(2024, 1, 1, 1));
    std::vector<std::string> Texts;
    for (const auto& Event : Events) {
        Texts.push_back(Event.szText);
    }
    EXPECT_EQ(Texts, (std::vector<std::string>{"4", "5", "6", "7"}));
    EXPECT_EQ(Store.Stats().nDropped, 3u);
    EXPECT_EQ(Store.Stats().nBatches, 2u);
    ASSERT_EQ(Log.Lines().size(), 1u);
    EXPECT_EQ(Log.Lines()[0], "[SYSTEM]数据记录积压已满（3 条），丢弃最早的记录");
}

TEST(RecordStoreTest, ClosingWritesWhatIsStillQueued) {
    TempDir Dir;
    TRecordStore::ROptions Options;
    // With an hour's delay and no Flush, it is the closing of the store that has to write the
    // event.
    Options.BatchDelay = 1h;
    const auto t = LocalTime(2024, 2, 2, 2);
    {
        StoreLog Log;
        TRecordStore Store(Dir.path() / "history.db", Log.Sink(), Options);
        Store.RecordEvent("", TPlayEvent::MiningStopped, "镐子不足", t);
    }
    // Both ends of the range are the event's own time, so this also shows that the range includes
    // its ends.
    const auto Events = TRecordReader(Dir.path() / "history.db").Events("", t, t);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].szEvent, "mining_stopped");
    EXPECT_EQ(Events[0].szText, "镐子不足");
}

}  // namespace
}  // namespace mossbell::test
