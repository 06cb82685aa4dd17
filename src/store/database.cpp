#include "store/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "base/lock_order.hpp"
#include "core/state.hpp"

namespace store {

const char* const kCoreSchema =
    "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"
    "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL,account TEXT NOT NULL,id TEXT NOT NULL,"
    "body TEXT NOT NULL,PRIMARY KEY(kind,account,id));"
    "CREATE TABLE IF NOT EXISTS audit(id INTEGER PRIMARY KEY,account TEXT NOT NULL,action TEXT NOT NULL,"
    "status TEXT NOT NULL,detail TEXT NOT NULL,time INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS credentials(account TEXT PRIMARY KEY NOT NULL,cookies TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL,value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dedup(key TEXT PRIMARY KEY NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_account ON records(account,kind);";

namespace {

constexpr const char* kMemory = ":memory:";

// Sets mode 0600 through a descriptor opened without following a link, so the file checked is
// the file narrowed. False when it cannot be opened or changed.
bool narrow(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int rc = ::fchmod(fd, 0600);
  ::close(fd);
  return rc == 0;
}

// Creates the file when missing (0600) and narrows an existing one to 0600. A symbolic link at
// the path is refused rather than followed, so the modes of some other file are never changed.
base::Status prepare_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return base::fail("无法创建本地数据库");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail("无法创建本地数据库");
  ::close(fd);
  if (!narrow(path, O_RDWR)) return base::fail("无法设置数据库权限");
  return base::ok();
}

// Narrows an existing side file to 0600; a missing one is skipped.
base::Status narrow_side_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return base::ok();
  if (!narrow(path, O_RDONLY | O_NONBLOCK)) return base::fail("无法设置数据库附属文件权限");
  return base::ok();
}

// SQLite opens the side files itself and would write a log through a link planted at their
// names; refuse such a database before SQLite touches it.
base::Status refuse_linked_side_files(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat st {};
    if (::lstat((path + suffix).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return base::fail("无法设置数据库附属文件权限");
  }
  return base::ok();
}

}  // namespace

base::Result<std::unique_ptr<Connection>> open_database(const std::string& path) {
  const bool memory = path == kMemory;
  if (!memory) {
    BASE_TRY(prepare_file(path));
    BASE_TRY(refuse_linked_side_files(path));
  }

  // The process serialises every use of the connection through the store lock, so the
  // per-connection mutex is off; the library itself must still be safe across threads.
  if (sqlite3_threadsafe() == 0) return base::fail("SQLite 未以多线程方式构建，无法打开本地数据库");
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  if (!memory) flags |= SQLITE_OPEN_NOFOLLOW;
  BASE_ASSIGN_OR_RETURN(auto conn, Connection::open(path, flags));
  sqlite3_extended_result_codes(conn->handle(), 1);
  if (sqlite3_busy_timeout(conn->handle(), 5000) != SQLITE_OK) return base::fail(conn->error_message());

  BASE_TRY(conn->exec(kCoreSchema));

  if (!memory) {
    BASE_TRY(narrow_side_file(path + "-wal"));
    BASE_TRY(narrow_side_file(path + "-shm"));
  }
  return conn;
}

// ---- the store lock ---------------------------------------------------------------------------

DatabaseGuard::DatabaseGuard(Database& db, std::unique_lock<std::mutex> lock, Connection& conn)
    : db_(&db), lock_(std::move(lock)), conn_(&conn), exceptions_(std::uncaught_exceptions()) {
  base::lock_order::store_lock_taken();
}

DatabaseGuard::DatabaseGuard(DatabaseGuard&& other) noexcept
    : db_(other.db_), lock_(std::move(other.lock_)), conn_(other.conn_), exceptions_(other.exceptions_) {
  other.db_ = nullptr;
}

DatabaseGuard::~DatabaseGuard() {
  if (!db_) return;
  base::lock_order::store_lock_released();
  // A holder that ends by an exception may have left a statement or transaction half-way; the
  // connection is not trusted again until the process restarts.
  if (std::uncaught_exceptions() > exceptions_) db_->poisoned_.store(true);
}

base::Result<DatabaseGuard> Database::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_.load() || !conn_) return base::fail(kDatabaseUnavailable);
  return DatabaseGuard(*this, std::move(lock), *conn_);
}

// ---- transactions and savepoints -------------------------------------------------------------

base::Status begin_immediate(Connection& conn) { return conn.exec("BEGIN IMMEDIATE"); }

base::Status commit(Connection& conn) {
  auto s = conn.exec("COMMIT");
  if (s.ok()) return s;
  // A COMMIT refused (a deferred constraint, a busy database) keeps the transaction open; leave
  // none behind for the next unit of work.
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return s;
}

base::Status rollback(Connection& conn) {
  // Some failures (I/O, full disk) make SQLite end the transaction itself; a ROLLBACK then would
  // only replace the real error with "no transaction is active".
  if (!conn.in_transaction()) return base::ok();
  return conn.exec("ROLLBACK");
}

base::Status savepoint(Connection& conn, SavepointName name) {
  std::string sql = "SAVEPOINT ";
  sql += name.text;
  return conn.exec(sql);
}

base::Status rollback_to(Connection& conn, SavepointName name) {
  std::string sql = "ROLLBACK TO ";
  sql += name.text;
  sql += "; RELEASE ";
  sql += name.text;
  return conn.exec(sql);
}

base::Status release(Connection& conn, SavepointName name) {
  std::string sql = "RELEASE ";
  sql += name.text;
  auto s = conn.exec(sql);
  if (s.ok()) return s;
  // An outermost RELEASE commits and can be refused like COMMIT; undo the savepoint's work and
  // close it so that no transaction stays open.
  if (conn.in_transaction()) (void)rollback_to(conn, name);
  return s;
}

}  // namespace store

namespace service {

base::Result<store::DatabaseGuard> lock_database(const State& state) {
  if (!state.db) return base::fail(store::kDatabaseUnavailable);
  return state.db->lock();
}

}  // namespace service
