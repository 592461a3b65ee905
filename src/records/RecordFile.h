#pragma once

#include "records/Records.h"
#include "records/SqliteDb.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

// The record file's layout: tables, versions and the way the inventory is packed. Shared by the store's
// writer and the reader.

// The version a file gets from this program (PRAGMA user_version).
constexpr int kRecordSchemaVersion = 3;

// The file cannot serve as a record file: missing, unreadable, locked, damaged, not ours or from a newer
// program. what() is a line fit for the log.
class TRecordError : public std::runtime_error {
  public:
    enum class TKind { Unavailable, Busy, Corrupt, Foreign, Newer };
    TRecordError(TKind Kind, const std::string& szMessage) : std::runtime_error(szMessage), F_kind(Kind) {}
    TKind Kind() const { return F_kind; }

  private:
    TKind F_kind;
};

// Throws TRecordError (Newer, Foreign) when the file is not one this program may write to, TSqliteError when
// it cannot be read.
void CheckRecordFile(TSqliteDb& Db);

// Brings a writable connection's file to the current version, one step at a time from the version it has:
// 0 (new) creates the first tables. Checks the file first.
void MigrateRecordFile(TSqliteDb& Db);

// The hourly totals are kept under LocalHourKey (events/PlayEvents.h).

// The last nDays local days up to and including Now's: yyyymmdd keys and "yyyy-mm-dd" texts, oldest first.
struct RLocalDay {
    std::int64_t nKey = 0;
    std::string szText;
};
std::vector<RLocalDay> LastLocalDays(int nDays, TRecordClock::time_point Now);

// Inventory points are stored as all eighteen counts now and then (at least once an hour), and in between as
// the counts that changed since the point before: a year of changes every half minute stays small.
std::string EncodeInventoryFull(const TInventoryCounts& Counts);
std::string EncodeInventoryChange(const TInventoryCounts& Before, const TInventoryCounts& After);
// Applies a stored point to Counts; false (Counts unchanged) when the bytes are no valid point.
bool DecodeInventoryPoint(bool bFull, std::string_view Bytes, TInventoryCounts& Counts);

// Every character (user id) has a series of its own in the file, and a change is always a change from the
// point before it in the same character's series as the file holds it, whoever wrote that point: a writer
// reads the character's last point inside the write transaction that appends the next one (SQLite lets one
// writer at a time in, so nothing can come between), and appends at a time after it. So a point is exact
// whatever else writes the file, and stays as small as a change.

// The last point of one character's series and the time of its last point stored in full.
struct RLastInventory {
    RInventoryPoint Point;
    std::int64_t nLastFullMs = 0;
};
std::optional<RLastInventory> ReadLastInventory(TSqliteDb& Db, std::string_view szUid);

// A point as stored: its time (milliseconds since 1970), full or a change, the bytes.
struct RStoredInventory {
    std::int64_t nMs = 0;
    bool bFull = false;
    std::string Bytes;
};
// The stored form of Counts at Time after the series' last point Last (none: an empty series), and Last
// moved on to it; nothing when the counts are Last's. The point keeps the series in time order: a clock
// set back puts it just behind the last one.
std::optional<RStoredInventory> NextInventoryPoint(std::optional<RLastInventory>& Last, TRecordClock::time_point Time,
                                                   const TInventoryCounts& Counts);

// Reads a record file without changing it; any thread, one reader per thread. Queries of a file the writer
// is busy with see what it committed last (WAL). A file from before characters were told apart is read as
// it is, its records belonging to no character.
//
// A character's records are those stored with its user id, and with them those that belong to no character
// (made before the file told characters apart and not attributable to one when it was brought up to date).
class TRecordReader {
  public:
    // Throws TRecordError when the file is missing, unreadable, damaged or from a newer program.
    explicit TRecordReader(const std::filesystem::path& Path);
    ~TRecordReader();
    TRecordReader(const TRecordReader&) = delete;
    TRecordReader& operator=(const TRecordReader&) = delete;

    // The user id of the character that recorded last; "" when none did.
    std::string LastCharacter();
    // Whose records to show: the session's character, else the one that recorded last.
    std::string CharacterToShow(std::string_view szSessionUid);

    // The character's points between From and To, led by the point in force at From when there is one (its
    // own time may be earlier), oldest first. Throws TRecordError.
    std::vector<RInventoryPoint> InventorySeries(std::string_view szUid, TRecordClock::time_point From,
                                                 TRecordClock::time_point To);

    // The character's last nDays local days up to and including Now's, oldest first, days without records
    // included.
    std::vector<RDayTotals> DailyTotals(std::string_view szUid, int nDays,
                                        TRecordClock::time_point Now = TRecordClock::now());

    std::vector<REventRecord> Events(std::string_view szUid, TRecordClock::time_point From,
                                     TRecordClock::time_point To);

  private:
    template <typename F>
    auto Guarded(F&& fn) -> decltype(fn());

    std::filesystem::path F_path;
    std::unique_ptr<TSqliteDb> F_pDb;
};

std::int64_t ToUnixMs(TRecordClock::time_point Time);
TRecordClock::time_point FromUnixMs(std::int64_t nMs);

}  // namespace mossbell
