// The bookings of each device, kept by the schema's triggers: over random steps of every writer
// of the records (the store's own, another process, plain statements, a workspace switch), the
// rows kept equal the rows read whole from every booking as the program reads it; the query
// answers what a walk over every booking answers; a file from before the rows gets them once, and
// a file whose rows were kept by the earlier reading gets them right once.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "base/text.hpp"
#include "helpers.hpp"
#include "store/device_bookings.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

using base::json;
using testing_store::count_rows;
using testing_store::dump_table;
using testing_store::TempDir;

namespace {

constexpr std::string_view kActive[] = {"pending", "reserved", "paid", "shipped", "in_use", "returning"};
constexpr std::string_view kAway[] = {"shipped", "in_use", "returning"};

std::vector<std::string> whole_rows(store::Connection& conn) { return testing_store::device_rows_read_whole(conn); }
std::vector<std::string> kept_rows(store::Connection& conn) { return testing_store::device_rows_kept(conn, true); }

// A random booking body: mostly well formed, now and then with members of other types.
std::string random_body(std::mt19937& rng, const std::string& shop) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* statuses[] = {"pending", "reserved", "paid", "shipped", "in_use", "returning", "returned", "cancelled"};
  const auto day = [&] { return "2026-03-" + std::string(pick(2) ? "1" : "2") + std::to_string(pick(10)); };
  json b = {{"accountId", shop}, {"status", statuses[pick(8)]}};
  std::string ship = day(), back = day();
  if (back < ship) std::swap(ship, back);
  b["shipOutDate"] = ship;
  b["returnToWarehouseDate"] = back;
  json ids = json::array();
  for (int i = pick(4); i > 0; --i) ids.push_back("d" + std::to_string(pick(6)));
  b["deviceIds"] = ids;
  // A member written twice, before or after the one above: the reader keeps the last.
  const auto twice = [&] {
    const char* members[] = {R"("status":"returned")", R"("status":"pending")", R"("deviceIds":["d9"])",
                             R"("deviceIds":"d1")", R"("shipOutDate":"2026-03-01")", R"("accountId":"shop-c")"};
    return std::string(members[pick(6)]);
  };
  std::string text;
  switch (pick(17)) {
    case 0: return "{\"deviceIds\":[\"d1\"";  // not JSON
    case 1: b["deviceIds"] = "d1"; break;
    case 2: b["deviceIds"].push_back(7); break;
    case 3: b["status"] = 3; break;
    case 4: b["shipOutDate"] = 20260301; break;
    case 5: b.erase("returnToWarehouseDate"); break;
    case 6: b["accountId"] = nullptr; break;
    case 7: b["deviceIds"] = json::object({{"a", "d1"}}); break;
    case 8:
      text = b.dump();
      return text.insert(text.size() - 1, "," + twice());
    case 9:
      text = b.dump();
      return text.insert(1, twice() + ",");
    case 10: return "\xEF\xBB\xBF" + b.dump();  // a byte-order mark before the text
    default: break;
  }
  return b.dump();
}

}  // namespace

