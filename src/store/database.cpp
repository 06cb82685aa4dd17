#include "store/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/lock_order.hpp"
#include "core/state.hpp"
#include "store/device_bookings.hpp"

namespace store {

namespace {

// Every table of the database, created when the database is opened; reads and writes rely on
// them being there. Each statement keeps "IF NOT EXISTS", so a database made by an older release
// gains what it lacks on its next open and keeps every row it has, and an open over a complete
// schema changes nothing. A module with tables of its own adds their statements at the end of
// this list (a table, then its indexes) and nowhere else, but for the device bookings, whose
// statements are written from parts and run right after the list; a table already in stored
// files keeps its line as it is, since a changed line never reaches a database that has the table.
constexpr std::string_view kSchema[] = {
    // The workspace: every record, the audit log, the marketplace cookie jars, one-time markers
    // and the keys of reply drafts already made.
    "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL,account TEXT NOT NULL,id TEXT NOT NULL,"
    "body TEXT NOT NULL,PRIMARY KEY(kind,account,id))",
    "CREATE TABLE IF NOT EXISTS audit(id INTEGER PRIMARY KEY,account TEXT NOT NULL,action TEXT NOT NULL,"
    "status TEXT NOT NULL,detail TEXT NOT NULL,time INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS credentials(account TEXT PRIMARY KEY NOT NULL,cookies TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL,value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dedup(key TEXT PRIMARY KEY NOT NULL)",
    "CREATE INDEX IF NOT EXISTS records_account ON records(account,kind)",
    // The workspace owner, and the rows of other owners parked by a switch: one parking table
    // for each table the switch moves (workspace::kMovedTables), its columns after a leading
    // `owner`, with no keys.
    "CREATE TABLE IF NOT EXISTS workspace_identity(id INTEGER PRIMARY KEY CHECK(id=1),owner TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS private_records AS SELECT '' AS owner,* FROM records WHERE 0",
    "CREATE TABLE IF NOT EXISTS private_credentials AS SELECT '' AS owner,* FROM credentials WHERE 0",
    "CREATE TABLE IF NOT EXISTS private_audit AS SELECT '' AS owner,* FROM audit WHERE 0",
    "CREATE TABLE IF NOT EXISTS private_meta AS SELECT '' AS owner,* FROM meta WHERE 0",
    "CREATE TABLE IF NOT EXISTS private_dedup AS SELECT '' AS owner,* FROM dedup WHERE 0",
    // The product session (its token lives in the keyring) and the profile of each product user.
    "CREATE TABLE IF NOT EXISTS product_session(id INTEGER PRIMARY KEY CHECK(id=1),token TEXT NOT NULL,"
    "user_id TEXT NOT NULL,expires_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS product_profile(user_id TEXT PRIMARY KEY,body TEXT NOT NULL)",
    // The sync state, cursor, unconfirmed uploads and conflicts of the maker's backup.
    kSyncTables[0],
    kSyncTables[1],
    kSyncTables[2],
    kSyncTables[3],
    // What the backup leaves on either side, and why.
    kSyncTables[4],
    // How far the backup has looked at the local records, and what it must look at again.
    kSyncTables[5],
    kSyncTables[6],
    // The change numbers of the records (store/changes.hpp): one counter raised by every write
    // of a record, the generation a held revision must name, the number below which removals are
    // forgotten; and the removals since then, one small row each.
    "CREATE TABLE IF NOT EXISTS record_clock(id INTEGER PRIMARY KEY CHECK(id=1),generation TEXT NOT NULL,"
    "last INTEGER NOT NULL,floor INTEGER NOT NULL)",
    "INSERT OR IGNORE INTO record_clock VALUES(1,lower(hex(randomblob(8))),0,0)",
    "CREATE TABLE IF NOT EXISTS record_tombstones(change INTEGER PRIMARY KEY,rid INTEGER NOT NULL,"
    "kind TEXT NOT NULL,account TEXT NOT NULL,id TEXT NOT NULL)",
    // After these, the bookings of each rental device, kept by triggers: device_bookings_schema()
    // of store/device_bookings.hpp, whose statements are written once, on the first open.
};

// Columns added to tables that stored files already have. SQLite has no "ADD COLUMN IF NOT
// EXISTS": each is added when its table lacks it, after the tables above exist. Rows that were
// there take the default.
struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};
constexpr AddedColumn kAddedColumns[] = {
    // A record's change number; -1 for rows older than the numbers.
    {"records", "change", "change INTEGER NOT NULL DEFAULT -1"},
};

// Indexes and triggers that read the added columns, run after them (each "IF NOT EXISTS").
constexpr std::string_view kOnAddedColumns[] = {
    // What the changes since a revision are read by, and what the snapshot lists a kind by (an
    // index on the kind alone holds each kind's rows in rowid order).
    "CREATE INDEX IF NOT EXISTS records_change ON records(change)",
    "CREATE INDEX IF NOT EXISTS records_kind ON records(kind)",
    // The store numbers every write in the statement itself (change = the counter + 1); these
    // keep the counter at the highest number written, and number what any other writer leaves
    // unnumbered (an insert or an update at or below the counter), so the rule holds for every
    // statement of every process on the file. A build that numbers its writes but knows fewer of
    // these triggers finds each of its names here or among the retired ones (kRetiredTriggers)
    // and adds nothing.
    "CREATE TRIGGER IF NOT EXISTS records_counted AFTER INSERT ON records "
    "WHEN new.change>(SELECT last FROM record_clock WHERE id=1) "
    "BEGIN UPDATE record_clock SET last=new.change WHERE id=1; END",
    "CREATE TRIGGER IF NOT EXISTS records_recounted AFTER UPDATE OF change ON records "
    "WHEN new.change>(SELECT last FROM record_clock WHERE id=1) "
    "BEGIN UPDATE record_clock SET last=new.change WHERE id=1; END",
    "CREATE TRIGGER IF NOT EXISTS records_inserted_unnumbered AFTER INSERT ON records "
    "WHEN new.change<(SELECT last FROM record_clock WHERE id=1) "
    "BEGIN UPDATE records SET change=(SELECT last+1 FROM record_clock WHERE id=1) WHERE rowid=new.rowid; END",
    // An update that changes a record's key or body under a number at or below the counter (the
    // number it had, the counter's own or a lower one) moves the counter on and takes its number,
    // above every revision read before; a number changed alone changes no record. The program's
    // own updates number above the counter, and SQLite runs the newer of two triggers first, so
    // this one sees the counter before records_recounted raises it to such a number (run the
    // other way round, an update of the program would only be numbered twice).
    "CREATE TRIGGER IF NOT EXISTS records_updated_below AFTER UPDATE OF kind,account,id,body ON records "
    "WHEN (new.body IS NOT old.body OR new.kind IS NOT old.kind OR new.account IS NOT old.account OR "
    "new.id IS NOT old.id) AND new.change<=(SELECT last FROM record_clock WHERE id=1) BEGIN "
    "UPDATE record_clock SET last=last+1 WHERE id=1; "
    "UPDATE records SET change=(SELECT last FROM record_clock WHERE id=1) WHERE rowid=new.rowid; END",
    // A removal leaves its tombstone under a number of its own.
    "CREATE TRIGGER IF NOT EXISTS records_removed AFTER DELETE ON records BEGIN "
    "UPDATE record_clock SET last=last+1 WHERE id=1; "
    "INSERT INTO record_tombstones(change,rid,kind,account,id) "
    "SELECT last,old.rowid,old.kind,old.account,old.id FROM record_clock WHERE id=1; END",
    // An insert numbered at or below the counter: the counter moves on first, so the row comes in
    // below it and is numbered anew after it. A row already under the key is removed with a
    // tombstone and numbered anew: INSERT OR REPLACE deletes it without running the removal
    // trigger (SQLite runs it only with recursive triggers on, which another process's connection
    // does not have), while INSERT OR IGNORE and an upsert keep it, as a record written again.
    "CREATE TRIGGER IF NOT EXISTS records_written_below BEFORE INSERT ON records "
    "WHEN new.change<=(SELECT last FROM record_clock WHERE id=1) BEGIN "
    "UPDATE record_clock SET last=last+1 WHERE id=1; "
    "INSERT INTO record_tombstones(change,rid,kind,account,id) "
    "SELECT c.last,r.rowid,r.kind,r.account,r.id FROM record_clock c "
    "JOIN records r ON r.kind=new.kind AND r.account=new.account AND r.id=new.id WHERE c.id=1; "
    "UPDATE records SET change=(SELECT last+1 FROM record_clock WHERE id=1) "
    "WHERE kind=new.kind AND account=new.account AND id=new.id; END",
    // A row given another key (a record moved to another shop) leaves a tombstone for the key it
    // left, as its removal there.
    "CREATE TRIGGER IF NOT EXISTS records_rekeyed AFTER UPDATE OF kind,account,id ON records "
    "WHEN new.kind IS NOT old.kind OR new.account IS NOT old.account OR new.id IS NOT old.id BEGIN "
    "UPDATE record_clock SET last=last+1 WHERE id=1; "
    "INSERT INTO record_tombstones(change,rid,kind,account,id) "
    "SELECT last,old.rowid,old.kind,old.account,old.id FROM record_clock WHERE id=1; END",
    // A row given another rowid (a plain UPDATE of it, under any of the rowid's three names)
    // leaves a tombstone for the rowid it left and is numbered anew, as a removal there and a
    // write here.
    "CREATE TRIGGER IF NOT EXISTS records_moved AFTER UPDATE OF rowid,_rowid_,oid ON records "
    "WHEN new.rowid IS NOT old.rowid BEGIN "
    "UPDATE record_clock SET last=last+1 WHERE id=1; "
    "INSERT INTO record_tombstones(change,rid,kind,account,id) "
    "SELECT last,old.rowid,old.kind,old.account,old.id FROM record_clock WHERE id=1; "
    "UPDATE record_clock SET last=last+1 WHERE id=1; "
    "UPDATE records SET change=(SELECT last FROM record_clock WHERE id=1) WHERE rowid=new.rowid; END",
};

// Triggers of earlier builds whose work later ones do with other bodies under other names. Each
// keeps its name, parked on `record_clock` with a body that never runs: an earlier build adds its
// triggers by name ("IF NOT EXISTS"), so it finds the name and brings the old body back neither
// beside the new one (an update numbered twice, a booking's rows written twice) nor in its place.
// A working one (on `records`) is parked once, when a build that retires it first opens the file;
// that changes the schema once, and later opens find nothing to do.
struct RetiredTrigger {
  std::string_view name;
  bool device_rows;  // kept the device rows by an older reading: they are filled again
};
constexpr RetiredTrigger kRetiredTriggers[] = {
    // Numbered an update only when it kept its number: records_updated_below.
    {"records_updated_unnumbered", false},
    // Read a member written twice by the greatest of its values, and missed a rowid changed:
    // device_bookings_inserted and _rewritten.
    {"device_bookings_added", true},
    {"device_bookings_changed", true},
};

constexpr const char* kMemory = ":memory:";
// The names SQLite gives the files it keeps beside the database.
constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};

