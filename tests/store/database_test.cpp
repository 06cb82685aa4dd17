// The open sequence, the store lock and the transaction and savepoint conventions.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/state.hpp"
#include "helpers.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

using testing_store::count_rows;
using testing_store::exec_ok;
using testing_store::memory_db;
using testing_store::TempDir;

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string pragma_text(store::Connection& conn, const std::string& pragma) {
  auto q = conn.query_once("PRAGMA " + pragma);
  EXPECT_TRUE(q.ok());
  EXPECT_TRUE(q->step().value_or(false));
  return std::string(q->column_text(0));
}

// Every table and index the open makes.
const char* const kSchemaNames[] = {
    "records", "audit", "credentials", "meta", "dedup", "records_account",
    "workspace_identity", "private_records", "private_credentials", "private_audit", "private_meta", "private_dedup",
    "product_session", "product_profile", "record_clock", "record_tombstones", "records_change", "records_kind"};

std::size_t schema_names_present(store::Connection& conn) {
  std::size_t n = 0;
  for (const char* name : kSchemaNames)
    n += count_rows(conn, std::string("SELECT count(*) FROM sqlite_master WHERE name='") + name + "'");
  return n;
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string content_of(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST(OpenDatabase, FreshFileIsPrivateWalWithForeignKeysAndSchema) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto conn = store::open_database(path);
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(pragma_text(**conn, "journal_mode"), "wal");
  EXPECT_EQ(pragma_text(**conn, "foreign_keys"), "1");
  EXPECT_EQ(schema_names_present(**conn), std::size(kSchemaNames));
  // SQLite's own side files, there while the connection is open, take the database file's mode.
  for (const char* suffix : {"-wal", "-shm"}) {
    ASSERT_TRUE(std::filesystem::exists(path + suffix)) << suffix;
    EXPECT_EQ(mode_of(path + suffix), 0600u) << suffix;
  }
}

TEST(OpenDatabase, FileOfAnOlderReleaseIsNarrowedCompletedAndKeepsItsRows) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  {
    // As an older release left it: the core tables at open, the others made on first use.
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(old,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE records(kind TEXT NOT NULL,account TEXT NOT NULL,id TEXT NOT NULL,"
                           "body TEXT NOT NULL,PRIMARY KEY(kind,account,id));"
                           "CREATE TABLE audit(id INTEGER PRIMARY KEY,account TEXT NOT NULL,action TEXT NOT NULL,"
                           "status TEXT NOT NULL,detail TEXT NOT NULL,time INTEGER NOT NULL);"
                           "CREATE TABLE credentials(account TEXT PRIMARY KEY NOT NULL,cookies TEXT NOT NULL);"
                           "CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL,value TEXT NOT NULL);"
                           "CREATE TABLE dedup(key TEXT PRIMARY KEY NOT NULL);"
                           "CREATE INDEX records_account ON records(account,kind);"
                           "CREATE TABLE workspace_identity(id INTEGER PRIMARY KEY CHECK(id=1),owner TEXT NOT NULL);"
                           "CREATE TABLE private_records AS SELECT '' AS owner,* FROM records WHERE 0;"
                           "INSERT INTO records VALUES('items','a','1','{\"id\":\"1\",\"title\":\"镜头\"}');"
                           "INSERT INTO private_records VALUES('u2','items','a','9','{\"id\":\"9\"}');"
                           "INSERT INTO workspace_identity VALUES(1,'u1');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(old);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // Twice: the schema is safe over an existing file.
  for (int i = 0; i < 2; ++i) {
    auto conn = store::open_database(path);
    ASSERT_TRUE(conn.ok()) << conn.error();
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(schema_names_present(**conn), std::size(kSchemaNames));
    auto rec = store::get_record(**conn, "items", "a", "1");
    ASSERT_TRUE(rec.ok()) << rec.error();
    EXPECT_EQ((*rec)["title"], "镜头");
    EXPECT_EQ(testing_store::dump_table(**conn, "private_records"),
              std::vector<std::string>{"u2|items|a|9|{\"id\":\"9\"}"});
    EXPECT_EQ(testing_store::dump_table(**conn, "workspace_identity"), std::vector<std::string>{"1|u1"});
    // The records gained their change number: the old row below every number, a new write above.
    EXPECT_EQ(count_rows(**conn, "SELECT change FROM records WHERE id='1'"), -1);
    ASSERT_TRUE(store::put_record(**conn, "items", "a", std::to_string(2 + i), base::json::object()).ok());
    EXPECT_EQ(count_rows(**conn, "SELECT change FROM records WHERE id='" + std::to_string(2 + i) + "'"), i + 1);
  }
}

// A release from before the change numbers wrote records without naming columns: on a database
// this release opened, each of its writes of records fails and changes nothing, so none goes
// unnumbered; its removals run the triggers in the file and leave their tombstones.
TEST(OpenDatabase, AReleaseBeforeTheChangeNumbersCannotWriteRecordsHere) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto conn = store::open_database(path).value();
  ASSERT_TRUE(store::put_record(*conn, "items", "a", "1", base::json::object()).ok());
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
  for (const char* statement :
       {"INSERT INTO records VALUES('items','a','1','{\"x\":1}') ON CONFLICT(kind,account,id) DO UPDATE SET "
        "body=excluded.body",
        "INSERT INTO records VALUES('items','a','2','{}')",
        "INSERT INTO private_records SELECT 'u1',* FROM records ORDER BY rowid"}) {
    EXPECT_NE(sqlite3_exec(old, statement, nullptr, nullptr, nullptr), SQLITE_OK) << statement;
  }
  EXPECT_EQ(testing_store::dump_table(*conn, "records", "kind,account,id,body"), std::vector<std::string>{"items|a|1|{}"});
  EXPECT_EQ(sqlite3_exec(old, "DELETE FROM records WHERE id='1'", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(testing_store::dump_table(*conn, "record_tombstones", "rid,kind,account,id"),
            std::vector<std::string>{"1|items|a|1"});
  sqlite3_close(old);
}

TEST(OpenDatabase, WideSideFilesAreNarrowed) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  // Another connection keeps the WAL side files in place while we reopen.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
  ASSERT_TRUE(std::filesystem::exists(path + "-shm"));
  for (const char* f : {"", "-wal", "-shm"}) ASSERT_EQ(::chmod((path + f).c_str(), 0644), 0);

  auto conn = store::open_database(path);
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path + "-wal"), 0600u);
  EXPECT_EQ(mode_of(path + "-shm"), 0600u);
  EXPECT_EQ(count_rows(**conn, "SELECT count(*) FROM t"), 1);
  sqlite3_close(other);
}

// A symlinked home or data folder is ordinary: only the names of the files themselves matter.
TEST(OpenDatabase, LinkedDirectoriesOnTheWayAreFollowed) {
  TempDir dir;
  const auto real = dir.path() / "home" / "real" / ".local" / "share" / "local.stallhand";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink(dir.path() / "home" / "real", dir.path() / "home" / "user");
  std::filesystem::create_directory_symlink(real, dir.path() / "data");
  const std::string through_home = (dir.path() / "home/user/.local/share/local.stallhand/assistant.sqlite3").string();
  const std::string through_data = (dir.path() / "data/assistant.sqlite3").string();
  {
    auto conn = store::open_database(through_home);
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(store::put_record(**conn, "items", "a", "1", {{"id", "1"}}).ok());
  }
  auto conn = store::open_database(through_data);
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_TRUE(store::get_record(**conn, "items", "a", "1").ok());
  EXPECT_EQ(mode_of((real / "assistant.sqlite3").string()), 0600u);
}

TEST(OpenDatabase, LinkAtTheDatabaseOrASideFileNameIsRefused) {
  struct Case {
    const char* suffix;  // the name the link takes: the database's, or a side file's
    bool dangling;       // the link points at a name that does not exist
    const char* want;
  } cases[] = {
      {"", false, "无法创建本地数据库"},
      {"", true, "无法创建本地数据库"},
      {"-wal", false, "无法设置数据库附属文件权限"},
      {"-shm", false, "无法设置数据库附属文件权限"},
      {"-journal", false, "无法设置数据库附属文件权限"},
      {"-wal", true, "无法设置数据库附属文件权限"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string("link at '") + c.suffix + "'" + (c.dangling ? " (dangling)" : "");
    TempDir dir;
    const std::string target = dir.file("elsewhere");
    if (!c.dangling) {
      std::ofstream(target) << "keep";
      ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    }
    const std::string path = dir.file("assistant.sqlite3");
    std::filesystem::create_symlink(target, path + c.suffix);

    auto conn = store::open_database(path);
    ASSERT_FALSE(conn.ok()) << label;
    EXPECT_EQ(conn.error(), c.want) << label;
    // The link's target is never touched or created, SQLite never wrote through the link, and
    // the refused open left nothing behind.
    if (c.dangling) {
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{std::string("assistant.sqlite3") + c.suffix}) << label;
    } else {
      EXPECT_EQ(mode_of(target), 0644u) << label;
      EXPECT_EQ(content_of(target), "keep") << label;
      EXPECT_EQ(names_in(dir.path()),
                (std::vector<std::string>{std::string("assistant.sqlite3") + c.suffix, "elsewhere"}))
          << label;
    }
  }
}

TEST(OpenDatabase, FailedOpenLeavesNoFileItCreated) {
  // A side-file name taken by a directory: the database file is created, then SQLite fails.
  for (const char* suffix : {"-wal", "-shm"}) {
    TempDir dir;
    const std::string path = dir.file("assistant.sqlite3");
    std::filesystem::create_directory(path + suffix);
    auto conn = store::open_database(path);
    ASSERT_FALSE(conn.ok()) << suffix;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{std::string("assistant.sqlite3") + suffix}) << suffix;
  }
  // A file that was there already stays, as it was.
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  { std::ofstream(path) << std::string(4096, 'x'); }
  auto conn = store::open_database(path);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(), "file is not a database");
  EXPECT_EQ(content_of(path), std::string(4096, 'x'));
}

