#include "records/RecordFile.h"

#include "text/TextDecode.h"

#include <fmt/format.h>

#include <ctime>

namespace mossbell {

namespace {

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

constexpr const char* kSteps[] = {kSchemaV1, kSchemaV2};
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
    const std::int64_t nVersion = Db.QueryInt("PRAGMA user_version");
    if (nVersion > kRecordSchemaVersion) {
        throw TRecordError(TRecordError::TKind::Newer,
                           fmt::format("written by a newer version of the program (version {})", nVersion));
    }
    if (nVersion == 0 && Db.QueryInt("SELECT count(*) FROM sqlite_schema") > 0) {
        throw TRecordError(TRecordError::TKind::Foreign, "a database, but not one of records");
    }
}

void MigrateRecordFile(TSqliteDb& Db) {
    CheckRecordFile(Db);
    const std::int64_t nVersion = Db.QueryInt("PRAGMA user_version");
    for (std::int64_t n = nVersion; n < kRecordSchemaVersion; ++n) {
        TSqliteTransaction Transaction(Db);
        Db.Exec(kSteps[n]);
        // PRAGMA takes no parameters; the number is ours.
        Db.Exec(fmt::format("PRAGMA user_version = {}", n + 1).c_str());
        Transaction.Commit();
    }
}

std::int64_t LocalHourKey(TRecordClock::time_point Time) {
    const std::tm Tm = LocalTm(Time);
    return ((Tm.tm_year + 1900LL) * 10000 + (Tm.tm_mon + 1) * 100 + Tm.tm_mday) * 100 + Tm.tm_hour;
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

// Decodes the stored points from nStartMs on, in time order, handing each with its state to fnPoint until it
// returns false. A point that cannot be decoded, or a change with nothing known before it, is passed over
// until the next full point.
template <typename F>
void ScanInventory(TSqliteDb& Db, std::int64_t nStartMs, std::int64_t nEndMs, F&& fnPoint) {
    TSqliteStatement Stmt(Db, "SELECT t, full, counts FROM inventory WHERE t >= ?1 AND t <= ?2 ORDER BY t");
    Stmt.Bind(1, nStartMs).Bind(2, nEndMs);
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

std::optional<std::int64_t> LastFullAtOrBefore(TSqliteDb& Db, std::int64_t nMs) {
    TSqliteStatement Stmt(Db, "SELECT max(t) FROM inventory WHERE full = 1 AND t <= ?1");
    Stmt.Bind(1, nMs);
    if (Stmt.Step() && !Stmt.IsNull(0)) {
        return Stmt.Int(0);
    }
    return std::nullopt;
}

}  // namespace

std::optional<RLastInventory> ReadLastInventory(TSqliteDb& Db) {
    const auto nFull = LastFullAtOrBefore(Db, INT64_MAX);
    if (!nFull) {
        return std::nullopt;
    }
    std::optional<RLastInventory> Last;
    ScanInventory(Db, *nFull, INT64_MAX, [&](std::int64_t nMs, const TInventoryCounts& Counts) {
        Last = RLastInventory{{FromUnixMs(nMs), Counts}, *nFull};
        return true;
    });
    return Last;
}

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

std::vector<RInventoryPoint> TRecordReader::InventorySeries(TRecordClock::time_point From,
                                                            TRecordClock::time_point To) {
    return Guarded([&] {
        const std::int64_t nFrom = ToUnixMs(From);
        const std::int64_t nTo = ToUnixMs(To);
        std::vector<RInventoryPoint> Points;
        TSqliteTransaction Snapshot(*F_pDb, TSqliteTransaction::TKind::Read);
        const std::int64_t nStart = LastFullAtOrBefore(*F_pDb, nFrom).value_or(nFrom);
        // A month is some hundred thousand points: one allocation instead of a dozen growing copies.
        TSqliteStatement Count(*F_pDb, "SELECT count(*) FROM inventory WHERE t BETWEEN ?1 AND ?2");
        Count.Bind(1, nStart).Bind(2, nTo);
        Points.reserve(Count.Step() ? static_cast<std::size_t>(Count.Int(0)) : 0);
        ScanInventory(*F_pDb, nStart, nTo, [&](std::int64_t nMs, const TInventoryCounts& Counts) {
            // Of the points before From only the last one counts: it is the state at From.
            if (nMs <= nFrom && !Points.empty()) {
                Points.back() = {FromUnixMs(nMs), Counts};
            } else {
                Points.push_back({FromUnixMs(nMs), Counts});
            }
            return true;
        });
        return Points;
    });
}

std::vector<RDayTotals> TRecordReader::DailyTotals(int nDays, TRecordClock::time_point Now) {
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
        TSqliteStatement Items(*F_pDb, "SELECT hour / 100, item, count FROM item_hours WHERE hour BETWEEN ?1 AND ?2");
        Items.Bind(1, nFirstHour).Bind(2, nLastHour);
        while (Items.Step()) {
            if (const auto It = IndexOf.find(Items.Int(0)); It != IndexOf.end()) {
                Totals[It->second].Items[Items.Text(1)] += Items.Int(2);
            }
        }
        TSqliteStatement Runs(*F_pDb,
                              "SELECT hour / 100, action, runs, commands, refusals, transport_failures, busy_ms "
                              "FROM run_hours WHERE hour BETWEEN ?1 AND ?2");
        Runs.Bind(1, nFirstHour).Bind(2, nLastHour);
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
        return Totals;
    });
}

std::vector<REventRecord> TRecordReader::Events(TRecordClock::time_point From, TRecordClock::time_point To) {
    return Guarded([&] {
        std::vector<REventRecord> Events;
        TSqliteStatement Stmt(*F_pDb, "SELECT t, event, text FROM events WHERE t BETWEEN ?1 AND ?2 ORDER BY t, id");
        Stmt.Bind(1, ToUnixMs(From)).Bind(2, ToUnixMs(To));
        while (Stmt.Step()) {
            Events.push_back({FromUnixMs(Stmt.Int(0)), Stmt.Text(1), Stmt.Text(2)});
        }
        return Events;
    });
}

}  // namespace mossbell