base::Status add_column(Connection& conn, const AddedColumn& added) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query_once("PRAGMA table_info(" + std::string(added.table) + ")"));
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    if (q.column_text(1) == added.column) return base::ok();
  }
  return conn.exec("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " + std::string(added.definition));
}

// Every table, index and trigger the file has, by name, with the table each is on.
using StoredNames = std::map<std::string, std::string, std::less<>>;

base::Result<StoredNames> stored_names(Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query_once("SELECT name,tbl_name FROM sqlite_master"));
  StoredNames names;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return names;
    names.emplace(q.column_text(0), q.column_text(1));
  }
}

// Runs a statement of the schema unless it creates ("... IF NOT EXISTS NAME") what the file had
// when it was opened: SQLite would parse the whole statement, a trigger's body too, only to find
// the name, on every start.
base::Status run_schema_statement(Connection& conn, const StoredNames& stored, std::string_view statement) {
  constexpr std::string_view kIfNotExists = "IF NOT EXISTS ";
  const std::size_t at = statement.find(kIfNotExists);
  if (statement.starts_with("CREATE ") && at != std::string_view::npos) {
    std::string_view name = statement.substr(at + kIfNotExists.size());
    name = name.substr(0, name.find_first_of(" ("));
    if (stored.count(name)) return base::ok();
  }
  return conn.exec(statement);
}

