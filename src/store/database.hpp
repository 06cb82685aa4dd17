#pragma once
// The local database: the open sequence and schema of `assistant.sqlite3`, the one shared
// connection behind the store lock, and the transaction and savepoint conventions.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "base/result.hpp"
#include "store/sqlite.hpp"
#include "store/stored_forms.hpp"

namespace service {
struct State;
}

namespace store {

// Opens the database at `path` (or exactly ":memory:"). The directory may be reached through
// symbolic links; the database file and its "-wal", "-shm" and "-journal" names must not be
// links. The file is created with mode 0600 or narrowed to 0600; then WAL, foreign keys, a
// 5000 ms busy timeout, URI names, extended result codes and every table of the schema;
// existing "-wal" and "-shm" side files are narrowed to 0600 as well. A failed open leaves no
// file it created.
base::Result<std::unique_ptr<Connection>> open_database(const std::string& path);

class Database;

// A mutex taken in the order it was asked for. A thread that gives the store lock up and asks for
// it again at once (the backup pass, batch after batch) would otherwise win it over a thread that
// has been waiting, which then waits for the whole pass instead of one batch.
class TurnMutex {
 public:
  void lock();
  void unlock();
  // True when the calling thread holds it.
  bool held_here();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;     // the ticket the next asker takes
  std::uint64_t serving_ = 0;  // the ticket that holds the lock, or takes it next
  std::thread::id holder_;     // the thread that holds it, or none
};

// Holds the store lock; the connection is reachable only through it. Dropping the guard while an
// exception unwinds marks the lock unusable, as the connection may be left half-way. While a
// guard lives, its thread counts as holding the store lock (base/lock_order.hpp), so a guard stays
// on the thread that took it.
class DatabaseGuard {
 public:
  DatabaseGuard(DatabaseGuard&& other) noexcept;
  DatabaseGuard& operator=(DatabaseGuard&&) = delete;
  DatabaseGuard(const DatabaseGuard&) = delete;
  ~DatabaseGuard();

  Connection& conn() const { return *conn_; }
  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_; }
  // What the whole lists of this connection found of the bodies they copied.
  StoredForms& stored_forms() const;

 private:
  friend class Database;
  DatabaseGuard(Database& db, std::unique_lock<TurnMutex> lock, Connection& conn);

  Database* db_;
  std::unique_lock<TurnMutex> lock_;
  Connection* conn_;
  int exceptions_ = 0;
};

