/*
 * Wraps SQLite's connection, prepared-statement and transaction handles. Every failure goes
 * through TSqliteDatabase::Fail, which throws ESqliteFailed carrying the connection's current
 * error message and the primary result code. A statement holds a reference to its database, and a
 * transaction begins at construction. The transaction rolls back in its destructor unless Commit
 * succeeded.
 */
#include "guide/sqlite_handle.h"

namespace qelvu {

TSqliteDatabase::TSqliteDatabase(const std::string& path) {
  const int code =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // Even a failed open can leave a handle whose message is more specific. Without a handle, the
    // generic text for the code is used; closing a null handle does nothing.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    sqlite3_close(db_);
    db_ = nullptr;
    // Masking with 0xFF keeps the primary result code, as ESqliteFailed::Code documents.
    throw ESqliteFailed("Cannot open \"" + path + "\": " + message, code & 0xFF);
  }
  sqlite3_extended_result_codes(db_, 0);
}

// sqlite3_close_v2 puts off the real close until any statements still open are finalised, so
// destruction order cannot make it fail.
TSqliteDatabase::~TSqliteDatabase() { sqlite3_close_v2(db_); }

void TSqliteDatabase::Execute(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) Fail(sql, code);
}

void TSqliteDatabase::Fail(const char* what, int code) const {
  throw ESqliteFailed(std::string(what) + ": " + sqlite3_errmsg(db_), code & 0xFF);
}

TSqliteStatement::TSqliteStatement(TSqliteDatabase& db, std::string_view sql) : db_(db) {
  const int code = sqlite3_prepare_v2(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                                      &statement_, nullptr);
  // The SQL is copied into a null-terminated string because Fail takes a C string for its message.
  if (code != SQLITE_OK) db.Fail(std::string(sql).c_str(), code);
}

TSqliteStatement::~TSqliteStatement() { sqlite3_finalize(statement_); }

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value) {
  const int code = sqlite3_bind_int64(statement_, index, value);
  if (code != SQLITE_OK) db_.Fail("bind", code);
  return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may change right
  // after.
  const int code = sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) db_.Fail("bind", code);
  return *this;
}

TSqliteStatement& TSqliteStatement::BindUncopied(int index, std::string_view text) {
  const int code =
      sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (code != SQLITE_OK) db_.Fail("bind", code);
  return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index) {
  const int code = sqlite3_bind_null(statement_, index);
  if (code != SQLITE_OK) db_.Fail("bind", code);
  return *this;
}

bool TSqliteStatement::Step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // The statement is reset before throwing so that it does not stay mid-run. Its SQL text stays
  // available for the message.
  sqlite3_reset(statement_);
  db_.Fail(sqlite3_sql(statement_), code);
}

void TSqliteStatement::Run() {
  // Rows are stepped through and thrown away until SQLITE_DONE.
  while (Step()) {
  }
  Reset();
}

void TSqliteStatement::Reset() {
  sqlite3_reset(statement_);
  // Reset alone keeps the bound values; clearing sets every parameter back to NULL.
  sqlite3_clear_bindings(statement_);
}

int64_t TSqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

bool TSqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string TSqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // A NULL column gives an empty string, the same as empty text, so IsNull is the way to tell them
  // apart.
  if (text == nullptr) return {};
  // The length comes from the byte count rather than a terminator, so embedded zero bytes are
  // kept.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

TSqliteTransaction::TSqliteTransaction(TSqliteDatabase& db) : db_(db) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here rather than at the first
  // write.
  db_.Execute("BEGIN IMMEDIATE");
}

TSqliteTransaction::~TSqliteTransaction() {
  // Rollback errors are ignored so that the destructor never throws.
  if (open_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TSqliteTransaction::Commit() {
  db_.Execute("COMMIT");
  // The flag is cleared only after COMMIT succeeds; a failed commit still rolls back in the
  // destructor.
  open_ = false;
}

}  // namespace qelvu
