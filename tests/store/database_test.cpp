// The open sequence, the store lock and the transaction and savepoint conventions.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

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

}  // namespace

TEST(OpenDatabase, FreshFileIsPrivateWalWithForeignKeysAndSchema) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto conn = store::open_database(path);
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(pragma_text(**conn, "journal_mode"), "wal");
  EXPECT_EQ(pragma_text(**conn, "foreign_keys"), "1");
  EXPECT_EQ(count_rows(**conn,
                       "SELECT count(*) FROM sqlite_master WHERE name IN "
                       "('records','audit','credentials','meta','dedup','records_account')"),
            6);
  // Lazily created tables are not part of the open sequence.
  EXPECT_EQ(count_rows(**conn, "SELECT count(*) FROM sqlite_master WHERE name='workspace_identity'"), 0);
  // SQLite's own side files take the database file's mode.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (std::filesystem::exists(path + suffix)) {
      EXPECT_EQ(mode_of(path + suffix), 0600u) << suffix;
    }
  }
}

TEST(OpenDatabase, ExistingWideFileIsNarrowedAndKeepsItsRows) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  {
    auto conn = store::open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(store::put_record(**conn, "items", "a", "1", {{"id", "1"}, {"title", "镜头"}}).ok());
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // Twice: the schema batch is safe over an existing file.
  for (int i = 0; i < 2; ++i) {
    auto conn = store::open_database(path);
    ASSERT_TRUE(conn.ok()) << conn.error();
    EXPECT_EQ(mode_of(path), 0600u);
    auto rec = store::get_record(**conn, "items", "a", "1");
    ASSERT_TRUE(rec.ok()) << rec.error();
    EXPECT_EQ((*rec)["title"], "镜头");
  }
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

TEST(OpenDatabase, SymbolicLinkAtThePathIsRefused) {
  TempDir dir;
  const std::string target = dir.file("elsewhere");
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const std::string path = dir.file("assistant.sqlite3");
  std::filesystem::create_symlink(target, path);

  auto conn = store::open_database(path);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(), "无法创建本地数据库");
  EXPECT_EQ(mode_of(target), 0644u);  // the link's target is never touched
}

TEST(OpenDatabase, SymbolicLinkedSideFileIsRefusedAndItsTargetUntouched) {
  TempDir dir;
  const std::string target = dir.file("elsewhere");
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const std::string path = dir.file("assistant.sqlite3");
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::filesystem::create_symlink(target, path + suffix);
    auto conn = store::open_database(path);
    ASSERT_FALSE(conn.ok()) << suffix;
    EXPECT_EQ(conn.error(), "无法设置数据库附属文件权限");
    EXPECT_EQ(mode_of(target), 0644u);
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep");  // SQLite never wrote a log through the link
  }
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

TEST(OpenDatabase, NotADatabaseGivesSQLitesText) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  { std::ofstream(path) << std::string(4096, 'x'); }
  auto conn = store::open_database(path);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(), "file is not a database");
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