TEST(DeviceBookings, RowsKeptEqualRowsReadWholeOverRandomStepsOfEveryWriter) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto conn = store::open_database(path).value();
  auto other = store::open_database(path).value();
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &plain), SQLITE_OK);
  auto plain_exec = [&](const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(plain, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(plain) << sql;
  };
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  std::mt19937 rng(20260302);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* shops[] = {"shop-a", "shop-b"};
  int switches = 0;
  for (int step = 0; step < 1000; ++step) {
    const std::string shop = shops[pick(2)];
    const std::string id = "o" + std::to_string(pick(40));
    const std::string body = random_body(rng, shop);
    std::string what;
    switch (pick(14)) {
      case 0:
      case 1: {
        what = "put";
        auto value = base::parse(body);
        if (value.ok()) ASSERT_TRUE(store::put_record(*conn, "rentals", shop, id, *value).ok());
        else ASSERT_TRUE(store::put_record_text(*conn, "rentals", shop, id, body).ok());
        break;
      }
      case 2: what = "put text"; ASSERT_TRUE(store::put_record_text(*conn, "rentals", shop, id, body).ok()); break;
      case 3: what = "insert text"; (void)store::insert_record_text(*conn, "rentals", shop, "n" + std::to_string(step), body); break;
      case 4: what = "other process"; ASSERT_TRUE(store::put_record_text(*other, "rentals", shop, id, body).ok()); break;
      case 5: what = "delete"; ASSERT_TRUE(store::delete_record(*conn, "rentals", shop, id).ok()); break;
      case 6: what = "plain update"; plain_exec("UPDATE records SET body=" + quoted(body) + " WHERE kind='rentals' AND id='" + id + "'"); break;
      case 7: what = "plain insert or replace";
        plain_exec("INSERT OR REPLACE INTO records(kind,account,id,body) VALUES('rentals','" + shop + "','" + id + "'," + quoted(body) + ")");
        break;
      case 8: what = "plain delete"; plain_exec("DELETE FROM records WHERE kind='rentals' AND id='" + id + "'"); break;
      case 9: what = "kind changed";
        plain_exec("UPDATE OR IGNORE records SET kind=CASE kind WHEN 'rentals' THEN 'orders' ELSE 'rentals' END WHERE id='" + id + "' AND account='" + shop + "'");
        break;
      case 10:
        what = "account removal";
        if (pick(10) == 0) {
          ASSERT_TRUE(store::remove_account_data(*other, shop).ok());
        }
        break;
      case 11: what = "rowid changed";
        plain_exec("UPDATE records SET rowid=(SELECT max(rowid)+1+" + std::to_string(pick(3)) +
                   " FROM records) WHERE kind='rentals' AND id='" + id + "' AND account='" + shop + "'");
        break;
      case 12: what = "plain update at or below the counter's number";
        plain_exec("UPDATE records SET body=" + quoted(body) + ",change=" +
                   (pick(2) ? "(SELECT last FROM record_clock)" : "0") + " WHERE kind='rentals' AND id='" + id + "'");
        break;
      default: what = "switch";
        if (pick(8) == 0) {
          ASSERT_TRUE(workspace::switch_owner(*conn, switches % 2 ? "user-a" : "user-b", nullptr).ok());
          ++switches;
        }
        break;
    }
    ASSERT_EQ(kept_rows(*conn), whole_rows(*conn)) << "step " << step << ": " << what;
  }
  EXPECT_GT(switches, 5);
  EXPECT_GT(count_rows(*conn, "SELECT count(*) FROM device_bookings"), 10);
  sqlite3_close(plain);
}

// The query answers what a walk over every booking of the shop answers: each booking once, in
// storage order, active, listing one of the devices, meeting the days or away.
TEST(DeviceBookings, TheQueryAnswersWhatAWalkOverEveryBookingAnswers) {
  auto conn = testing_store::memory_db();
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    const std::string shop = i % 3 ? "shop-a" : "shop-b";
    ASSERT_TRUE(store::put_record_text(*conn, "rentals", shop, "o" + std::to_string(i), random_body(rng, shop)).ok());
  }
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> devices;
    for (int i = 1 + pick(3); i > 0; --i) devices.push_back("d" + std::to_string(pick(7)));
    std::string from = "2026-03-1" + std::to_string(pick(10)), to = "2026-03-2" + std::to_string(pick(10));
    const store::DeviceBookingsQuery query{
        .account = "shop-a", .devices = devices, .statuses = kActive, .from = from, .to = to, .any_dates = kAway};
    std::vector<json> walked;
    auto q = conn->query_once("SELECT body FROM records WHERE kind='rentals' ORDER BY rowid").value();
    while (q.step().value()) {
      auto b = base::parse(q.column_text(0));
      if (!b.ok() || base::json_text(*b, "accountId") != "shop-a") continue;
      const json* ids = base::member(*b, "deviceIds");
      if (!ids || !ids->is_array()) continue;
      const bool lists = std::any_of(ids->begin(), ids->end(), [&](const json& id) {
        return id.is_string() && std::find(devices.begin(), devices.end(), id.get<std::string>()) != devices.end();
      });
      const std::string_view status = base::json_text(*b, "status");
      const auto in = [&](auto& set) { return std::find(std::begin(set), std::end(set), status) != std::end(set); };
      const bool meets = base::json_text(*b, "shipOutDate") <= to && from <= base::json_text(*b, "returnToWarehouseDate");
      if (lists && in(kActive) && (meets || in(kAway))) walked.push_back(std::move(*b));
    }
    auto listed = store::list_device_bookings(*conn, query);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, walked) << "round " << round;
  }
}

