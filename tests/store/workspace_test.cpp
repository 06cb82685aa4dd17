// The workspace owner and the switch between product users.
#include <gtest/gtest.h>

#include <map>

#include "base/clock.hpp"
#include "helpers.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

using base::json;
using testing_store::count_rows;
using testing_store::dump_table;
using testing_store::exec_ok;
using testing_store::memory_db;

namespace {

using Tables = std::map<std::string, std::vector<std::string>>;

// Keys each table of workspace::kMovedTables by its name, so comparing two results compares the
// rows of every moved table in the order dump_table returns them.
Tables dump_moved(store::Connection& conn) {
  Tables out;
  // A record's change number is not part of what a switch keeps: restored records are new writes.
  for (auto t : workspace::kMovedTables)
    out[std::string(t)] = dump_table(conn, std::string(t), t == "records" ? "kind,account,id,body" : "*");
  return out;
}

// A workspace whose every table holds rows in an order that differs from key order, with an
// upsert of an early record (which keeps its place).
void fill_workspace(store::Connection& conn, const std::string& tag) {
  // Ids go in as c, a, b, so insertion order differs from key order; a switch that re-sorted rows
  // would fail the equality checks below.
  for (const char* id : {"c", "a", "b"})
    ASSERT_TRUE(store::put_record(conn, "items", "live-1", tag + id, {{"id", tag + id}, {"v", 1}}).ok());
  // SignOutAndBackRestoresEveryTableInItsOrder expects list_records to give this record first with
  // "v" 2, after a park and a restore.
  ASSERT_TRUE(store::put_record(conn, "items", "live-1", tag + "c", {{"id", tag + "c"}, {"v", 2}}).ok());
  ASSERT_TRUE(store::put_record(conn, "accounts", "live-1", "live-1", {{"id", "live-1"}}).ok());
  // Credential account ids carry the tag, and "live-9" goes in before "live-1", again against key
  // order.
  ASSERT_TRUE(store::write_credential_row(conn, "live-9" + tag, "sealed-9").ok());
  ASSERT_TRUE(store::write_credential_row(conn, "live-1" + tag, "sealed-1").ok());
  for (const char* action : {"添加账号", "演示同步", "规则生成草稿"})
    ASSERT_TRUE(store::append_audit(conn, "live-1", action, "success", tag).ok());
  // Meta and dedup keys are prefixed by the tag too, so two workspaces filled here never share a
  // key.
  for (const char* key : {"z", "seed", "m"}) ASSERT_TRUE(store::write_meta(conn, tag + key, "1").ok());
  for (const char* key : {"k3", "k1", "k2"}) ASSERT_TRUE(store::insert_dedup(conn, tag + key).ok());
}

// Each time the seeder runs, it records the owner that load_owner reports at that moment, or "?"
// when loading fails or no owner is set. The lambda captures `this`, so the Seeds must outlive the
// switch it is passed to.
struct Seeds {
  std::vector<std::string> owners;
  workspace::Seeder seeder() {
    return [this](store::Connection& conn) -> base::Status {
      auto owner = workspace::load_owner(conn);
      owners.push_back(owner.ok() && *owner ? **owner : "?");
      return base::ok();
    };
  }
};

// Calls value() on the result, so the tests here expect loading to succeed.
std::optional<std::string> owner_of(store::Connection& conn) { return workspace::load_owner(conn).value(); }

}  // namespace

// Switching a fresh database to the signed-out owner "" reports no switch, never calls the seeder
// and writes no identity row.
TEST(Workspace, FreshDatabaseHasNoOwnerAndSignedOutChangesNothing) {
  auto conn = memory_db();
  EXPECT_EQ(owner_of(*conn), std::nullopt);
  Seeds seeds;
  auto switched = workspace::switch_owner(*conn, "", seeds.seeder());
  ASSERT_TRUE(switched.ok());
  EXPECT_FALSE(*switched);
  EXPECT_TRUE(seeds.owners.empty());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM workspace_identity"), 0);
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM private_records"), 0);
}

// The first owner takes over the rows already present, unchanged, and seeding runs once.
TEST(Workspace, FirstOwnerAdoptsTheRowsPresent) {
  auto conn = memory_db();
  fill_workspace(*conn, "");
  const Tables before = dump_moved(*conn);
  Seeds seeds;
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", seeds.seeder()).value());
  EXPECT_EQ(owner_of(*conn), "user-a");
  EXPECT_EQ(dump_moved(*conn), before);
  EXPECT_EQ(seeds.owners, std::vector<std::string>{"user-a"});
  // The same owner again: nothing to do, no seeding.
  EXPECT_FALSE(workspace::switch_owner(*conn, "user-a", seeds.seeder()).value());
  EXPECT_EQ(seeds.owners.size(), 1u);
  // Owners are compared byte for byte.
  EXPECT_TRUE(workspace::switch_owner(*conn, "User-a", nullptr).value());
}