// Parks every retired trigger still working, and makes the parked ones of a file that has none.
base::Status retire_triggers(Connection& conn, const StoredNames& stored) {
  bool refill = false;
  for (const RetiredTrigger& retired : kRetiredTriggers) {
    const auto found = stored.find(retired.name);
    if (found != stored.end() && found->second != "records") continue;
    if (found != stored.end()) {
      BASE_TRY(conn.exec("DROP TRIGGER " + std::string(retired.name)));
      refill = refill || retired.device_rows;
    }
    BASE_TRY(conn.exec("CREATE TRIGGER " + std::string(retired.name) +
                       " BEFORE DELETE ON record_clock WHEN 0 BEGIN SELECT 0; END"));
  }
  if (!refill) return base::ok();
  BASE_TRY(conn.exec("DELETE FROM device_bookings"));
  return conn.exec(fill_device_bookings());
}

// The settings, then every table in one transaction, so a fresh file is written once. Taken
// IMMEDIATE: a second process opening the same file at that moment waits until the tables are
// there instead of finding its snapshot stale half-way.
base::Status create_schema(Connection& conn) {
  // Recursive triggers: a REPLACE of this connection runs the removal trigger for the row it
  // deletes, whatever number it carries. A statement whose triggers write rows of their own (a
  // booking's devices) keeps a statement journal; kept in memory, not in a temporary file written
  // page by page for every such write.
  BASE_TRY(conn.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA recursive_triggers=ON; "
                     "PRAGMA temp_store=MEMORY;"));
  return with_transaction(conn, [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(const StoredNames stored, stored_names(conn));
    for (std::string_view statement : kSchema) BASE_TRY(run_schema_statement(conn, stored, statement));
    for (std::string_view statement : device_bookings_schema()) {
      BASE_TRY(run_schema_statement(conn, stored, statement));
    }
    for (const AddedColumn& added : kAddedColumns) BASE_TRY(add_column(conn, added));
    for (std::string_view statement : kOnAddedColumns) BASE_TRY(run_schema_statement(conn, stored, statement));
    return retire_triggers(conn, stored);
  });
}