TEST(OpenDatabase, FailuresOfTheFileSteps) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* want;
  } cases[] = {
      {dir.file("missing-dir/assistant.sqlite3"), "无法创建本地数据库"},
      {dir.file("with") + std::string(1, '\0') + "nul", "无法创建本地数据库"},
      {dir.path().string(), "无法创建本地数据库"},  // a directory cannot be opened for writing
  };
  for (const auto& c : cases) {
    auto conn = store::open_database(c.path);
    ASSERT_FALSE(conn.ok()) << c.path;
    EXPECT_EQ(conn.error(), c.want) << c.path;
  }
}

TEST(OpenDatabase, MemorySkipsTheFileSteps) {
  TempDir dir;
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto conn = store::open_database(":memory:");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ":memory:"));
  EXPECT_TRUE(store::put_record(**conn, "rules", "a", "r", {{"id", "r"}}).ok());
  EXPECT_EQ(pragma_text(**conn, "foreign_keys"), "1");
}

// ---- another process on the same file --------------------------------------------------------

namespace {

// Waits for a child of this test; one still running at the deadline is killed. Returns its wait
// status.
int wait_child(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// In the writer child: opens as start-up does, stores one record, signals `ready` from inside a
// write transaction, waits for `go`, then writes enough rows to grow the shared-memory index
// and commits. Exits 0 only when every step and the final count are right.
[[noreturn]] void run_writer(const std::string& path, int ready, int go) {
  auto conn = store::open_database(path);
  if (!conn.ok()) ::_exit(10);
  auto& c = **conn;
  if (!store::put_record(c, "items", "a", "0", {{"id", "0"}}).ok()) ::_exit(11);
  if (!store::begin_immediate(c).ok()) ::_exit(12);
  char byte = 1;
  if (::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1) ::_exit(13);
  for (int i = 1; i <= 300; ++i) {
    const std::string id = std::to_string(i);
    if (!store::put_record(c, "items", "a", id, {{"id", id}, {"pad", std::string(200, 'x')}}).ok()) ::_exit(14);
  }
  if (!store::commit(c).ok()) ::_exit(15);
  auto rows = store::list_records(c, "items");
  ::_exit(rows.ok() && rows->size() == 301 ? 0 : 16);
}

// In the reader child: a plain SQLite connection, as the sqlite3 tool or a second start opens
// one. It must see the last committed state: the one record.
[[noreturn]] void run_reader(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(20);
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &stmt, nullptr) != SQLITE_OK) ::_exit(21);
  if (sqlite3_step(stmt) != SQLITE_ROW) ::_exit(22);
  const int count = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  ::_exit(count == 1 ? 0 : 23);
}

}  // namespace