TEST(Workspace, SignOutAndBackRestoresEveryTableInItsOrder) {
  auto conn = memory_db();
  base::FixedClock clock(1'700'000'000'000);
  base::ScopedClock scoped(clock);
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
  fill_workspace(*conn, "a-");
  const Tables a_rows = dump_moved(*conn);

  // The signed-out workspace starts empty and keeps rows of its own.
  Seeds seeds;
  // Switching to "" parks user-a's rows; the signed-out owner is the empty string, not no owner.
  ASSERT_TRUE(workspace::switch_owner(*conn, "", seeds.seeder()).value());
  EXPECT_EQ(owner_of(*conn), "");
  for (const auto& [table, rows] : dump_moved(*conn)) EXPECT_TRUE(rows.empty()) << table;
  fill_workspace(*conn, "out-");
  const Tables out_rows = dump_moved(*conn);

  // The rows written while signed out are parked in turn, and user-a's come back equal to a_rows.
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", seeds.seeder()).value());
  EXPECT_EQ(dump_moved(*conn), a_rows);
  auto items = store::list_records(*conn, "items").value();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["id"], "a-c");
  EXPECT_EQ(items[0]["v"], 2);

  ASSERT_TRUE(workspace::switch_owner(*conn, "", seeds.seeder()).value());
  EXPECT_EQ(dump_moved(*conn), out_rows);
  // Each entry is the new owner, read inside the seeder, so the owner row is already written when
  // seeding runs.
  EXPECT_EQ(seeds.owners, (std::vector<std::string>{"", "user-a", ""}));
  EXPECT_FALSE(conn->in_transaction());
}

// Worked count: user-a's parked rows are 3 items plus 1 account, which gives the 4 rows in
// private_records.
TEST(Workspace, NewUserStartsEmptyAndOtherParkedOwnersAreUntouched) {
  auto conn = memory_db();
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
  fill_workspace(*conn, "a-");
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-b", nullptr).value());
  for (const auto& [table, rows] : dump_moved(*conn)) EXPECT_TRUE(rows.empty()) << table;
  fill_workspace(*conn, "b-");
  // The table argument carries a WHERE clause, so only user-a's parked rows are dumped.
  const auto parked_a = dump_table(*conn, "private_records WHERE owner='user-a'");
  ASSERT_EQ(parked_a.size(), 4u);
  // Switching to a third user parks user-b's rows and must leave user-a's parked rows byte for
  // byte.
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-c", nullptr).value());
  EXPECT_EQ(dump_table(*conn, "private_records WHERE owner='user-a'"), parked_a);
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-b", nullptr).value());
  EXPECT_EQ(store::list_records(*conn, "items").value().at(0)["id"], "b-c");
}

// Each case breaks a different step of the switch, and the expected error is SQLite's own message.
// The owner-row trigger fires on UPDATE, so after the first switch the identity row already exists
// and is updated in place.
TEST(Workspace, FailureInTheMiddleUndoesEveryTableAndTheOwner) {
  struct Case {
    const char* name;
    const char* sabotage;
    const char* want;
  } cases[] = {
      // The third table's parking table has the wrong shape, so parking it fails.
      {"third table", "DROP TABLE private_audit; CREATE TABLE private_audit(owner TEXT,lost TEXT)",
       "no such column: lost"},
      {"fourth table", "CREATE TRIGGER t BEFORE DELETE ON meta BEGIN SELECT RAISE(ABORT,'meta locked'); END",
       "meta locked"},
      {"owner row",
       "CREATE TRIGGER t BEFORE UPDATE ON workspace_identity BEGIN SELECT RAISE(ABORT,'owner locked'); END",
       "owner locked"},
  };
  for (const auto& c : cases) {
    // A new database for each case, so one case's sabotage never reaches the next.
    auto conn = memory_db();
    ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
    fill_workspace(*conn, "a-");
    const Tables before = dump_moved(*conn);
    exec_ok(*conn, c.sabotage);
    Seeds seeds;
    auto switched = workspace::switch_owner(*conn, "user-b", seeds.seeder());
    ASSERT_FALSE(switched.ok()) << c.name;
    EXPECT_EQ(switched.error(), c.want) << c.name;
    EXPECT_EQ(dump_moved(*conn), before) << c.name;
    EXPECT_EQ(owner_of(*conn), "user-a") << c.name;
    // Even the rows parked on the way are gone again.
    EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM private_records"), 0) << c.name;
    // The seeder never runs when the switch fails.
    EXPECT_TRUE(seeds.owners.empty()) << c.name;
    EXPECT_FALSE(conn->in_transaction()) << c.name;
  }
}

// The seeding error comes back as the switch's error, yet the owner stays "user-b": seeding runs
// after the switch is kept.
TEST(Workspace, SeedingFailureIsReturnedButTheSwitchStands) {
  auto conn = memory_db();
  ASSERT_TRUE(workspace::switch_owner(*conn, "user-a", nullptr).value());
  auto switched = workspace::switch_owner(*conn, "user-b", [](store::Connection&) -> base::Status {
    return base::fail("演示数据格式错误");
  });
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error(), "演示数据格式错误");
  EXPECT_EQ(owner_of(*conn), "user-b");
}

TEST(Workspace, LoadOwnerReportsSQLiteErrors) {
  auto conn = memory_db();
  exec_ok(*conn, "DROP TABLE workspace_identity; CREATE TABLE workspace_identity(x)");  // an unexpected shape
  auto owner = workspace::load_owner(*conn);
  ASSERT_FALSE(owner.ok());
  EXPECT_EQ(owner.error(), "no such column: owner");
  // switch_owner reports the same SQLite error as load_owner when the identity table has the wrong
  // shape.
  auto switched = workspace::switch_owner(*conn, "user-a", nullptr);
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error(), "no such column: owner");
}
