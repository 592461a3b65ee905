#include "records/RecordFile.h"

#include "text/TextDecode.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>

namespace mossbell {

namespace {

// At least one point an hour of each series is stored in full, so a reader starts decoding close to where it
// reads.
constexpr std::int64_t kFullInventoryEveryMs = 3600 * 1000;

// Version 1: the first tables. Times are milliseconds since 1970 (UTC); the hourly totals are keyed by the
// local hour, so that a day's totals are the player's own day.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE inventory(
    t INTEGER PRIMARY KEY,
    full INTEGER NOT NULL,
    counts BLOB NOT NULL
);
CREATE TABLE run_hours(
    hour INTEGER NOT NULL,
    action TEXT NOT NULL,
    runs INTEGER NOT NULL,
    commands INTEGER NOT NULL,
    refusals INTEGER NOT NULL,
    transport_failures INTEGER NOT NULL,
    busy_ms INTEGER NOT NULL,
    first_start INTEGER NOT NULL,
    last_end INTEGER NOT NULL,
    PRIMARY KEY(hour, action)
) WITHOUT ROWID;
CREATE TABLE item_hours(
    hour INTEGER NOT NULL,
    item TEXT NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY(hour, item)
) WITHOUT ROWID;
CREATE TABLE events(
    id INTEGER PRIMARY KEY,
    t INTEGER NOT NULL,
    event TEXT NOT NULL,
    text TEXT NOT NULL
);
)sql";

// Version 2: finding where to start decoding the inventory, and events by time, without reading it all.
constexpr const char* kSchemaV2 = R"sql(
CREATE INDEX inventory_full ON inventory(t) WHERE full = 1;
CREATE INDEX events_time ON events(t);
)sql";

// Version 3: every record names its character, the user id of the session that made it, so that characters
// that share a file, or two programs writing one file at once, never mix. The tables keyed by time alone are
// made anew keyed by the character first; see MigrateToV3 for what becomes of the records already there.
constexpr const char* kSchemaV3Tables = R"sql(
CREATE TABLE characters(
    uid TEXT PRIMARY KEY,
    last_seen INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE inventory_v3(
    uid TEXT NOT NULL,
    t INTEGER NOT NULL,
    full INTEGER NOT NULL,
    counts BLOB NOT NULL,
    PRIMARY KEY(uid, t)
) WITHOUT ROWID;
CREATE TABLE run_hours_v3(
    uid TEXT NOT NULL,
    hour INTEGER NOT NULL,
    action TEXT NOT NULL,
    runs INTEGER NOT NULL,
    commands INTEGER NOT NULL,
    refusals INTEGER NOT NULL,
    transport_failures INTEGER NOT NULL,
    busy_ms INTEGER NOT NULL,
    first_start INTEGER NOT NULL,
    last_end INTEGER NOT NULL,
    PRIMARY KEY(uid, hour, action)
) WITHOUT ROWID;
CREATE TABLE item_hours_v3(
    uid TEXT NOT NULL,
    hour INTEGER NOT NULL,
    item TEXT NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY(uid, hour, item)
) WITHOUT ROWID;
ALTER TABLE events ADD COLUMN uid TEXT NOT NULL DEFAULT '';
)sql";

constexpr const char* kSchemaV3Swap = R"sql(
DROP TABLE inventory;
DROP TABLE run_hours;
DROP TABLE item_hours;
ALTER TABLE inventory_v3 RENAME TO inventory;
ALTER TABLE run_hours_v3 RENAME TO run_hours;
ALTER TABLE item_hours_v3 RENAME TO item_hours;
CREATE INDEX inventory_uid_full ON inventory(uid, t) WHERE full = 1;
DROP INDEX events_time;
CREATE INDEX events_uid_time ON events(uid, t);
)sql";

void MigrateToV3(TSqliteDb& Db);

