/*
 * Wraps SQLite's C calls so that handles are released by destructors and failures arrive as
 * TSqliteError. A statement is prepared on an open connection, bound, stepped and reset; a
 * transaction brackets such work and undoes it unless Commit succeeded. Statements and
 * transactions keep a reference to their TSqliteDb, so they must be gone before it is:
 * sqlite3_close refuses a connection that still has statements.
 */
#include "records/SqliteDb.h"

#include <sqlite3.h>

namespace mossbell {

bool TSqliteError::Corrupt() const {
    return F_nCode == SQLITE_CORRUPT || F_nCode == SQLITE_NOTADB;
}

bool TSqliteError::Busy() const {
    return F_nCode == SQLITE_BUSY || F_nCode == SQLITE_LOCKED;
}

TSqliteDb::TSqliteDb(const std::filesystem::path& Path, TMode Mode) {
    // Not through a link at the file's name: someone who may write the folder could point it at a file of the
    // user's that the records would then overwrite.
    const int nFlags = (Mode == TMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int nCode = sqlite3_open_v2(Path.c_str(), &F_pDb, nFlags, nullptr);
    // SQLite mostly hands back a connection even when opening fails. It must be closed here, since
    // the destructor does not run after a throwing constructor, and only after its message has
    // been copied.
    if (nCode != SQLITE_OK) {
        const bool bLink = F_pDb && sqlite3_extended_errcode(F_pDb) == SQLITE_CANTOPEN_SYMLINK;
        const std::string szMessage = bLink   ? "the file is a symbolic link"
                                      : F_pDb ? sqlite3_errmsg(F_pDb)
                                              : sqlite3_errstr(nCode);
        sqlite3_close(F_pDb);
        F_pDb = nullptr;
        // The low byte is the primary code that Corrupt() and Busy() compare with:
        // SQLITE_CANTOPEN_SYMLINK, 1550, becomes SQLITE_CANTOPEN, 14.
        throw TSqliteError(nCode & 0xff, szMessage);
    }
    sqlite3_extended_result_codes(F_pDb, 0);
}

TSqliteDb::~TSqliteDb() {
    sqlite3_close(F_pDb);
}

void TSqliteDb::Check(int nCode, std::string_view szWhat) const {
    if (nCode != SQLITE_OK && nCode != SQLITE_ROW && nCode != SQLITE_DONE) {
        throw TSqliteError(nCode & 0xff, std::string(szWhat) + ": " + sqlite3_errmsg(F_pDb));
    }
}

void TSqliteDb::Exec(const char* szSql) {
    Check(sqlite3_exec(F_pDb, szSql, nullptr, nullptr, nullptr), szSql);
}

// A query without a row gives 0, the same as a stored 0.
std::int64_t TSqliteDb::QueryInt(const char* szSql) {
    TSqliteStatement Stmt(*this, szSql);
    return Stmt.Step() ? Stmt.Int(0) : 0;
}

void TSqliteDb::SetBusyTimeout(int nMilliseconds) {
    sqlite3_busy_timeout(F_pDb, nMilliseconds);
}

TSqliteStatement::TSqliteStatement(TSqliteDb& Db, const char* szSql) : F_db(Db) {
    F_db.Check(sqlite3_prepare_v2(Db.Handle(), szSql, -1, &F_pStmt, nullptr), szSql);
}

TSqliteStatement::~TSqliteStatement() {
    sqlite3_finalize(F_pStmt);
}

TSqliteStatement& TSqliteStatement::Bind(int nIndex, std::int64_t nValue) {
    F_db.Check(sqlite3_bind_int64(F_pStmt, nIndex, nValue), "bind");
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view need not outlive this call. A
// statement already stepped must be reset before it takes new values.
TSqliteStatement& TSqliteStatement::Bind(int nIndex, std::string_view szValue) {
    F_db.Check(sqlite3_bind_text64(F_pStmt, nIndex, szValue.data(), szValue.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
               "bind");
    return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int nIndex, std::string_view Bytes) {
    F_db.Check(sqlite3_bind_blob64(F_pStmt, nIndex, Bytes.data(), Bytes.size(), SQLITE_TRANSIENT), "bind");
    return *this;
}

// False means the statement has run to its end; a failure, a busy file included, throws instead.
bool TSqliteStatement::Step() {
    const int nCode = sqlite3_step(F_pStmt);
    if (nCode == SQLITE_ROW) {
        return true;
    }
    if (nCode != SQLITE_DONE) {
        // The statement's own error is reported through the connection; reset so it can run again.
        const std::string szMessage = sqlite3_errmsg(F_db.Handle());
        sqlite3_reset(F_pStmt);
        throw TSqliteError(nCode & 0xff, std::string(sqlite3_sql(F_pStmt)) + ": " + szMessage);
    }
    return false;
}

void TSqliteStatement::Run() {
    Step();
    Reset();
}

// sqlite3_reset alone would keep the old values, and a parameter not bound again would carry the
// last record's into the next.
void TSqliteStatement::Reset() {
    sqlite3_reset(F_pStmt);
    sqlite3_clear_bindings(F_pStmt);
}

bool TSqliteStatement::IsNull(int nColumn) const {
    return sqlite3_column_type(F_pStmt, nColumn) == SQLITE_NULL;
}

std::int64_t TSqliteStatement::Int(int nColumn) const {
    return sqlite3_column_int64(F_pStmt, nColumn);
}

// The length comes from SQLite, so zero bytes inside the text survive. NULL reads as an empty
// string; IsNull tells the two apart.
std::string TSqliteStatement::Text(int nColumn) const {
    const auto* p = sqlite3_column_text(F_pStmt, nColumn);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(F_pStmt, nColumn)) : std::string();
}

std::string TSqliteStatement::Blob(int nColumn) const {
    const void* p = sqlite3_column_blob(F_pStmt, nColumn);
    return p ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(F_pStmt, nColumn)) : std::string();
}

TSqliteTransaction::TSqliteTransaction(TSqliteDb& Db, TKind Kind) : F_db(Db) {
    F_db.Exec(Kind == TKind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

// Calls sqlite3_exec directly because Exec throws, which a destructor must not do.
TSqliteTransaction::~TSqliteTransaction() {
    if (F_bOpen) {
        sqlite3_exec(F_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// When COMMIT fails, Exec throws before the flag is cleared, so the destructor still rolls back.
void TSqliteTransaction::Commit() {
    F_db.Exec("COMMIT");
    F_bOpen = false;
}

}  // namespace mossbell