TEST(DeviceBookings, AFileFromBeforeTheRowsGetsThemOnceWhenOpened) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  {
    auto conn = store::open_database(path).value();
    std::mt19937 rng(3);
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(store::put_record_text(*conn, "rentals", "shop-a", "o" + std::to_string(i), random_body(rng, "shop-a")).ok());
    // As a build without them left it.
    for (const char* sql : {"DROP TRIGGER device_bookings_inserted", "DROP TRIGGER device_bookings_rewritten",
                            "DROP TRIGGER device_bookings_removed", "DROP TRIGGER device_bookings_added",
                            "DROP TRIGGER device_bookings_changed", "DROP TABLE device_bookings"})
      testing_store::exec_ok(*conn, sql);
  }
  auto conn = store::open_database(path).value();
  const std::vector<std::string> whole = whole_rows(*conn);
  EXPECT_GT(whole.size(), 20u);
  EXPECT_EQ(kept_rows(*conn), whole);
  // Opened again, nothing is added twice.
  conn.reset();
  conn = store::open_database(path).value();
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM device_bookings"), static_cast<std::int64_t>(whole.size()));
}

namespace {

// The triggers of the build before, which kept the rows by another reading (the greatest value of a
// member written twice, no rowid followed).
constexpr const char* kEarlierTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS device_bookings_added AFTER INSERT ON records "
    "WHEN new.kind='rentals' AND json_valid(new.body) BEGIN "
    "DELETE FROM device_bookings WHERE rid=new.rowid; "
    "INSERT INTO device_bookings SELECT new.rowid,f.account,d.value,f.status,f.ship,f.back FROM (SELECT "
    "ifnull(max(CASE WHEN key='accountId' AND type='text' THEN value END),'') AS account,"
    "ifnull(max(CASE WHEN key='status' AND type='text' THEN value END),'') AS status,"
    "ifnull(max(CASE WHEN key='shipOutDate' AND type='text' THEN value END),'') AS ship,"
    "ifnull(max(CASE WHEN key='returnToWarehouseDate' AND type='text' THEN value END),'') AS back,"
    "max(CASE WHEN key='deviceIds' AND type='array' THEN value END) AS ids "
    "FROM json_each(new.body)) f,json_each(f.ids) d WHERE d.type='text'; END",
    "CREATE TRIGGER IF NOT EXISTS device_bookings_changed AFTER UPDATE OF kind,account,id,body ON records "
    "WHEN old.kind='rentals' OR new.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=old.rowid; "
    "INSERT INTO device_bookings SELECT new.rowid,f.account,d.value,f.status,f.ship,f.back FROM (SELECT "
    "ifnull(max(CASE WHEN key='accountId' AND type='text' THEN value END),'') AS account,"
    "ifnull(max(CASE WHEN key='status' AND type='text' THEN value END),'') AS status,"
    "ifnull(max(CASE WHEN key='shipOutDate' AND type='text' THEN value END),'') AS ship,"
    "ifnull(max(CASE WHEN key='returnToWarehouseDate' AND type='text' THEN value END),'') AS back,"
    "max(CASE WHEN key='deviceIds' AND type='array' THEN value END) AS ids "
    "FROM json_each(CASE WHEN new.kind='rentals' AND json_valid(new.body) THEN new.body ELSE '{}' END)) f,"
    "json_each(f.ids) d WHERE d.type='text'; END",
};

// Bookings written with a member twice: the earlier reading took the greatest value, the program
// reads the last.
constexpr const char* kWrittenTwice[] = {
    R"({"accountId":"shop-a","deviceIds":["d2"],"returnToWarehouseDate":"2026-03-20","shipOutDate":"2026-03-14",)"
    R"("status":"returned","deviceIds":["d1"],"status":"reserved"})",
    R"({"accountId":"shop-a","deviceIds":["d3"],"returnToWarehouseDate":"2026-03-20","shipOutDate":"2026-03-14",)"
    R"("status":"shipped","status":"cancelled"})",
};

std::int64_t schema_version(store::Connection& conn) { return count_rows(conn, "PRAGMA schema_version"); }

}  // namespace