// The open must keep every lock SQLite holds on the side files: another process that finds the
// shared-memory index unlocked resets it under the writer, which then dies with SIGBUS.
TEST(OpenDatabase, AnotherProcessReadingDuringAWriteLeavesTheWriterWhole) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) run_writer(path, ready[1], go[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer did not reach its transaction";

  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) run_reader(path);
  const int reader_status = wait_child(reader, std::chrono::seconds(20));
  EXPECT_EQ(::write(go[1], &byte, 1), 1);
  const int writer_status = wait_child(writer, std::chrono::seconds(20));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  EXPECT_TRUE(WIFEXITED(reader_status) && WEXITSTATUS(reader_status) == 0) << "reader: " << describe(reader_status);
  EXPECT_TRUE(WIFEXITED(writer_status) && WEXITSTATUS(writer_status) == 0) << "writer: " << describe(writer_status);
}

// ---- statements ------------------------------------------------------------------------------

TEST(Statements, KeptStatementIsReusedAndNestedUseGetsItsOwn) {
  auto conn = memory_db();
  exec_ok(*conn, "CREATE TABLE t(x); INSERT INTO t VALUES(1),(2)");
  auto outer = conn->query("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(outer.ok());
  ASSERT_TRUE(outer->step().value());
  {
    // The same text while the kept statement is borrowed: a one-off statement, no interference.
    auto inner = conn->query("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(inner.ok());
    ASSERT_TRUE(inner->step().value());
    EXPECT_EQ(inner->column_int64(0), 1);
  }
  EXPECT_EQ(outer->column_int64(0), 1);
  ASSERT_TRUE(outer->step().value());
  EXPECT_EQ(outer->column_int64(0), 2);
}

TEST(Statements, ErrorsCarrySQLitesMessage) {
  auto conn = memory_db();
  auto q = conn->query("SELECT nope FROM nowhere");
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error(), "no such table: nowhere");
  exec_ok(*conn, "CREATE TABLE u(k TEXT PRIMARY KEY)");
  for (int i = 0; i < 2; ++i) {
    auto ins = conn->query("INSERT INTO u VALUES(?1)");
    ASSERT_TRUE(ins.ok());
    ins->bind(1, "same");
    auto s = ins->run();
    if (i == 1) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), "UNIQUE constraint failed: u.k");
    }
  }
  // The kept statement is usable again after a failure.
  auto ins = conn->query("INSERT INTO u VALUES(?1)");
  ins->bind(1, "other");
  EXPECT_TRUE(ins->run().ok());
}