// The path with its directory resolved. A home or data folder reached through a symbolic link
// is ordinary; what must not be a link is the database file and its side files, and SQLite,
// which is asked to follow no link at all, then sees none on the way.
base::Result<std::string> resolve_directory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return base::fail("无法创建本地数据库");
  const std::filesystem::path given(path);
  const std::filesystem::path name = given.filename();
  if (name.empty() || name == "." || name == "..") return base::fail("无法创建本地数据库");
  std::error_code ec;
  const auto dir = std::filesystem::canonical(given.has_parent_path() ? given.parent_path() : ".", ec);
  if (ec) return base::fail("无法创建本地数据库");
  return (dir / name).string();
}

// SQLite opens the side files itself and would write a log through a link planted at their
// names; refuse such a database before SQLite or this open touches it. Returns which side files
// exist already.
base::Result<std::vector<bool>> check_side_files(const std::string& path) {
  std::vector<bool> present;
  for (const char* suffix : kSideSuffixes) {
    struct stat st {};
    const bool exists = ::lstat((path + suffix).c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) return base::fail("无法设置数据库附属文件权限");
    present.push_back(exists);
  }
  return present;
}

// Creates the file when missing (0600) and narrows an existing one to 0600, through one
// descriptor opened without following a link: a link at the name is refused, so the modes of
// some other file are never changed. SQLite has not opened the file yet, so closing this
// descriptor drops no lock of ours. Returns whether this call created the file.
base::Result<bool> prepare_file(const std::string& path) {
  bool created = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return base::fail("无法创建本地数据库");
  const int rc = ::fchmod(fd, 0600);
  ::close(fd);
  if (rc != 0) {
    if (created) ::unlink(path.c_str());
    return base::fail("无法设置数据库权限");
  }
  return created;
}