// The one connection of the process and its lock (the store lock). Not re-entrant.
class Database {
 public:
  explicit Database(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // Takes the lock; "数据库暂时不可用" once an earlier holder failed while holding it. A thread
  // that holds it already would wait for itself for ever: that fault of the caller's code is
  // refused with kStoreLockTakenTwice, and stops a debug build.
  base::Result<DatabaseGuard> lock();

 private:
  friend class DatabaseGuard;
  TurnMutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::unique_ptr<Connection> conn_;
  StoredForms stored_forms_;
};

inline constexpr const char* kDatabaseUnavailable = "数据库暂时不可用";
inline constexpr const char* kStoreLockTakenTwice = "内部错误：数据库锁已由当前线程持有";

// The sync tables of the maker's backup, one set of rows per product user; part of the schema
// and created again (when missing) by the backup before it uses them. A workspace switch leaves
// them where they are.
inline constexpr std::string_view kSyncTables[] = {
    "CREATE TABLE IF NOT EXISTS user_sync_state(user_id TEXT NOT NULL,kind TEXT NOT NULL,account TEXT NOT NULL,"
    "id TEXT NOT NULL,version INTEGER NOT NULL,payload TEXT NOT NULL,PRIMARY KEY(user_id,kind,account,id))",
    "CREATE TABLE IF NOT EXISTS user_sync_cursor(user_id TEXT NOT NULL,cursor INTEGER NOT NULL,PRIMARY KEY(user_id))",
    "CREATE TABLE IF NOT EXISTS user_sync_outbox(user_id TEXT NOT NULL,kind TEXT NOT NULL,account TEXT NOT NULL,"
    "id TEXT NOT NULL,payload TEXT NOT NULL,PRIMARY KEY(user_id,kind,account,id))",
    "CREATE TABLE IF NOT EXISTS user_sync_conflicts(user_id TEXT NOT NULL,kind TEXT NOT NULL,account TEXT NOT NULL,"
    "id TEXT NOT NULL,remote TEXT NOT NULL,PRIMARY KEY(user_id,kind,account,id))",
    // Records the backup leaves where they are, with the reason: on the side "cloud" a pulled
    // record this client refused, on the side "local" a record whose ids the cloud cannot take.
    "CREATE TABLE IF NOT EXISTS user_sync_set_aside(user_id TEXT NOT NULL,side TEXT NOT NULL,kind TEXT NOT NULL,"
    "account TEXT NOT NULL,id TEXT NOT NULL,reason TEXT NOT NULL,PRIMARY KEY(user_id,side,kind,account,id))",
    // How far the backup has looked at the local records: the generation and change number up to
    // which a finished pass examined them, with the live shops of that moment (a JSON array).
    "CREATE TABLE IF NOT EXISTS user_sync_mark(user_id TEXT PRIMARY KEY NOT NULL,generation TEXT NOT NULL,"
    "change INTEGER NOT NULL,live TEXT NOT NULL)",
    // Keys the next pass examines whatever their change numbers: pulled, resolved or held back.
    "CREATE TABLE IF NOT EXISTS user_sync_pending(seq INTEGER PRIMARY KEY AUTOINCREMENT,user_id TEXT NOT NULL,"
    "kind TEXT NOT NULL,account TEXT NOT NULL,id TEXT NOT NULL)",
};

// ---- transactions and savepoints -------------------------------------------------------------

// "BEGIN IMMEDIATE".
base::Status begin_immediate(Connection& conn);
// "COMMIT"; when it fails the transaction is rolled back, so none is left open, and COMMIT's
// error text is returned.
base::Status commit(Connection& conn);
// "ROLLBACK" of the open transaction; nothing to do when SQLite already ended it.
base::Status rollback(Connection& conn);

// A savepoint name: fixed text of lowercase letters, digits and '_', checked at compile time.
struct SavepointName {
  consteval SavepointName(const char* name) : text(name) {
    if (text.empty()) throw "empty savepoint name";
    for (char c : text)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) throw "bad savepoint name";
  }
  std::string_view text;
};

base::Status savepoint(Connection& conn, SavepointName name);
// "RELEASE name"; when it fails, the savepoint is rolled back and released so that no
// transaction is left open, and RELEASE's error text is returned.
base::Status release(Connection& conn, SavepointName name);
// "ROLLBACK TO name; RELEASE name" as one batch.
base::Status rollback_to(Connection& conn, SavepointName name);

namespace detail {
template <class R>
R as_result(base::Status s) {
  return R(s.take_error());
}
}  // namespace detail

// Runs `body` (returning base::Status or base::Result<T>) between "BEGIN IMMEDIATE" and "COMMIT",
// with "ROLLBACK" on its first error. A failing COMMIT or ROLLBACK returns its own text.
template <class F>
auto with_transaction(Connection& conn, F&& body) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (auto s = begin_immediate(conn); !s.ok()) return detail::as_result<R>(std::move(s));
  R result = body();
  if (!result.ok()) {
    if (auto s = rollback(conn); !s.ok()) return detail::as_result<R>(std::move(s));
    return result;
  }
  if (auto s = commit(conn); !s.ok()) return detail::as_result<R>(std::move(s));
  return result;
}

// Runs `body` with SQLite's secure_delete on, then folds the journal back into the file, so that
// what `body` deletes or overwrites (a secret that was kept in clear) survives neither in freed
// pages nor in the journal. The setting is put back as it was. The caller holds the store lock.
base::Status with_secure_delete(Connection& conn, const std::function<base::Status()>& body);

namespace detail {
template <class F>
auto savepoint_scope(Connection& conn, SavepointName name, F& body) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (auto s = savepoint(conn, name); !s.ok()) return as_result<R>(std::move(s));
  R result = body();
  if (!result.ok()) {
    // When SQLite has already ended the whole transaction (an I/O or full-disk failure does),
    // the savepoint is gone and the body's error is the one worth reporting.
    if (conn.in_transaction()) {
      if (auto s = rollback_to(conn, name); !s.ok()) return as_result<R>(std::move(s));
    }
    return result;
  }
  if (auto s = release(conn, name); !s.ok()) return as_result<R>(std::move(s));
  return result;
}
}  // namespace detail