TEST(Statements, EmptyTextBindsAsEmptyNotNull) {
  auto conn = memory_db();
  auto q = conn->query("SELECT ?1 IS NULL, length(?1)");
  ASSERT_TRUE(q.ok());
  q->bind(1, std::string_view());
  ASSERT_TRUE(q->step().value());
  EXPECT_EQ(q->column_int64(0), 0);
  EXPECT_EQ(q->column_int64(1), 0);
}

// ---- the store lock --------------------------------------------------------------------------

TEST(StoreLock, HolderEndingByExceptionMakesTheLockUnusable) {
  auto shared = support::make_state();
  service::State& state = *shared;
  {
    auto g = service::lock_database(state);
    ASSERT_TRUE(g.ok());
  }
  EXPECT_TRUE(service::lock_database(state).ok());  // an orderly release leaves it usable
  try {
    auto g = service::lock_database(state);
    ASSERT_TRUE(g.ok());
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  for (int i = 0; i < 2; ++i) {
    auto g = service::lock_database(state);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), "数据库暂时不可用");
  }
  auto acc = service::load_account(state, "live-1");
  ASSERT_FALSE(acc.ok());
  EXPECT_EQ(acc.error(), "数据库暂时不可用");
}

TEST(StoreLock, NoDatabaseIsUnavailable) {
  service::State state;
  auto g = service::lock_database(state);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), "数据库暂时不可用");
}

