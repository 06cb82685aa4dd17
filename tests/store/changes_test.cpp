// The change numbers of the records: every write of every writer numbered from one counter,
// tombstones for removals, revisions and when they stop telling anything.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "helpers.hpp"
#include "store/changes.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

using base::json;
using testing_store::count_rows;
using testing_store::dump_table;
using testing_store::exec_ok;
using testing_store::TempDir;

namespace {

std::int64_t change_of(store::Connection& conn, const std::string& id) {
  return count_rows(conn, "SELECT change FROM records WHERE id='" + id + "'");
}

store::RecordClock clock_of(store::Connection& conn) { return store::read_record_clock(conn).value(); }

json rec(const std::string& id) { return {{"accountId", "a"}, {"id", id}}; }

}  // namespace

// Every way a record is written, by this connection, by another process on the same file and by
// a writer that knows nothing of the numbers, leaves it numbered above every revision read
// before, and a removal leaves its tombstone.
TEST(Changes, EveryWriteOfEveryWriterIsNumberedAboveEarlierRevisions) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto conn = store::open_database(path).value();
  auto other = store::open_database(path).value();
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &plain), SQLITE_OK);
  const auto plain_exec = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(plain, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(plain); };

  struct Step {
    const char* name;
    std::function<void()> write;
    const char* id;  // the record it numbers; empty: a removal
  } steps[] = {
      {"put", [&] { ASSERT_TRUE(store::put_record(*conn, "items", "a", "1", rec("1")).ok()); }, "1"},
      {"upsert", [&] { ASSERT_TRUE(store::put_record(*conn, "items", "a", "1", rec("1")).ok()); }, "1"},
      {"insert text", [&] { ASSERT_TRUE(store::insert_record_text(*conn, "items", "a", "2", R"({"id":"2"})").ok()); }, "2"},
      {"other process", [&] { ASSERT_TRUE(store::put_record(*other, "items", "a", "3", rec("3")).ok()); }, "3"},
      {"other process again", [&] { ASSERT_TRUE(store::put_record(*other, "items", "a", "1", rec("1")).ok()); }, "1"},
      {"plain insert", [&] { plain_exec("INSERT INTO records(kind,account,id,body) VALUES('items','a','4','{}')"); }, "4"},
      {"plain update", [&] { plain_exec("UPDATE records SET body='{\"x\":1}' WHERE id='2'"); }, "2"},
      {"delete", [&] { ASSERT_TRUE(store::delete_record(*conn, "items", "a", "3").ok()); }, ""},
      {"plain delete", [&] { plain_exec("DELETE FROM records WHERE id='4'"); }, ""},
      {"account removal", [&] { ASSERT_TRUE(store::remove_account_data(*other, "a").ok()); }, ""},
  };
  for (const Step& step : steps) {
    const store::RecordClock before = clock_of(*conn);
    const std::int64_t tombstones = count_rows(*conn, "SELECT count(*) FROM record_tombstones");
    step.write();
    const store::RecordClock after = clock_of(*conn);
    EXPECT_GT(after.last, before.last) << step.name;
    EXPECT_EQ(after.generation, before.generation) << step.name;
    if (*step.id) {
      EXPECT_GT(change_of(*conn, step.id), before.last) << step.name;
      EXPECT_LE(change_of(*conn, step.id), after.last) << step.name;
    } else {
      EXPECT_GT(count_rows(*conn, "SELECT count(*) FROM record_tombstones"), tombstones) << step.name;
      EXPECT_GT(count_rows(*conn, "SELECT min(change) FROM record_tombstones WHERE change>" +
                                      std::to_string(before.last)),
                before.last)
          << step.name;
    }
  }
  // The removal of the account's last two records: their rowids and keys.
  EXPECT_EQ(dump_table(*conn, "record_tombstones", "rid,kind,account,id"),
            (std::vector<std::string>{"3|items|a|3", "4|items|a|4", "1|items|a|1", "2|items|a|2"}));
  sqlite3_close(plain);
}

TEST(Changes, RevisionsTellTheChangesOnlyWithinTheirGenerationAndAboveTheFloor) {
  auto conn = testing_store::memory_db();
  for (const char* id : {"1", "2", "3"}) ASSERT_TRUE(store::put_record(*conn, "items", "a", id, rec(id)).ok());
  const store::RecordClock clock = clock_of(*conn);
  const std::string revision = store::revision_text(clock);
  EXPECT_EQ(revision, clock.generation + ":" + std::to_string(clock.last));
  EXPECT_EQ(store::usable_revision(clock, revision), clock.last);
  for (const std::string& unusable :
       {std::string(), std::string("3"), clock.generation + ":", clock.generation + ":x1", clock.generation + ":-1",
        clock.generation + ":" + std::to_string(clock.last + 1), "other:" + std::to_string(clock.last),
        clock.generation + "x:1", clock.generation + ":99999999999999999999"}) {
    EXPECT_EQ(store::usable_revision(clock, unusable), std::nullopt) << unusable;
  }

  // Forgetting tombstones: revisions older than the newest forgotten one tell nothing more.
  const std::int64_t held = clock_of(*conn).last;
  for (const char* id : {"1", "2", "3"}) ASSERT_TRUE(store::delete_record(*conn, "items", "a", id).ok());
  ASSERT_TRUE(store::prune_tombstones(*conn, 1).ok());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM record_tombstones"), 1);
  const store::RecordClock pruned = clock_of(*conn);
  EXPECT_EQ(pruned.floor, held + 2);
  EXPECT_EQ(store::usable_revision(pruned, clock.generation + ":" + std::to_string(held)), std::nullopt);
  EXPECT_EQ(store::usable_revision(pruned, clock.generation + ":" + std::to_string(held + 2)), held + 2);
  ASSERT_TRUE(store::prune_tombstones(*conn, 5).ok());
  EXPECT_EQ(clock_of(*conn).floor, held + 2);

  // A switch of the workspace owner starts a new generation and forgets every tombstone.
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-b", nullptr).value());
  const store::RecordClock switched = clock_of(*conn);
  EXPECT_NE(switched.generation, clock.generation);
  EXPECT_EQ(store::usable_revision(switched, store::revision_text(pruned)), std::nullopt);
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM record_tombstones"), 0);
}

// Records brought back by a switch are written anew, after everything a revision saw before.
TEST(Changes, RecordsBroughtBackByASwitchAreNumberedAnew) {
  auto conn = testing_store::memory_db();
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
  for (const char* id : {"1", "2"}) ASSERT_TRUE(store::put_record(*conn, "items", "a", id, rec(id)).ok());
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-b", nullptr).value());
  ASSERT_TRUE(store::put_record(*conn, "items", "b", "9", rec("9")).ok());
  const std::int64_t before = clock_of(*conn).last;
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM records WHERE change<=" + std::to_string(before)), 0);
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM records"), 2);
  EXPECT_GE(clock_of(*conn).last, count_rows(*conn, "SELECT max(change) FROM records"));
}