// A file whose rows the build before kept gets them as the program reads its bookings, once, when
// this build first opens it; the earlier triggers no longer act, also when the build before opens
// the file again afterwards (it adds its triggers by name): a booking's rows are written once.
TEST(DeviceBookings, RowsKeptByTheEarlierReadingAreReadAgainOnceAndTheEarlierTriggersStayRetired) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  {
    auto conn = store::open_database(path).value();
    for (const char* name :
         {"device_bookings_inserted", "device_bookings_rewritten", "device_bookings_added", "device_bookings_changed"})
      testing_store::exec_ok(*conn, std::string("DROP TRIGGER IF EXISTS ") + name);
    for (const char* statement : kEarlierTriggers) testing_store::exec_ok(*conn, statement);
    for (std::size_t i = 0; i < std::size(kWrittenTwice); ++i)
      ASSERT_TRUE(store::put_record_text(*conn, "rentals", "shop-a", "o" + std::to_string(i), kWrittenTwice[i]).ok());
    ASSERT_NE(kept_rows(*conn), whole_rows(*conn));
  }
  auto conn = store::open_database(path).value();
  EXPECT_EQ(testing_store::device_rows_kept(*conn, false), whole_rows(*conn));
  const std::int64_t converted = schema_version(*conn);
  // The build before opens the file again, and this one after it: neither changes the schema.
  for (const char* statement : kEarlierTriggers) testing_store::exec_ok(*conn, statement);
  conn.reset();
  conn = store::open_database(path).value();
  EXPECT_EQ(schema_version(*conn), converted);

  ASSERT_TRUE(store::put_record_text(*conn, "rentals", "shop-a", "o1", kWrittenTwice[0]).ok());
  testing_store::exec_ok(*conn, "UPDATE records SET body='" + std::string(kWrittenTwice[1]) + "' WHERE id='o0'");
  EXPECT_EQ(testing_store::device_rows_kept(*conn, false), whole_rows(*conn));
}

namespace {

// Every trigger of the file, by name, with the text it stores, sorted.
std::vector<std::string> stored_triggers(store::Connection& conn) {
  std::vector<std::string> triggers = dump_table(conn, "sqlite_master WHERE type='trigger'", "name,sql");
  std::sort(triggers.begin(), triggers.end());
  return triggers;
}

}  // namespace

// A write whose bookings are read once after it (the demo dataset) leaves what a write of each
// would: the rows equal the rows read whole, the triggers are there as the file stored them and go
// on keeping the rows. Another connection never sees the file without them, and a write that
// fails leaves rows, records and triggers as they were.
TEST(DeviceBookings, AWriteReadOnceAfterItLeavesTheRowsAndTriggersEachWriteWould) {
  TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  auto conn = store::open_database(path).value();
  auto other = store::open_database(path).value();
  std::mt19937 rng(11);
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(store::put_record_text(*conn, "rentals", "shop-a", "o" + std::to_string(i), random_body(rng, "shop-a")).ok());
  const std::vector<std::string> triggers = stored_triggers(*conn);
  const std::vector<std::string> rows_before = kept_rows(*conn);

  // Bookings new and written again (bodies of every shape), one removed, another kind beside them.
  auto write = [&]() -> base::Status {
    for (int i = 20; i < 80; ++i) {
      const std::string shop = i % 2 ? "shop-a" : "shop-b";
      BASE_TRY(store::put_record_text(*conn, "rentals", shop, "o" + std::to_string(i), random_body(rng, shop)));
    }
    BASE_TRY(store::delete_record(*conn, "rentals", "shop-a", "o3"));
    BASE_TRY(store::put_record(*conn, "orders", "shop-a", "o1", json{{"id", "o1"}}));
    // Meanwhile another connection reads the file as it was.
    if (stored_triggers(*other) != triggers) return base::fail("another connection saw the triggers changed");
    return base::ok();
  };
  ASSERT_TRUE(store::with_transaction(*conn, [&] { return store::with_device_rows_read_after(*conn, write); }).ok());
  EXPECT_GT(whole_rows(*conn).size(), rows_before.size());
  EXPECT_EQ(testing_store::device_rows_kept(*conn, false), whole_rows(*conn));
  EXPECT_EQ(stored_triggers(*conn), triggers);

  // The triggers keep the rows again, for this connection and another.
  ASSERT_TRUE(store::put_record_text(*conn, "rentals", "shop-a", "n1", random_body(rng, "shop-a")).ok());
  ASSERT_TRUE(store::put_record_text(*other, "rentals", "shop-b", "n2", R"({"accountId":"shop-b","deviceIds":["d1"]})").ok());
  EXPECT_EQ(testing_store::device_rows_kept(*conn, false), whole_rows(*conn));

  // A write that fails half-way leaves everything as it was.
  const std::vector<std::string> rows = kept_rows(*conn);
  const std::vector<std::string> records = dump_table(*conn, "records");
  auto failing = [&]() -> base::Status {
    BASE_TRY(store::put_record_text(*conn, "rentals", "shop-a", "n3", R"({"accountId":"shop-a","deviceIds":["d4"]})"));
    return base::fail("磁盘已满");
  };
  const base::Status failed =
      store::with_transaction(*conn, [&] { return store::with_device_rows_read_after(*conn, failing); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "磁盘已满");
  EXPECT_EQ(kept_rows(*conn), rows);
  EXPECT_EQ(dump_table(*conn, "records"), records);
  EXPECT_EQ(stored_triggers(*conn), triggers);
}