// ---- transactions and savepoints -------------------------------------------------------------

namespace {

// A child table whose foreign key is checked only at COMMIT.
void make_deferred_tables(store::Connection& conn) {
  exec_ok(conn,
          "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
          "CREATE TABLE child(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id) "
          "DEFERRABLE INITIALLY DEFERRED);");
}

}  // namespace

TEST(Transactions, CommitAndRollbackOnFirstError) {
  auto conn = memory_db();
  exec_ok(*conn, "CREATE TABLE t(x)");
  auto ok = store::with_transaction(*conn, [&]() -> base::Result<int> {
    BASE_TRY(conn->exec("INSERT INTO t VALUES(1)"));
    return 7;
  });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 7);
  auto bad = store::with_transaction(*conn, [&]() -> base::Status {
    BASE_TRY(conn->exec("INSERT INTO t VALUES(2)"));
    return base::fail("停");
  });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "停");
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM t"), 1);
}

TEST(Transactions, FailedCommitLeavesNoTransactionOpen) {
  auto conn = memory_db();
  make_deferred_tables(*conn);
  auto s = store::with_transaction(*conn, [&] { return conn->exec("INSERT INTO child VALUES(1, 99)"); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM child"), 0);
  // The connection is usable for the next unit of work.
  auto next = store::with_transaction(*conn, [&] { return conn->exec("INSERT INTO parent VALUES(1)"); });
  EXPECT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM parent"), 1);
}

TEST(Transactions, FailedOutermostReleaseLeavesNoTransactionOpen) {
  auto conn = memory_db();
  make_deferred_tables(*conn);
  auto s = store::with_savepoint(*conn, "unit", [&] { return conn->exec("INSERT INTO child VALUES(1, 99)"); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM child"), 0);
  EXPECT_TRUE(store::with_savepoint(*conn, "unit", [&] { return conn->exec("INSERT INTO parent VALUES(2)"); }).ok());
}

TEST(Transactions, NestedSavepointUndoesOnlyItsOwnWork) {
  auto conn = memory_db();
  exec_ok(*conn, "CREATE TABLE t(x)");
  auto s = store::with_transaction(*conn, [&]() -> base::Status {
    BASE_TRY(conn->exec("INSERT INTO t VALUES(1)"));
    auto inner = store::with_savepoint(*conn, "inner", [&]() -> base::Status {
      BASE_TRY(conn->exec("INSERT INTO t VALUES(2)"));
      return base::fail("内层失败");
    });
    EXPECT_EQ(inner.error(), "内层失败");
    EXPECT_TRUE(conn->in_transaction());
    return base::ok();
  });
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(testing_store::dump_table(*conn, "t"), std::vector<std::string>{"1"});
}

TEST(Transactions, BeginFailureIsReturned) {
  auto conn = memory_db();
  exec_ok(*conn, "BEGIN");
  auto s = store::with_transaction(*conn, [] { return base::ok(); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "cannot start a transaction within a transaction");
  exec_ok(*conn, "ROLLBACK");
}

// A thread that gives the store lock up and asks for it again at once, batch after batch (as the
// backup pass does), lets one that asked meanwhile in after the batch under way, every time.
// The store lock is not re-entrant: its holder asking for it again is refused with a text of its
// own (a debug build stops there), where it once waited for itself for ever; the lock stays
// usable.
TEST(StoreLockDeathTest, ASecondTakeByItsHolderIsRefused) {
  auto db = std::make_shared<store::Database>(memory_db());
  {
    auto guard = db->lock();
    ASSERT_TRUE(guard.ok());
#ifdef NDEBUG
    auto again = db->lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), store::kStoreLockTakenTwice);
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)db->lock(), "taken again by the thread that holds it");
#endif
  }
  EXPECT_TRUE(std::async(std::launch::async, [&] { return db->lock().ok(); }).get());
  EXPECT_TRUE(db->lock().ok());
}

TEST(StoreLock, ItIsTakenInTheOrderItWasAskedFor) {
  store::Database db(memory_db());
  std::atomic<int> batches{0};
  std::atomic<bool> stop{false};
  std::thread pass([&] {
    for (int i = 0; i < 3000 && !stop; ++i) {
      auto guard = db.lock();
      ASSERT_TRUE(guard.ok());
      ++batches;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  while (batches < 3) std::this_thread::yield();
  int worst = 0;
  for (int k = 0; k < 20; ++k) {
    const int asked_at = batches;
    auto guard = db.lock();
    ASSERT_TRUE(guard.ok());
    // The batch under way when it asked, and at most one that asked just before it.
    worst = std::max(worst, batches - asked_at);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  pass.join();
  EXPECT_LE(worst, 1);
}

// A unit whose commits do not wait for the disk leaves the connection's level as it was, also
// when the unit fails: every later commit is synced as before.
TEST(WriteAheadLog, DeferredSyncPutsTheLevelBack) {
  auto conn = memory_db();
  exec_ok(*conn, "CREATE TABLE t(x)");
  ASSERT_EQ(store::synchronous_level(*conn).value(), 2);
  for (bool fails : {false, true}) {
    auto s = store::with_deferred_sync(*conn, [&]() -> base::Status {
      EXPECT_EQ(store::synchronous_level(*conn).value(), 1);
      return store::with_transaction(*conn, [&]() -> base::Status {
        if (fails) return base::fail("单元失败");
        return conn->exec("INSERT INTO t VALUES(1)");
      });
    });
    EXPECT_EQ(s.ok(), !fails);
    EXPECT_EQ(store::synchronous_level(*conn).value(), 2) << fails;
  }
}

// While a log folder lives, no commit folds the log back into the file, however long it grows;
// the folder folds it from a connection of its own, beside a holder of the store lock; once it
// is gone SQLite folds again at its own threshold.
TEST(WriteAheadLog, ALogFolderFoldsBesideTheStoreLockAndHandsFoldingBack) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto db = std::make_shared<store::Database>(store::open_database(path).value());
  const auto threshold = [&] {
    auto guard = db->lock();
    return std::stoi(pragma_text(guard->conn(), "wal_autocheckpoint"));
  };
  ASSERT_EQ(threshold(), 1000);
  const auto file_size = [&] { return std::filesystem::file_size(path); };
  // About 2,000 pages of the log in one commit, far past SQLite's threshold.
  const char* kGrow =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
      "INSERT INTO big SELECT randomblob(3000) FROM n";
  {
    auto folder = store::LogFolder::start(*db);
    ASSERT_TRUE(folder.ok()) << folder.error();
    const auto before = file_size();
    {
      auto guard = db->lock();
      exec_ok(guard->conn(), "CREATE TABLE big(x)");
      exec_ok(guard->conn(), kGrow);
      exec_ok(guard->conn(), "INSERT INTO big VALUES(1)");
    }
    EXPECT_LT(file_size(), before + 1'000'000) << "a commit folded the log";
    auto guard = db->lock();
    ASSERT_TRUE((*folder)->fold().ok());
    EXPECT_GT(file_size(), before + 5'000'000);
  }
  EXPECT_EQ(threshold(), 1000);
  const auto folded = file_size();
  {
    auto guard = db->lock();
    exec_ok(guard->conn(), kGrow);
  }
  EXPECT_GT(file_size(), folded + 5'000'000);
}