// Narrows an existing "-wal" or "-shm" file to 0600; a missing one is skipped. By path, never
// through a descriptor: SQLite holds POSIX locks on the shared-memory file, and closing any
// descriptor of a file drops every such lock the process holds on it. Another process would
// then take the index for abandoned and reset it under this connection. Files SQLite creates
// itself already take the database file's mode.
base::Status narrow_side_files(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string side = path + suffix;
    struct stat st {};
    if (::lstat(side.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) || ::chmod(side.c_str(), 0600) != 0)
      return base::fail("无法设置数据库附属文件权限");
  }
  return base::ok();
}

// After a failed open of a file this open created: removes it, and any side file that was not
// there before, once SQLite has let go of them.
void remove_created(const std::string& path, const std::vector<bool>& side_present) {
  for (std::size_t i = 0; i < side_present.size(); ++i) {
    const std::string side = path + kSideSuffixes[i];
    struct stat st {};
    if (!side_present[i] && ::lstat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(side.c_str());
  }
  ::unlink(path.c_str());
}

// The SQLite side of the open, on a path whose file steps are done.
base::Result<std::unique_ptr<Connection>> open_connection(const std::string& path, bool memory) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  if (!memory) flags |= SQLITE_OPEN_NOFOLLOW;
  BASE_ASSIGN_OR_RETURN(auto conn, Connection::open(path, flags));
  sqlite3_extended_result_codes(conn->handle(), 1);
  if (sqlite3_busy_timeout(conn->handle(), 5000) != SQLITE_OK) return base::fail(conn->error_message());
  BASE_TRY(create_schema(*conn));
  if (!memory) BASE_TRY(narrow_side_files(path));
  return conn;
}

}  // namespace

base::Result<std::unique_ptr<Connection>> open_database(const std::string& path) {
  // The process serialises every use of the connection through the store lock, so the
  // per-connection mutex is off; the library itself must still be safe across threads.
  if (sqlite3_threadsafe() == 0) return base::fail("SQLite 未以多线程方式构建，无法打开本地数据库");
  if (path == kMemory) return open_connection(path, true);

  BASE_ASSIGN_OR_RETURN(const std::string file, resolve_directory(path));
  BASE_ASSIGN_OR_RETURN(const std::vector<bool> side_present, check_side_files(file));
  BASE_ASSIGN_OR_RETURN(const bool created, prepare_file(file));
  auto conn = open_connection(file, false);
  if (!conn.ok() && created) remove_created(file, side_present);
  return conn;
}

// ---- the store lock ---------------------------------------------------------------------------

void TurnMutex::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t ticket = next_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  holder_ = std::this_thread::get_id();
}

bool TurnMutex::held_here() {
  std::lock_guard<std::mutex> lock(mutex_);
  return holder_ == std::this_thread::get_id();
}

void TurnMutex::unlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holder_ = std::thread::id();
    ++serving_;
    if (serving_ == next_) return;  // nobody waits
  }
  turn_.notify_all();
}

DatabaseGuard::DatabaseGuard(Database& db, std::unique_lock<TurnMutex> lock, Connection& conn)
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

StoredForms& DatabaseGuard::stored_forms() const { return db_->stored_forms_; }