// Runs `body`, a unit of writes, inside the named savepoint: released on success; on failure
// rolled back to and released, returning the body's error (or the rollback's, when that fails).
// Outside a transaction the savepoint opens inside "BEGIN IMMEDIATE": a savepoint alone begins a
// deferred transaction, whose first write after a read is refused at once (busy)
// while another process writes, where taking the write lock first waits the busy timeout.
template <class F>
auto with_savepoint(Connection& conn, SavepointName name, F&& body) -> std::invoke_result_t<F&> {
  if (conn.in_transaction()) return detail::savepoint_scope(conn, name, body);
  return with_transaction(conn, [&] { return detail::savepoint_scope(conn, name, body); });
}

// The same for a body that only reads: its reads share one snapshot and no write lock is taken.
template <class F>
auto with_read_savepoint(Connection& conn, SavepointName name, F&& body) -> std::invoke_result_t<F&> {
  return detail::savepoint_scope(conn, name, body);
}

// For a write that may as well wait for a later turn: the savepoint opens deferred, so the body
// reads first without the write lock, and its first write asks for the lock from inside that
// read, which SQLite refuses at once (busy) while another process writes, instead of waiting the
// busy timeout with the store lock held.
template <class F>
auto with_write_if_free(Connection& conn, SavepointName name, F&& body) -> std::invoke_result_t<F&> {
  return detail::savepoint_scope(conn, name, body);
}

// ---- commits and the write-ahead log -----------------------------------------------------------

// SQLite's synchronous level of the connection (0 OFF, 1 NORMAL, 2 FULL, 3 EXTRA), and setting it.
base::Result<int> synchronous_level(Connection& conn);
base::Status set_synchronous_level(Connection& conn, int level);

// Runs `body`, a unit of writes, with commits that do not wait for the disk: in WAL, SQLite's
// synchronous=NORMAL syncs the log only when a later commit syncs or the log is folded back into
// the file, and a power loss then takes back such commits since, without harming the file (a
// crash of the program alone loses nothing). For bookkeeping that the next run works out again
// (the backup pass's), so that its holds of the store lock never wait for the disk while every
// action waits on them. The level is put back as it was; when that fails, its error is returned
// whatever the body gave, since every later commit would then be as lax. The caller holds the
// store lock and has no transaction open (SQLite changes the level only outside one).
template <class F>
auto with_deferred_sync(Connection& conn, F&& body) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  constexpr int kNormal = 1;
  base::Result<int> level = synchronous_level(conn);
  if (!level.ok()) return R(level.take_error());
  if (*level <= kNormal) return body();
  if (auto s = set_synchronous_level(conn, kNormal); !s.ok()) return detail::as_result<R>(std::move(s));
  R result = body();
  if (auto s = set_synchronous_level(conn, *level); !s.ok()) return detail::as_result<R>(std::move(s));
  return result;
}

// Folds the write-ahead log back into the database file for a long run of writes made in short
// holds of the store lock (the backup pass). SQLite folds it itself in the commit that finds it
// past its threshold, whichever that is: a hold of the run, which every action then waits for,
// or an action's own. While a LogFolder lives, no commit of the connection folds; its owner
// folds with `fold` instead, from a connection of its own, outside the store lock.
class LogFolder {
 public:
  // Takes the folding over for `db`'s file (briefly taking the store lock, which the caller does
  // not hold). For a database in memory, or when its own connection cannot be opened, it does
  // nothing and SQLite goes on folding as before.
  static base::Result<std::unique_ptr<LogFolder>> start(Database& db);
  // Hands the folding back to SQLite (briefly taking the store lock, which the owner does not
  // hold then).
  ~LogFolder();
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

  // Folds what the log holds that no reader still needs, syncing the log and then the file (a
  // passive checkpoint: it never waits for a reader or a writer). Outside the store lock.
  base::Status fold();

 private:
  explicit LogFolder(Database& db) : db_(&db) {}
  Database* db_;
  std::unique_ptr<Connection> side_;  // none: nothing to fold
  int threshold_ = 0;                 // SQLite's own, put back at the end
};

}  // namespace store

namespace service {

// Takes the store lock of the shared state; "数据库暂时不可用" when it is unusable.
base::Result<store::DatabaseGuard> lock_database(const State& state);

}  // namespace service