using TSchemaStep = void (*)(TSqliteDb& Db);
constexpr TSchemaStep kSteps[] = {
    [](TSqliteDb& Db) { Db.Exec(kSchemaV1); },
    [](TSqliteDb& Db) { Db.Exec(kSchemaV2); },
    MigrateToV3,
};
static_assert(std::size(kSteps) == kRecordSchemaVersion);

void PutVarint(std::string& Out, std::uint64_t n) {
    while (n >= 0x80) {
        Out.push_back(static_cast<char>((n & 0x7f) | 0x80));
        n >>= 7;
    }
    Out.push_back(static_cast<char>(n));
}

bool GetVarint(std::string_view& In, std::uint64_t& n) {
    n = 0;
    for (int nShift = 0; nShift < 64; nShift += 7) {
        if (In.empty()) {
            return false;
        }
        const auto c = static_cast<unsigned char>(In.front());
        In.remove_prefix(1);
        n |= static_cast<std::uint64_t>(c & 0x7f) << nShift;
        if ((c & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

void PutSigned(std::string& Out, std::int64_t n) {
    PutVarint(Out, (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
}

bool GetSigned(std::string_view& In, std::int64_t& n) {
    std::uint64_t u = 0;
    if (!GetVarint(In, u)) {
        return false;
    }
    n = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
    return true;
}

bool FitsCount(std::int64_t n) {
    return n >= INT32_MIN && n <= INT32_MAX;
}

std::tm LocalTm(TRecordClock::time_point Time) {
    const std::time_t t = TRecordClock::to_time_t(Time);
    std::tm Tm{};
    localtime_r(&t, &Tm);
    return Tm;
}

}  // namespace

std::int64_t ToUnixMs(TRecordClock::time_point Time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count();
}

TRecordClock::time_point FromUnixMs(std::int64_t nMs) {
    return TRecordClock::time_point(std::chrono::duration_cast<TRecordClock::duration>(std::chrono::milliseconds(nMs)));
}

void CheckRecordFile(TSqliteDb& Db) {
    // One statement reads both, so that another program setting up a new file meanwhile cannot come between
    // them (its first tables seen without their version would look like a foreign database).
    TSqliteStatement Read(
        Db, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)");
    Read.Step();
    const std::int64_t nVersion = Read.Int(0);
    const std::int64_t nObjects = Read.Int(1);
    if (nVersion > kRecordSchemaVersion) {
        throw TRecordError(TRecordError::TKind::Newer,
                           fmt::format("written by a newer version of the program (version {})", nVersion));
    }
    if (nVersion == 0 && nObjects > 0) {
        throw TRecordError(TRecordError::TKind::Foreign, "a database, but not one of records");
    }
}

void MigrateRecordFile(TSqliteDb& Db) {
    CheckRecordFile(Db);
    for (;;) {
        TSqliteTransaction Transaction(Db);
        // Read again inside the transaction: another program opening the file at the same time may have taken
        // the step already.
        CheckRecordFile(Db);
        const std::int64_t nVersion = Db.QueryInt("PRAGMA user_version");
        if (nVersion >= kRecordSchemaVersion) {
            return;
        }
        kSteps[nVersion](Db);
        // PRAGMA takes no parameters; the number is ours.
        Db.Exec(fmt::format("PRAGMA user_version = {}", nVersion + 1).c_str());
        Transaction.Commit();
    }
}

std::vector<RLocalDay> LastLocalDays(int nDays, TRecordClock::time_point Now) {
    std::vector<RLocalDay> Days;
    const std::tm Today = LocalTm(Now);
    for (int n = nDays - 1; n >= 0; --n) {
        // Noon keeps a day with a daylight-saving change from slipping into its neighbour.
        std::tm Tm = Today;
        Tm.tm_mday -= n;
        Tm.tm_hour = 12;
        Tm.tm_min = Tm.tm_sec = 0;
        Tm.tm_isdst = -1;
        std::mktime(&Tm);
        Days.push_back({(Tm.tm_year + 1900LL) * 10000 + (Tm.tm_mon + 1) * 100 + Tm.tm_mday,
                        fmt::format("{:04}-{:02}-{:02}", Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday)});
    }
    return Days;
}

std::string EncodeInventoryFull(const TInventoryCounts& Counts) {
    std::string Out;
    for (const std::int32_t n : Counts) {
        PutSigned(Out, n);
    }
    return Out;
}

std::string EncodeInventoryChange(const TInventoryCounts& Before, const TInventoryCounts& After) {
    std::uint64_t nMask = 0;
    std::string Deltas;
    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        if (Before[i] != After[i]) {
            nMask |= std::uint64_t{1} << i;
            PutSigned(Deltas, std::int64_t{After[i]} - Before[i]);
        }
    }
    std::string Out;
    PutVarint(Out, nMask);
    return Out + Deltas;
}

bool DecodeInventoryPoint(bool bFull, std::string_view Bytes, TInventoryCounts& Counts) {
    TInventoryCounts Result = Counts;
    std::uint64_t nMask = (std::uint64_t{1} << kInventoryCounts) - 1;
    if (!bFull && (!GetVarint(Bytes, nMask) || nMask >> kInventoryCounts != 0)) {
        return false;
    }
    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        if ((nMask >> i & 1) == 0) {
            continue;
        }
        std::int64_t n = 0;
        if (!GetSigned(Bytes, n)) {
            return false;
        }
        const std::int64_t nValue = bFull ? n : std::int64_t{Result[i]} + n;
        if (!FitsCount(nValue)) {
            return false;
        }
        Result[i] = static_cast<std::int32_t>(nValue);
    }
    if (!Bytes.empty()) {
        return false;
    }
    Counts = Result;
    return true;
}

namespace {

// Decodes one character's stored points from nStartMs on, in time order, handing each with its state to
// fnPoint until it returns false. A point that cannot be decoded, or a change with nothing known before it,
// is passed over until the next full point. szTable: the file's table, or the reader's view of it.
template <typename F>
void ScanInventory(TSqliteDb& Db, const char* szTable, std::string_view szUid, std::int64_t nStartMs,
                   std::int64_t nEndMs, F&& fnPoint) {
    TSqliteStatement Stmt(
        Db, fmt::format("SELECT t, full, counts FROM {} WHERE uid = ?1 AND t >= ?2 AND t <= ?3 ORDER BY t", szTable)
                .c_str());
    Stmt.Bind(1, szUid).Bind(2, nStartMs).Bind(3, nEndMs);
    TInventoryCounts Counts{};
    bool bKnown = false;
    while (Stmt.Step()) {
        const bool bFull = Stmt.Int(1) != 0;
        if (!bFull && !bKnown) {
            continue;
        }
        bKnown = DecodeInventoryPoint(bFull, Stmt.Blob(2), Counts);
        if (bKnown && !fnPoint(Stmt.Int(0), Counts)) {
            return;
        }
    }
}

std::optional<std::int64_t> LastFullAtOrBefore(TSqliteDb& Db, const char* szTable, std::string_view szUid,
                                               std::int64_t nMs) {
    TSqliteStatement Stmt(
        Db, fmt::format("SELECT max(t) FROM {} WHERE uid = ?1 AND full = 1 AND t <= ?2", szTable).c_str());
    Stmt.Bind(1, szUid).Bind(2, nMs);
    if (Stmt.Step() && !Stmt.IsNull(0)) {
        return Stmt.Int(0);
    }
    return std::nullopt;
}

// The character whose capture came last at or before a moment, by the capture events of a file from before
// records named their character ("userid=N").
class TLegacyCharacters {
  public:
    explicit TLegacyCharacters(TSqliteDb& Db) {
        TSqliteStatement Stmt(Db,
                              "SELECT t, substr(text, 8) FROM events WHERE event = 'capture' AND text LIKE 'userid=%' "
                              "ORDER BY t, id");
        while (Stmt.Step()) {
            F_captures.emplace_back(Stmt.Int(0), Stmt.Text(1));
        }
    }
    std::string At(std::int64_t nMs) const {
        const auto It = std::upper_bound(F_captures.begin(), F_captures.end(), nMs,
                                         [](std::int64_t n, const auto& Capture) { return n < Capture.first; });
        return It == F_captures.begin() ? std::string() : std::prev(It)->second;
    }

  private:
    std::vector<std::pair<std::int64_t, std::string>> F_captures;
};

// A file from before records named their character: each record goes to the character whose capture came
// last before it (a run by its start, an hour's items by the hour's first run); a record before any capture
// belongs to no character. One program wrote such a file at a time as it was meant to, and then this is
// exact. The inventory was one series of changes, each from the point before it: it is decoded so and
// stored again as a series of each character's own.
void MigrateToV3(TSqliteDb& Db) {
    Db.Exec(kSchemaV3Tables);
    const TLegacyCharacters Characters(Db);
    std::map<std::string, std::int64_t> LastSeen;
    const auto Seen = [&LastSeen](const std::string& szUid, std::int64_t nMs) {
        if (!szUid.empty()) {
            auto [It, bNew] = LastSeen.try_emplace(szUid, nMs);
            It->second = std::max(It->second, nMs);
        }
    };

    {
        std::map<std::string, std::optional<RLastInventory>> Series;
        TSqliteStatement Insert(Db, "INSERT INTO inventory_v3(uid, t, full, counts) VALUES (?1, ?2, ?3, ?4)");
        TSqliteStatement Stmt(Db, "SELECT t, full, counts FROM inventory ORDER BY t");
        TInventoryCounts Counts{};
        bool bKnown = false;
        while (Stmt.Step()) {
            const bool bFull = Stmt.Int(1) != 0;
            if (!bFull && !bKnown) {
                continue;
            }
            bKnown = DecodeInventoryPoint(bFull, Stmt.Blob(2), Counts);
            if (!bKnown) {
                continue;
            }
            const std::int64_t nMs = Stmt.Int(0);
            const std::string szUid = Characters.At(nMs);
            if (const auto Stored = NextInventoryPoint(Series[szUid], FromUnixMs(nMs), Counts)) {
                Insert.Bind(1, szUid).Bind(2, Stored->nMs).Bind(3, Stored->bFull ? 1 : 0).BindBlob(4, Stored->Bytes);
                Insert.Run();
                Seen(szUid, Stored->nMs);
            }
        }
    }
    {
        std::map<std::int64_t, std::int64_t> HourStart;
        TSqliteStatement Insert(Db,
                                "INSERT INTO run_hours_v3(uid, hour, action, runs, commands, refusals, "
                                "transport_failures, busy_ms, first_start, last_end) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                                "ON CONFLICT(uid, hour, action) DO NOTHING");
        TSqliteStatement Stmt(Db,
                              "SELECT hour, action, runs, commands, refusals, transport_failures, busy_ms, "
                              "first_start, last_end FROM run_hours");
        while (Stmt.Step()) {
            const std::string szUid = Characters.At(Stmt.Int(7));
            Insert.Bind(1, szUid).Bind(2, Stmt.Int(0)).Bind(3, Stmt.Text(1));
            for (int n = 2; n <= 8; ++n) {
                Insert.Bind(n + 2, Stmt.Int(n));
            }
            Insert.Run();
            Seen(szUid, Stmt.Int(8));
            auto [It, bNew] = HourStart.try_emplace(Stmt.Int(0), Stmt.Int(7));
            It->second = std::min(It->second, Stmt.Int(7));
        }
        TSqliteStatement InsertItem(Db, "INSERT INTO item_hours_v3(uid, hour, item, count) VALUES (?1, ?2, ?3, ?4)");
        TSqliteStatement Items(Db, "SELECT hour, item, count FROM item_hours");
        while (Items.Step()) {
            const auto It = HourStart.find(Items.Int(0));
            const std::string szUid = It != HourStart.end() ? Characters.At(It->second) : std::string();
            InsertItem.Bind(1, szUid).Bind(2, Items.Int(0)).Bind(3, Items.Text(1)).Bind(4, Items.Int(2)).Run();
        }
    }
    {
        TSqliteStatement Update(Db, "UPDATE events SET uid = ?1 WHERE id = ?2");
        TSqliteStatement Stmt(Db, "SELECT id, t FROM events");
        while (Stmt.Step()) {
            const std::string szUid = Characters.At(Stmt.Int(1));
            if (!szUid.empty()) {
                Update.Bind(1, szUid).Bind(2, Stmt.Int(0)).Run();
                Seen(szUid, Stmt.Int(1));
            }
        }
    }
    TSqliteStatement InsertCharacter(Db, "INSERT INTO characters(uid, last_seen) VALUES (?1, ?2)");
    for (const auto& [szUid, nMs] : LastSeen) {
        InsertCharacter.Bind(1, szUid).Bind(2, nMs).Run();
    }
    Db.Exec(kSchemaV3Swap);
}

}  // namespace

std::optional<RLastInventory> ReadLastInventory(TSqliteDb& Db, std::string_view szUid) {
    const auto nFull = LastFullAtOrBefore(Db, "inventory", szUid, INT64_MAX);
    if (!nFull) {
        return std::nullopt;
    }
    std::optional<RLastInventory> Last;
    ScanInventory(Db, "inventory", szUid, *nFull, INT64_MAX, [&](std::int64_t nMs, const TInventoryCounts& Counts) {
        Last = RLastInventory{{FromUnixMs(nMs), Counts}, *nFull};
        return true;
    });
    return Last;
}

std::optional<RStoredInventory> NextInventoryPoint(std::optional<RLastInventory>& Last, TRecordClock::time_point Time,
                                                   const TInventoryCounts& Counts) {
    if (Last && Last->Point.Counts == Counts) {
        return std::nullopt;
    }
    RStoredInventory Stored;
    Stored.nMs = ToUnixMs(Time);
    if (Last) {
        Stored.nMs = std::max(Stored.nMs, ToUnixMs(Last->Point.Time) + 1);
    }
    Stored.bFull = !Last || Stored.nMs - Last->nLastFullMs >= kFullInventoryEveryMs;
    Stored.Bytes = Stored.bFull ? EncodeInventoryFull(Counts) : EncodeInventoryChange(Last->Point.Counts, Counts);
    Last = RLastInventory{{FromUnixMs(Stored.nMs), Counts}, Stored.bFull ? Stored.nMs : Last->nLastFullMs};
    return Stored;
}

namespace {

// The reader's queries go to these views, so that a file of an earlier version, which the reader does not
// change, reads as one whose records belong to no character.
constexpr const char* kReaderViews = R"sql(
CREATE TEMP VIEW r_inventory AS SELECT uid, t, full, counts FROM main.inventory;
CREATE TEMP VIEW r_run_hours AS SELECT uid, hour, action, runs, commands, refusals, transport_failures, busy_ms
    FROM main.run_hours;
CREATE TEMP VIEW r_item_hours AS SELECT uid, hour, item, count FROM main.item_hours;
CREATE TEMP VIEW r_events AS SELECT uid, id, t, event, text FROM main.events;
CREATE TEMP VIEW r_characters AS SELECT uid, last_seen FROM main.characters;
)sql";
constexpr const char* kReaderViewsBeforeCharacters = R"sql(
CREATE TEMP VIEW r_inventory AS SELECT '' AS uid, t, full, counts FROM main.inventory;
CREATE TEMP VIEW r_run_hours AS SELECT '' AS uid, hour, action, runs, commands, refusals, transport_failures,
    busy_ms FROM main.run_hours;
CREATE TEMP VIEW r_item_hours AS SELECT '' AS uid, hour, item, count FROM main.item_hours;
CREATE TEMP VIEW r_events AS SELECT '' AS uid, id, t, event, text FROM main.events;
CREATE TEMP VIEW r_characters AS SELECT '' AS uid, 0 AS last_seen WHERE 0;
)sql";

// A character's records and those of no character.
std::vector<std::string> UidsOf(std::string_view szUid) {
    if (szUid.empty()) {
        return {""};
    }
    return {std::string(szUid), ""};
}

}  // namespace

TRecordReader::TRecordReader(const std::filesystem::path& Path) : F_path(Path) {
    Guarded([&] {
        F_pDb = std::make_unique<TSqliteDb>(Path, TSqliteDb::TMode::ReadOnly);
        F_pDb->SetBusyTimeout(5000);
        const std::int64_t nVersion = F_pDb->QueryInt("PRAGMA user_version");
        if (nVersion > kRecordSchemaVersion) {
            throw TRecordError(TRecordError::TKind::Newer,
                               fmt::format("written by a newer version of the program (version {})", nVersion));
        }
        if (nVersion == 0) {
            throw TRecordError(TRecordError::TKind::Foreign, "no records in this file");
        }
        F_pDb->Exec(nVersion >= 3 ? kReaderViews : kReaderViewsBeforeCharacters);
        return 0;
    });
}

TRecordReader::~TRecordReader() = default;

template <typename F>
auto TRecordReader::Guarded(F&& fn) -> decltype(fn()) {
    const std::string szFile = WithoutControls(F_path.string());
    try {
        return fn();
    } catch (const TRecordError& e) {
        throw TRecordError(e.Kind(), fmt::format("无法读取数据记录文件 {}：{}", szFile, e.what()));
    } catch (const TSqliteError& e) {
        const auto Kind = e.Corrupt() ? TRecordError::TKind::Corrupt
                          : e.Busy()  ? TRecordError::TKind::Busy
                                      : TRecordError::TKind::Unavailable;
        throw TRecordError(Kind, fmt::format("无法读取数据记录文件 {}：{}", szFile, WithoutControls(e.what())));
    }
}

std::string TRecordReader::LastCharacter() {
    return Guarded([&] {
        TSqliteStatement Stmt(*F_pDb, "SELECT uid FROM r_characters ORDER BY last_seen DESC, uid LIMIT 1");
        return Stmt.Step() ? Stmt.Text(0) : std::string();
    });
}

std::string TRecordReader::CharacterToShow(std::string_view szSessionUid) {
    return szSessionUid.empty() ? LastCharacter() : std::string(szSessionUid);
}

std::vector<RInventoryPoint> TRecordReader::InventorySeries(std::string_view szUid, TRecordClock::time_point From,
                                                            TRecordClock::time_point To) {
    return Guarded([&] {
        const std::int64_t nFrom = ToUnixMs(From);
        const std::int64_t nTo = ToUnixMs(To);
        std::vector<RInventoryPoint> Points;
        TSqliteTransaction Snapshot(*F_pDb, TSqliteTransaction::TKind::Read);
        for (const std::string& szSeries : UidsOf(szUid)) {
            const std::int64_t nStart = LastFullAtOrBefore(*F_pDb, "r_inventory", szSeries, nFrom).value_or(nFrom);
            // A month is some hundred thousand points: one allocation instead of a dozen growing copies.
            TSqliteStatement Count(*F_pDb, "SELECT count(*) FROM r_inventory WHERE uid = ?1 AND t BETWEEN ?2 AND ?3");
            Count.Bind(1, szSeries).Bind(2, nStart).Bind(3, nTo);
            std::vector<RInventoryPoint> Series;
            Series.reserve(Count.Step() ? static_cast<std::size_t>(Count.Int(0)) : 0);
            ScanInventory(*F_pDb, "r_inventory", szSeries, nStart, nTo,
                          [&](std::int64_t nMs, const TInventoryCounts& Counts) {
                              Series.push_back({FromUnixMs(nMs), Counts});
                              return true;
                          });
            if (Points.empty()) {
                Points = std::move(Series);
            } else if (!Series.empty()) {
                std::vector<RInventoryPoint> Merged;
                Merged.reserve(Points.size() + Series.size());
                std::merge(Points.begin(), Points.end(), Series.begin(), Series.end(), std::back_inserter(Merged),
                           [](const RInventoryPoint& a, const RInventoryPoint& b) { return a.Time < b.Time; });
                Points = std::move(Merged);
            }
        }
        // Of the points up to From only the last one counts: it is the state at From.
        const auto FirstAfter = std::find_if(
            Points.begin(), Points.end(), [&](const RInventoryPoint& Point) { return ToUnixMs(Point.Time) > nFrom; });
        if (FirstAfter - Points.begin() > 1) {
            Points.erase(Points.begin(), std::prev(FirstAfter));
        }
        return Points;
    });
}

std::vector<RDayTotals> TRecordReader::DailyTotals(std::string_view szUid, int nDays, TRecordClock::time_point Now) {
    return Guarded([&] {
        std::vector<RDayTotals> Totals;
        if (nDays <= 0) {
            return Totals;
        }
        const std::vector<RLocalDay> Days = LastLocalDays(nDays, Now);
        std::map<std::int64_t, std::size_t> IndexOf;
        for (const RLocalDay& Day : Days) {
            IndexOf[Day.nKey] = Totals.size();
            Totals.push_back({Day.szText, {}, {}});
        }
        const std::int64_t nFirstHour = Days.front().nKey * 100;
        const std::int64_t nLastHour = Days.back().nKey * 100 + 99;

        // Added up here rather than by GROUP BY, which would sort a month of hours first.
        TSqliteTransaction Snapshot(*F_pDb, TSqliteTransaction::TKind::Read);
        for (const std::string& szOf : UidsOf(szUid)) {
            TSqliteStatement Items(
                *F_pDb, "SELECT hour / 100, item, count FROM r_item_hours WHERE uid = ?1 AND hour BETWEEN ?2 AND ?3");
            Items.Bind(1, szOf).Bind(2, nFirstHour).Bind(3, nLastHour);
            while (Items.Step()) {
                if (const auto It = IndexOf.find(Items.Int(0)); It != IndexOf.end()) {
                    Totals[It->second].Items[Items.Text(1)] += Items.Int(2);
                }
            }
            TSqliteStatement Runs(*F_pDb,
                                  "SELECT hour / 100, action, runs, commands, refusals, transport_failures, busy_ms "
                                  "FROM r_run_hours WHERE uid = ?1 AND hour BETWEEN ?2 AND ?3");
            Runs.Bind(1, szOf).Bind(2, nFirstHour).Bind(3, nLastHour);
            while (Runs.Step()) {
                if (const auto It = IndexOf.find(Runs.Int(0)); It != IndexOf.end()) {
                    RRunTotals& Run = Totals[It->second].Runs[Runs.Text(1)];
                    Run.nRuns += Runs.Int(2);
                    Run.nCommands += Runs.Int(3);
                    Run.nRefusals += Runs.Int(4);
                    Run.nTransportFailures += Runs.Int(5);
                    Run.Busy += std::chrono::milliseconds(Runs.Int(6));
                }
            }
        }
        return Totals;
    });
}

std::vector<REventRecord> TRecordReader::Events(std::string_view szUid, TRecordClock::time_point From,
                                                TRecordClock::time_point To) {
    return Guarded([&] {
        std::vector<REventRecord> Events;
        TSqliteStatement Stmt(*F_pDb,
                              "SELECT t, event, text, uid FROM r_events WHERE uid IN (?1, '') AND t BETWEEN ?2 AND ?3 "
                              "ORDER BY t, id");
        Stmt.Bind(1, szUid).Bind(2, ToUnixMs(From)).Bind(3, ToUnixMs(To));
        while (Stmt.Step()) {
            Events.push_back({FromUnixMs(Stmt.Int(0)), Stmt.Text(1), Stmt.Text(2), Stmt.Text(3)});
        }
        return Events;
    });
}

}  // namespace mossbell
