/*
 * Wraps SQLite handles and statements for the store. Connection prepares each statement once,
 * keeps it in kept_ by its SQL text, and lends it to one Query at a time through a busy flag. When
 * a kept statement is asked for again while still lent, a one-off statement is prepared, and its
 * Query finalizes it. A Query holds the first failed bind until step reports it. When dropped, a
 * Query either finalizes its statement or resets it and frees the flag.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <climits>

namespace store {

// ---- Query ------------------------------------------------------------------------------------

Query::Query(Connection& conn, sqlite3_stmt* stmt, bool owned, bool* busy)
    : conn_(&conn), stmt_(stmt), owned_(owned), busy_(busy) {}

// The source keeps no statement or flag, so its destructor does nothing. The busy flag stays set
// and is now released by the new query.
Query::Query(Query&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), owned_(other.owned_), busy_(other.busy_),
      bind_rc_(other.bind_rc_) {
  other.stmt_ = nullptr;
  other.busy_ = nullptr;
}

Query::~Query() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Reset and clear the bindings before freeing the flag, so the statement is lent again only once
  // it is ready.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (busy_) *busy_ = false;
}

void Query::note_bind(int rc) {
  // Only the first failure is kept, so a later successful bind cannot hide it.
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
}

void Query::bind_text(int index, std::string_view text, bool copy) {
  // sqlite3_bind_text takes an int length. A longer view records SQLITE_TOOBIG instead of being
  // cut short.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    note_bind(SQLITE_TOOBIG);
    return;
  }
  // A non-null pointer even for an empty view, so the value binds as '' and not as NULL.
  const char* data = text.data() ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text. SQLITE_STATIC, used by bind_ref, needs the
  // caller's text to outlive the query.
  note_bind(sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()),
                              copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
}

Query& Query::bind(int index, std::string_view text) {
  bind_text(index, text, true);
  return *this;
}

Query& Query::bind_ref(int index, std::string_view text) {
  bind_text(index, text, false);
  return *this;
}

Query& Query::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Query& Query::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

base::Result<bool> Query::step() {
  // A pending bind failure stops the step before the statement runs.
  if (bind_rc_ != 0) return base::fail(sqlite3_errstr(bind_rc_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return base::fail(conn_->error_message());
}

base::Status Query::run() {
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, step());
    if (!row) return base::ok();
  }
}

int Query::column_count() const { return sqlite3_column_count(stmt_); }

int Query::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

bool Query::is_null(int column) const { return column_type(column) == SQLITE_NULL; }

std::int64_t Query::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

// A NULL column gives a null pointer, hence an empty view. The byte count is read after the text,
// so it measures the text form.
std::string_view Query::column_text(int column) const {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// ---- Connection -------------------------------------------------------------------------------

base::Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still return a handle carrying the message; without one, only the code's
    // generic text is left.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return base::fail(std::move(text));
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  // Kept statements are finalized first; otherwise sqlite3_close_v2 would defer the real close
  // until they were.
  for (auto& [sql, kept] : kept_) sqlite3_finalize(kept.stmt);
  sqlite3_close_v2(db_);
}

base::Status Connection::exec(std::string_view sql) {
  std::string text(sql);  // sqlite3_exec wants a terminated string
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return base::ok();
  // The mask drops the extended part, so every SQLITE_BUSY variant becomes kDatabaseBusy.
  std::string message = (rc & 0xff) == SQLITE_BUSY ? kDatabaseBusy : err ? err : error_message();
  sqlite3_free(err);
  return base::fail(std::move(message));
}

base::Result<Query> Connection::query(std::string_view sql) {
  // The transparent hash lets a string_view look up the map without building a string.
  auto it = kept_.find(sql);
  if (it != kept_.end()) {
    // A nested use of the same SQL gets its own statement, leaving the borrowed one untouched.
    if (it->second.busy) return query_once(sql);
    it->second.busy = true;
    return Query(*this, it->second.stmt, false, &it->second.busy);
  }
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return base::fail(sqlite3_errstr(SQLITE_TOOBIG));
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) return base::fail(error_message());
  // SQL holding only whitespace or comments prepares with success but yields no statement.
  if (!stmt) return base::fail("SQL 语句为空");
  // The entry starts out busy because it is lent at once. The insert cannot collide, since the
  // lookup above found nothing.
  auto [pos, inserted] = kept_.emplace(std::string(sql), Kept{stmt, true});
  (void)inserted;
  return Query(*this, stmt, false, &pos->second.busy);
}

base::Result<Query> Connection::query_once(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return base::fail(sqlite3_errstr(SQLITE_TOOBIG));
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return base::fail(error_message());
  if (!stmt) return base::fail("SQL 语句为空");
  return Query(*this, stmt, true, nullptr);
}

std::string Connection::error_message() const {
  // The low byte of the extended code matches every busy variant, as in exec.
  if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY) return kDatabaseBusy;
  return sqlite3_errmsg(db_);
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

}  // namespace store
