#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mossbell {

// A failed database call; Code() is SQLite's primary result code (SQLITE_BUSY, SQLITE_CORRUPT, …).
class TSqliteError : public std::runtime_error {
  public:
    TSqliteError(int nCode, const std::string& szMessage) : std::runtime_error(szMessage), F_nCode(nCode) {}
    int Code() const { return F_nCode; }
    // The file is damaged or no database at all.
    bool Corrupt() const;
    bool Busy() const;

  private:
    int F_nCode;
};

// One connection. Statements are always prepared; values go in as bound parameters, never as text.
class TSqliteDb {
  public:
    enum class TMode { ReadOnly, ReadWriteCreate };

    // Throws TSqliteError when the file cannot be opened.
    TSqliteDb(const std::filesystem::path& Path, TMode Mode);
    ~TSqliteDb();
    TSqliteDb(const TSqliteDb&) = delete;
    TSqliteDb& operator=(const TSqliteDb&) = delete;

    sqlite3* Handle() const { return F_pDb; }

    // For statements without parameters or results (schema, pragmas, transactions).
    void Exec(const char* szSql);
    // Reads a PRAGMA (or any one-value query) as a number.
    std::int64_t QueryInt(const char* szSql);
    void SetBusyTimeout(int nMilliseconds);

    // Throws TSqliteError with the connection's message when nCode is no success.
    void Check(int nCode, std::string_view szWhat) const;

  private:
    sqlite3* F_pDb = nullptr;
};

class TSqliteStatement {
  public:
    TSqliteStatement(TSqliteDb& Db, const char* szSql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Parameters count from 1, as in SQL.
    TSqliteStatement& Bind(int nIndex, std::int64_t nValue);
    TSqliteStatement& Bind(int nIndex, std::string_view szValue);
    TSqliteStatement& BindBlob(int nIndex, std::string_view Bytes);

    // True while a row is there to read.
    bool Step();
    // Runs a statement that returns no rows, then makes it ready for new parameters.
    void Run();
    void Reset();

    bool IsNull(int nColumn) const;
    std::int64_t Int(int nColumn) const;
    std::string Text(int nColumn) const;
    std::string Blob(int nColumn) const;

  private:
    TSqliteDb& F_db;
    sqlite3_stmt* F_pStmt = nullptr;
};

// Holds a transaction; rolls back unless committed. A read transaction gives its queries one snapshot; a
// write transaction takes the write lock at once, so that a busy file shows at the start.
class TSqliteTransaction {
  public:
    enum class TKind { Read, Write };
    explicit TSqliteTransaction(TSqliteDb& Db, TKind Kind = TKind::Write);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction&) = delete;
    TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;
    void Commit();

  private:
    TSqliteDb& F_db;
    bool F_bOpen = true;
};

}  // namespace mossbell
