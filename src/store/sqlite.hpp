#pragma once
// A small RAII layer over the SQLite C API. The connection prepares each statement once and keeps
// it, keyed by its SQL text; a Query borrows a kept statement for one use and resets it when it
// goes out of scope. Every failure carries SQLite's own message text, but for a database that
// another connection (another process) kept locked past the busy timeout: that is the store's own
// text, kDatabaseBusy, whichever statement met it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

inline constexpr const char* kDatabaseBusy = "数据库正被其他程序占用，请稍后重试";

class Connection;

// One use of a prepared statement: bind parameters (1-based), step, read columns (0-based).
// Binding copies the value, so temporaries may be bound. Dropping the query resets the statement
// and clears its bindings, ready for the next use.
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  ~Query();

  Query& bind(int index, std::string_view text);
  Query& bind(int index, std::int64_t value);
  Query& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Query& bind_null(int index);
  // Binds without copying; `text` must stay alive until the query is dropped.
  Query& bind_ref(int index, std::string_view text);

  // One step: true when a row is ready, false when the statement is done.
  base::Result<bool> step();
  // Steps a statement that returns no rows (or whose rows are not wanted) to its end.
  base::Status run();

  // Columns of the current row.
  int column_count() const;
  int column_type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, ...
  bool is_null(int column) const;
  std::int64_t column_int64(int column) const;
  // The text of a column (empty for NULL); valid until the next step or the query's end.
  std::string_view column_text(int column) const;

 private:
  friend class Connection;
  Query(Connection& conn, sqlite3_stmt* stmt, bool owned, bool* busy);
  void note_bind(int rc);
  void bind_text(int index, std::string_view text, bool copy);

  Connection* conn_;
  sqlite3_stmt* stmt_;
  bool owned_;   // a one-off statement (its kept twin was in use): finalized on drop
  bool* busy_;   // the kept statement's in-use flag, cleared on drop
  int bind_rc_ = 0;  // first failed bind, reported by the next step
};

class Connection {
 public:
  // Opens with sqlite3_open_v2; a half-opened handle is closed again. Prefer store::open_database.
  static base::Result<std::unique_ptr<Connection>> open(const std::string& path, int flags);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements without parameters.
  base::Status exec(std::string_view sql);
  // Borrows the kept statement for `sql`, preparing and keeping it on first use. When the kept
  // statement is already borrowed (a nested use), a one-off statement is prepared instead.
  base::Result<Query> query(std::string_view sql);
  // Prepares a statement that is not kept (statements run once, such as schema changes).
  base::Result<Query> query_once(std::string_view sql);

  // SQLite's message for the last failure on this connection (kDatabaseBusy for a busy database).
  std::string error_message() const;
  // True while a transaction (or savepoint) is open.
  bool in_transaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  sqlite3* db_;
  std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept_;
};

}  // namespace store
