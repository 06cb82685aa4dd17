// The change numbers of the records: every write of every writer numbered from one counter,
// tombstones for removals, revisions and when they stop telling anything.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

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
      {"plain update at the counter's number",
       [&] { plain_exec("UPDATE records SET body='{\"x\":2}',change=(SELECT last FROM record_clock) WHERE id='2'"); },
       "2"},
      {"plain update below the counter's number",
       [&] { plain_exec("UPDATE records SET body='{\"x\":3}',change=0 WHERE id='2'"); }, "2"},
      {"plain rowid change", [&] { plain_exec("UPDATE records SET rowid=20 WHERE id='2'"); }, "2"},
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
  // The rowid a record left, and the removal of the account's last two records: their rowids and keys.
  EXPECT_EQ(dump_table(*conn, "record_tombstones", "rid,kind,account,id"),
            (std::vector<std::string>{"2|items|a|2", "3|items|a|3", "4|items|a|4", "1|items|a|1", "20|items|a|2"}));
  sqlite3_close(plain);
}

// The build before numbered an update only when it kept its number. This build parks that trigger
// when it opens the file, and the build before, opening the file again, adds it by name and so
// finds it there: an update of another process is numbered once, as on a file this build made.
TEST(Changes, AnUpdateIsNumberedOnceAfterTheBuildBeforeOpensTheFileAgain) {
  constexpr const char* kEarlierTrigger =
      "CREATE TRIGGER IF NOT EXISTS records_updated_unnumbered AFTER UPDATE OF kind,account,id,body ON records "
      "WHEN new.change=old.change "
      "BEGIN UPDATE records SET change=(SELECT last+1 FROM record_clock WHERE id=1) WHERE rowid=new.rowid; END";
  // How far the counter moves for an update that keeps the record's number.
  const auto step = [](store::Connection& conn) {
    const std::int64_t before = clock_of(conn).last;
    exec_ok(conn, "UPDATE records SET body='{\"v\":'||(SELECT last FROM record_clock)||'}' WHERE id='1'");
    EXPECT_GT(change_of(conn, "1"), before);
    return clock_of(conn).last - before;
  };
  TempDir dir;
  auto fresh = store::open_database(dir.file("fresh.sqlite3")).value();
  ASSERT_TRUE(store::put_record(*fresh, "items", "a", "1", rec("1")).ok());
  const std::string path = dir.file("assistant.sqlite3");
  {
    auto conn = store::open_database(path).value();
    exec_ok(*conn, "DROP TRIGGER records_updated_below");
    exec_ok(*conn, "DROP TRIGGER records_updated_unnumbered");
    exec_ok(*conn, kEarlierTrigger);
    ASSERT_TRUE(store::put_record(*conn, "items", "a", "1", rec("1")).ok());
  }
  auto conn = store::open_database(path).value();
  exec_ok(*conn, kEarlierTrigger);
  EXPECT_EQ(step(*conn), step(*fresh));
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

namespace {

// What a window holds of two kinds: each kind's records, by rowid, as a whole read lists them.
struct Held {
  std::string revision;
  std::map<std::string, std::vector<std::pair<std::int64_t, json>>> kinds;
};
constexpr std::string_view kHeldKinds[] = {"items", "orders", "rentals"};

store::OwnerOfKind owner_of(const store::RecordOwner* only) {
  return [only](std::string_view) { return only; };
}

Held whole_read(store::Connection& conn, const store::RecordOwner* only) {
  Held held;
  EXPECT_TRUE(store::with_read_savepoint(conn, "whole", [&]() -> base::Status {
                held.revision = store::revision_text(clock_of(conn));
                for (std::string_view kind : kHeldKinds) {
                  std::string list;
                  std::string rowids;
                  BASE_TRY(store::append_record_list(conn, kind, list, only, &rowids));
                  const json records = json::parse(list);
                  const json ids = json::parse(rowids);
                  auto& kept = held.kinds[std::string(kind)];
                  for (std::size_t i = 0; i < ids.size(); ++i) kept.emplace_back(ids[i].get<std::int64_t>(), records[i]);
                }
                return base::ok();
              }).ok());
  return held;
}

// What the holder ends with after asking for the changes since its revision.
enum class Outcome {
  patched,   // the changes, applied as the page applies them, and the count agrees
  counted,   // applied, but the count disagrees: the holder reads everything
  unusable,  // the revision tells nothing: the holder reads everything
};

Outcome ask_changes(store::Connection& conn, Held& held, const store::RecordOwner* only) {
  const store::RecordClock clock = clock_of(conn);
  const std::optional<std::int64_t> since = store::usable_revision(clock, held.revision);
  if (!since) return Outcome::unusable;
  std::string records;
  std::string removed;
  EXPECT_TRUE(store::append_changes(conn, *since, kHeldKinds, owner_of(only), records, removed).ok());
  const std::int64_t count =
      store::count_records_of(conn, kHeldKinds, only ? std::optional(only->value) : std::nullopt).value();
  const json removed_ids = json::parse(removed);
  const json changed = json::parse(records);
  for (const auto& [kind, ids] : removed_ids.items()) {
    auto& list = held.kinds[kind];
    for (const json& id : ids)
      std::erase_if(list, [&](const auto& entry) { return entry.first == id.get<std::int64_t>(); });
  }
  for (const auto& [kind, entries] : changed.items()) {
    auto& list = held.kinds[kind];
    for (const json& entry : entries) {
      const std::int64_t rowid = entry.at(0).get<std::int64_t>();
      auto at = std::lower_bound(list.begin(), list.end(), rowid,
                                 [](const auto& held_entry, std::int64_t id) { return held_entry.first < id; });
      if (at != list.end() && at->first == rowid) {
        at->second = entry.at(1);
      } else {
        list.emplace(at, rowid, entry.at(1));
      }
    }
  }
  held.revision = store::revision_text(clock);
  std::int64_t holds = 0;
  for (const auto& [kind, list] : held.kinds) holds += static_cast<std::int64_t>(list.size());
  return holds == count ? Outcome::patched : Outcome::counted;
}

// The whole database `from` copied over `to` through SQLite's backup interface, as a tool that
// restores a file from a copy does.
int backup(sqlite3* from, sqlite3* to) {
  sqlite3_backup* copying = sqlite3_backup_init(to, "main", from, "main");
  if (copying == nullptr) return sqlite3_errcode(to);
  sqlite3_backup_step(copying, -1);
  return sqlite3_backup_finish(copying);
}
int backup(const std::string& from_path, sqlite3* to) {
  sqlite3* from = nullptr;
  int rc = sqlite3_open(from_path.c_str(), &from);
  if (rc == SQLITE_OK) rc = backup(from, to);
  sqlite3_close(from);
  return rc;
}

std::string body(const std::string& account, const std::string& id, int v) {
  return base::dump(json{{"accountId", account}, {"id", id}, {"v", v}}).value();
}

// A booking of devices, as the store writes it.
std::string booking(const std::string& account, const std::string& id, const std::string& status, json devices) {
  return base::dump(json{{"accountId", account}, {"deviceIds", std::move(devices)}, {"id", id},
                         {"returnToWarehouseDate", "2026-03-20"}, {"shipOutDate", "2026-03-14"}, {"status", status}})
      .value();
}

}  // namespace

// Every statement a writer may run on the file, this program's or another process's plain SQL
// (a connection without this program's settings), leaves a window that applies the changes since
// its revision holding what a whole read holds, for every shop and for one shop's detached window,
// and the device rows of the bookings what reading every booking gives; the two REPLACEs of
// another process that no trigger can see are caught by the count, and a file restored from a copy
// of itself tells the window to read everything, also once the counter has climbed past its
// revision.
TEST(Changes, AWindowPatchedByTheChangesHoldsWhatAWholeReadHolds) {
  const auto put = [](store::Connection& c, const char* kind, const char* account, const char* id, int v) {
    ASSERT_TRUE(store::put_record_text(c, kind, account, id, body(account, id, v)).ok());
  };
  TempDir copies;
  const auto copy_path = [&] { return copies.file("copy.sqlite3"); };
  struct Step {
    const char* name;
    Outcome outcome;
    std::function<void(store::Connection& conn, store::Connection& other, sqlite3* plain)> write;
    // Before the window reads.
    std::function<void(store::Connection& conn, sqlite3* plain)> before = nullptr;
    // The detached window's, where it differs.
    std::optional<Outcome> detached = std::nullopt;
  };
  const auto sql = [](const std::string& statement) {
    return [statement](store::Connection&, store::Connection&, sqlite3* plain) {
      ASSERT_EQ(sqlite3_exec(plain, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(plain);
    };
  };
  const std::string a1 = "'" + body("a", "1", 9) + "'";
  const std::string a2 = "'" + body("a", "2", 9) + "'";
  const std::string a5 = "'" + body("a", "5", 9) + "'";
  const std::string moved_booking = "'" + booking("a", "7", "paid", {"d3"}) + "'";
  // Members written twice, which the program reads by the last one.
  const std::string written_twice =
      R"('{"accountId":"a","deviceIds":["d2"],"id":"9","returnToWarehouseDate":"2026-03-20",)"
      R"("shipOutDate":"2026-03-14","status":"returned","deviceIds":["d1"],"status":"pending"}')";
  const Step steps[] = {
      {"this program's write", Outcome::patched, [&](auto& conn, auto&, auto*) { put(conn, "items", "a", "1", 7); }},
      {"another process's write", Outcome::patched, [&](auto&, auto& other, auto*) { put(other, "items", "a", "5", 7); }},
      {"this program's removal", Outcome::patched,
       [](auto& conn, auto&, auto*) { ASSERT_TRUE(store::delete_record(conn, "items", "a", "2").ok()); }},
      {"account removal", Outcome::patched,
       [](auto&, auto& other, auto*) { ASSERT_TRUE(store::remove_account_data(other, "a").ok()); }},
      {"plain insert", Outcome::patched, sql("INSERT INTO records(kind,account,id,body) VALUES('items','a','5'," + a5 + ")")},
      {"plain update", Outcome::patched, sql("UPDATE records SET body=" + a1 + " WHERE kind='items' AND id='1'")},
      {"plain delete", Outcome::patched, sql("DELETE FROM records WHERE kind='items' AND id='2'")},
      {"INSERT OR REPLACE", Outcome::patched,
       sql("INSERT OR REPLACE INTO records(kind,account,id,body) VALUES('items','a','1'," + a1 + ")")},
      {"INSERT OR IGNORE of a stored key", Outcome::patched,
       sql("INSERT OR IGNORE INTO records(kind,account,id,body) VALUES('items','a','1'," + a1 + ")")},
      {"upsert", Outcome::patched,
       sql("INSERT INTO records(kind,account,id,body) VALUES('items','a','1'," + a1 +
           ") ON CONFLICT(kind,account,id) DO UPDATE SET body=excluded.body")},
      {"insert at the counter's number", Outcome::patched,
       sql("INSERT INTO records(kind,account,id,body,change) VALUES('items','a','5'," + a5 +
           ",(SELECT last FROM record_clock))")},
      {"INSERT OR REPLACE at the counter's number", Outcome::patched,
       sql("INSERT OR REPLACE INTO records(kind,account,id,body,change) VALUES('items','a','1'," + a1 +
           ",(SELECT last FROM record_clock))")},
      {"record moved to another shop", Outcome::patched,
       sql("UPDATE records SET account='b',body='" + body("b", "1", 1) + "' WHERE kind='items' AND id='1'")},
      // The detached window lets the record go; stored under the shop it left, it is still
      // counted there, so that window reads everything.
      {"record whose body names another shop", Outcome::patched,
       sql("UPDATE records SET body='" + body("b", "1", 1) + "' WHERE kind='items' AND id='1'"), nullptr,
       Outcome::counted},
      {"record moved to another kind", Outcome::patched, sql("UPDATE records SET kind='orders' WHERE kind='items' AND id='2'")},
      // Numbered as this program numbers, the old row goes without its tombstone; the count sees it.
      {"INSERT OR REPLACE numbered above the counter", Outcome::counted,
       sql("INSERT OR REPLACE INTO records(kind,account,id,body,change) VALUES('items','a','1'," + a1 +
           ",(SELECT last+1 FROM record_clock))")},
      {"UPDATE OR REPLACE onto a stored key", Outcome::counted,
       sql("UPDATE OR REPLACE records SET id='2' WHERE kind='items' AND id='1'")},
      // This program's connection runs the removal trigger for the row a REPLACE deletes.
      {"this program's INSERT OR REPLACE", Outcome::patched,
       [&](auto& conn, auto&, auto*) {
         testing_store::exec_ok(conn, "INSERT OR REPLACE INTO records(kind,account,id,body,change) "
                                      "VALUES('rentals','a','7'," + moved_booking + ",(SELECT last+1 FROM record_clock))");
       }},
      {"update at the counter's number", Outcome::patched,
       sql("UPDATE records SET body=" + a1 + ",change=(SELECT last FROM record_clock) WHERE kind='items' AND id='1'")},
      {"update below the counter's number", Outcome::patched,
       sql("UPDATE records SET body=" + a2 + ",change=0 WHERE kind='items' AND id='2'")},
      {"booking updated at the counter's number", Outcome::patched,
       sql("UPDATE records SET body=" + moved_booking +
           ",change=(SELECT last FROM record_clock) WHERE kind='rentals' AND id='7'")},
      {"record given another rowid", Outcome::patched,
       sql("UPDATE records SET rowid=(SELECT max(rowid)+5 FROM records) WHERE kind='rentals' AND id='7'")},
      {"booking with a member written twice", Outcome::patched,
       sql("INSERT INTO records(kind,account,id,body) VALUES('rentals','a','9'," + written_twice + ")")},
      {"booking rewritten with a member written twice", Outcome::patched,
       sql("UPDATE records SET body=" + written_twice + " WHERE kind='rentals' AND id='7'")},
      {"booking after a byte-order mark", Outcome::patched,
       sql("INSERT INTO records(kind,account,id,body) VALUES('rentals','a','9',char(65279)||'" +
           booking("a", "9", "pending", {"d1"}) + "')")},
      // The copy is taken before the window's revision, and the counter climbs past the
      // revision again once it is restored.
      {"restored from a copy of itself", Outcome::unusable,
       [&](auto& conn, auto&, sqlite3* plain) {
         ASSERT_EQ(backup(copy_path(), plain), SQLITE_OK);
         for (int i = 0; i < 10; ++i) put(conn, "orders", "a", "new", i);
       },
       [&](auto& conn, sqlite3* plain) {
         sqlite3* copy = nullptr;
         ASSERT_EQ(sqlite3_open(copy_path().c_str(), &copy), SQLITE_OK);
         ASSERT_EQ(backup(plain, copy), SQLITE_OK);
         sqlite3_close(copy);
         for (const char* id : {"7", "8", "9"}) put(conn, "items", "a", id, 0);
       }},
  };
  for (const Step& step : steps) {
    TempDir dir;
    const std::string path = dir.file("assistant.sqlite3");
    auto conn = store::open_database(path).value();
    auto other = store::open_database(path).value();
    for (const char* id : {"1", "2"}) put(*conn, "items", "a", id, 0);
    put(*conn, "items", "b", "3", 0);
    put(*conn, "orders", "a", "4", 0);
    put(*conn, "orders", "b", "6", 0);
    ASSERT_TRUE(store::put_record_text(*conn, "rentals", "a", "7", booking("a", "7", "reserved", {"d1", "d2"})).ok());
    ASSERT_TRUE(store::put_record_text(*conn, "rentals", "b", "8", booking("b", "8", "shipped", {"d1"})).ok());
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &plain), SQLITE_OK);
    if (step.before) step.before(*conn, plain);
    const store::RecordOwner shop{"accountId", "a"};
    Held every_shop = whole_read(*conn, nullptr);
    Held detached = whole_read(*conn, &shop);
    step.write(*conn, *other, plain);
    sqlite3_close(plain);
    for (auto [held, only] : {std::pair{&every_shop, static_cast<const store::RecordOwner*>(nullptr)},
                              std::pair{&detached, &shop}}) {
      const std::string view = std::string(step.name) + (only ? " (detached)" : "");
      const Outcome expected = only && step.detached ? *step.detached : step.outcome;
      EXPECT_EQ(ask_changes(*conn, *held, only), expected) << view;
      // What the window holds after applying is what a whole read holds, also where the count
      // sends it to read everything anyway.
      if (expected != Outcome::unusable && step.outcome != Outcome::counted) {
        EXPECT_EQ(held->kinds, whole_read(*conn, only).kinds) << view;
      }
    }
    EXPECT_EQ(testing_store::device_rows_kept(*conn, false), testing_store::device_rows_read_whole(*conn)) << step.name;
  }
}
