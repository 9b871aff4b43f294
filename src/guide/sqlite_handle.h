// Small owners of SQLite's C handles: a database connection and a prepared statement, each
// closed or finalised by its destructor, failures thrown as ESqliteFailed with SQLite's own
// message. A connection and its statements are used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qelvu {

class ESqliteFailed : public std::runtime_error {
 public:
  ESqliteFailed(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  // SQLite's primary result code (SQLITE_CORRUPT, SQLITE_NOTADB, ...).
  int Code() const { return code_; }

 private:
  int code_;
};

class TSqliteDatabase {
 public:
  // Opens (creating) `path`; ":memory:" is a database in memory.
  explicit TSqliteDatabase(const std::string& path);
  ~TSqliteDatabase();
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  sqlite3* Handle() const { return db_; }
  // Runs one or more statements that return no rows.
  void Execute(const char* sql);
  [[noreturn]] void Fail(const char* what, int code) const;

 private:
  sqlite3* db_ = nullptr;
};

class TSqliteStatement {
 public:
  TSqliteStatement(TSqliteDatabase& db, std::string_view sql);
  ~TSqliteStatement();
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  // Parameters count from 1. Texts are copied.
  TSqliteStatement& Bind(int index, int64_t value);
  TSqliteStatement& Bind(int index, std::string_view text);
  // `text` must stay unchanged until the statement is stepped and reset (Run does both).
  TSqliteStatement& BindUncopied(int index, std::string_view text);
  TSqliteStatement& BindNull(int index);
  // The next row: true while there is one, false when done.
  bool Step();
  // Runs a statement that returns no rows, then resets it.
  void Run();
  // Ready to run again, parameters cleared.
  void Reset();

  // Columns count from 0.
  int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string Text(int column) const;

 private:
  TSqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A transaction rolled back unless committed; the database must outlive it.
class TSqliteTransaction {
 public:
  explicit TSqliteTransaction(TSqliteDatabase& db);
  ~TSqliteTransaction();
  TSqliteTransaction(const TSqliteTransaction&) = delete;
  TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;

  void Commit();

 private:
  TSqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace qelvu