base::Result<DatabaseGuard> Database::lock() {
  if (mutex_.held_here()) {
    assert(false && "store lock: taken again by the thread that holds it");
    return base::fail(kStoreLockTakenTwice);
  }
  std::unique_lock<TurnMutex> lock(mutex_);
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

namespace {

// Savepoints open and close often (once per unit of work), so their statements are kept
// prepared rather than parsed again each time.
base::Status run_kept(Connection& conn, std::string_view verb, std::string_view name) {
  std::string sql(verb);
  sql += name;
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql));
  return q.run();
}

}  // namespace

base::Status savepoint(Connection& conn, SavepointName name) { return run_kept(conn, "SAVEPOINT ", name.text); }

base::Status rollback_to(Connection& conn, SavepointName name) {
  std::string sql = "ROLLBACK TO ";
  sql += name.text;
  sql += "; RELEASE ";
  sql += name.text;
  return conn.exec(sql);
}

base::Status with_secure_delete(Connection& conn, const std::function<base::Status()>& body) {
  bool secure_before = false;
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query_once("PRAGMA secure_delete"));
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    secure_before = row && q.column_int64(0) != 0;
  }
  BASE_TRY(conn.exec("PRAGMA secure_delete=ON"));
  base::Status done = body();
  if (done.ok()) done = conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!secure_before) (void)conn.exec("PRAGMA secure_delete=OFF");
  return done;
}

namespace {

// PRAGMA synchronous by level, as SQLite numbers them.
constexpr std::string_view kSynchronous[] = {"PRAGMA synchronous=OFF", "PRAGMA synchronous=NORMAL",
                                             "PRAGMA synchronous=FULL", "PRAGMA synchronous=EXTRA"};

}  // namespace

base::Result<int> synchronous_level(Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query("PRAGMA synchronous"));
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return base::fail(conn.error_message());
  return static_cast<int>(q.column_int64(0));
}

base::Status set_synchronous_level(Connection& conn, int level) {
  if (level < 0 || level >= static_cast<int>(std::size(kSynchronous))) {
    return base::fail("内部错误：同步级别无效");
  }
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(kSynchronous[level]));
  return q.run();
}

base::Result<std::unique_ptr<LogFolder>> LogFolder::start(Database& db) {
  std::unique_ptr<LogFolder> folder(new LogFolder(db));
  std::string file;
  {
    BASE_ASSIGN_OR_RETURN(DatabaseGuard guard, db.lock());
    const char* name = sqlite3_db_filename(guard->handle(), "main");
    if (name == nullptr || *name == '\0') return folder;  // in memory: no log
    file = name;
    BASE_ASSIGN_OR_RETURN(auto q, guard->query_once("PRAGMA wal_autocheckpoint"));
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return base::fail(guard->error_message());
    folder->threshold_ = static_cast<int>(q.column_int64(0));
  }
  base::Result<std::unique_ptr<Connection>> side = Connection::open(
      file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE);
  // A first read opens the file's log, which a checkpoint needs; the wait is for another
  // process that recovers the log just then.
  if (!side.ok() || !(*side)->exec("PRAGMA busy_timeout=5000; PRAGMA schema_version").ok()) return folder;
  {
    BASE_ASSIGN_OR_RETURN(DatabaseGuard guard, db.lock());
    sqlite3_wal_autocheckpoint(guard->handle(), 0);
  }
  folder->side_ = std::move(*side);
  return folder;
}

LogFolder::~LogFolder() {
  if (!side_) return;
  // Best effort: a connection whose lock is unusable commits nothing more anyway.
  if (base::Result<DatabaseGuard> guard = db_->lock(); guard.ok()) {
    sqlite3_wal_autocheckpoint((*guard)->handle(), threshold_);
  }
}

base::Status LogFolder::fold() {
  if (!side_) return base::ok();
  return side_->exec("PRAGMA wal_checkpoint(PASSIVE)");
}

base::Status release(Connection& conn, SavepointName name) {
  auto s = run_kept(conn, "RELEASE ", name.text);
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
