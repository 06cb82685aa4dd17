#include "store/device_bookings.hpp"

#include <optional>

#include "base/text.hpp"
#include "store/changes.hpp"
#include "store/database.hpp"

namespace store {
namespace {

// What a booking's rows are read from: the members, their names in the reading, and the JSON
// type each must have (any other counts as missing).
struct Member {
  std::string_view key;
  std::string_view name;
  std::string_view type;
};
constexpr Member kMembers[] = {{"accountId", "account", "text"},
                               {"status", "status", "text"},
                               {"shipOutDate", "ship", "text"},
                               {"returnToWarehouseDate", "back", "text"},
                               {"deviceIds", "ids", "array"}};

// Where the bookings read come from: each one's rowid and body, the tables they are read from
// before the members (ending in a comma), and what narrows them (a WHERE clause) and groups them.
struct Bookings {
  std::string_view rid;
  std::string_view body;
  std::string_view from = {};
  std::string_view where = {};
  std::string_view group = {};
};

// The rows (rid, shop, device, status, first and last day) of the bookings. Each member is read
// once (its key, place, type and value; LIMIT and OFFSET keep SQLite from reading them again for
// every use). The last of each name is the greatest of its values, each put after its place in
// the text (json_each's id, which rises along it, in ten digits, so that the texts compare as the
// numbers) and marked by the first letter of its type when it has the type wanted ('t' or 'a'),
// '-' else; the place is cut off again. One pass, with nothing sorted. A byte-order mark before
// the text is skipped, and a body that is not JSON reads as an empty object.
std::string device_rows(const Bookings& of) {
  std::string body(of.body);
  const std::string text = "iif(unicode(" + body + ")=65279,substr(" + body + ",2)," + body + ")";
  std::string sql =
      "SELECT f.rid,ifnull(substr(f.account,12),''),d.value,ifnull(substr(f.status,12),''),"
      "ifnull(substr(f.ship,12),''),ifnull(substr(f.back,12),'') FROM (SELECT rid,";
  std::string slots = "CASE e.key ";
  for (std::size_t i = 0; i < std::size(kMembers); ++i) {
    const Member& m = kMembers[i];
    const std::string slot = std::to_string(i + 1);
    sql += "max(CASE WHEN k=" + slot + " THEN (id+1000000000)||iif(t='" + std::string(m.type) + "','" +
           m.type.front() + "'||v,'-') END) AS " + std::string(m.name) + (i + 1 < std::size(kMembers) ? "," : " ");
    slots += "WHEN '" + std::string(m.key) + "' THEN " + slot + " ";
  }
  sql += "FROM (SELECT " + std::string(of.rid) + " AS rid," + slots + "END AS k,e.id AS id,e.type AS t,e.value AS v ";
  sql += "FROM " + std::string(of.from) + "json_each(iif(json_valid(" + text + ")," + text + ",'{}')) e ";
  if (!of.where.empty()) sql += std::string(of.where) + " ";
  sql += "LIMIT -1 OFFSET 0) WHERE k IS NOT NULL" + std::string(of.group) + ") f,";
  sql += "json_each(CASE WHEN substr(f.ids,11,1)='a' THEN substr(f.ids,12) END) d WHERE d.type='text'";
  return sql;
}

std::vector<std::string> write_device_bookings_schema() {
  return {
      "CREATE TABLE IF NOT EXISTS device_bookings(rid INTEGER NOT NULL,account TEXT NOT NULL,device TEXT NOT NULL,"
      "status TEXT NOT NULL,ship TEXT NOT NULL,back TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS device_bookings_device ON device_bookings(account,device,status)",
      "CREATE INDEX IF NOT EXISTS device_bookings_rid ON device_bookings(rid)",
      // A new row's rowid may be one that a plain REPLACE of another connection freed without the
      // removal trigger (which needs recursive triggers there): rows left under it go first.
      "CREATE TRIGGER IF NOT EXISTS device_bookings_inserted AFTER INSERT ON records WHEN new.kind='rentals' BEGIN "
      "DELETE FROM device_bookings WHERE rid=new.rowid; "
      "INSERT INTO device_bookings " +
          device_rows({.rid = "new.rowid", .body = "new.body"}) + "; END",
      // An update moves the rows with the record's rowid (a plain UPDATE of it, under any of the
      // rowid's three names) and reads them again when its kind or body changed; a change of the
      // number alone, which the numbering triggers make, reads nothing.
      "CREATE TRIGGER IF NOT EXISTS device_bookings_rewritten AFTER UPDATE OF rowid,_rowid_,oid,kind,body ON records "
      "WHEN (old.kind='rentals' OR new.kind='rentals') AND "
      "(new.rowid IS NOT old.rowid OR new.kind IS NOT old.kind OR new.body IS NOT old.body) BEGIN "
      "DELETE FROM device_bookings WHERE rid IN (old.rowid,new.rowid); "
      "INSERT INTO device_bookings " +
          device_rows({.rid = "new.rowid", .body = "new.body", .where = "WHERE new.kind='rentals'"}) + "; END",
      "CREATE TRIGGER IF NOT EXISTS device_bookings_removed AFTER DELETE ON records WHEN old.kind='rentals' BEGIN "
      "DELETE FROM device_bookings WHERE rid=old.rowid; END",
      // A file written before these rows were kept gets them once: while no row is there (with
      // rows there, the condition, which names no record, ends the statement before any is read).
      "INSERT INTO device_bookings " +
          device_rows({.rid = "r.rowid",
                       .body = "r.body",
                       .from = "records r,",
                       .where = "WHERE r.kind='rentals' AND NOT EXISTS(SELECT 1 FROM device_bookings)",
                       .group = " GROUP BY rid"}),
  };
}

// The bookings a write numbered above ?1 stored, and where their rows go; rows already under their
// rowids go first, as the insert trigger does for each.
constexpr std::string_view kWrittenSince = "SELECT rowid,body FROM records WHERE change>?1 AND kind='rentals'";
constexpr std::string_view kClearWrittenSince =
    "DELETE FROM device_bookings WHERE rid IN (SELECT rowid FROM records WHERE change>?1 AND kind='rentals')";
constexpr std::string_view kInsertRow = "INSERT INTO device_bookings VALUES(?1,?2,?3,?4,?5,?6)";

constexpr std::string_view kInsertTrigger = "device_bookings_inserted";

// The insert trigger as the file stores it, when it has one.
base::Result<std::optional<std::string>> stored_insert_trigger(Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query_once(
                                    "SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?1 AND tbl_name='records'"));
  q.bind(1, kInsertTrigger);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row || q.is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(std::string(q.column_text(0)));
}

// The lists travel as JSON array texts, read back by json_each: the statement stays one fixed
// text whatever their lengths.
constexpr std::string_view kListDeviceBookings =
    "SELECT r.rowid,r.body FROM device_bookings b JOIN records r ON r.rowid=b.rid "
    "WHERE b.account=?1 AND b.device IN (SELECT value FROM json_each(?2)) "
    "AND b.status IN (SELECT value FROM json_each(?3)) "
    "AND ((b.ship<=?5 AND ?4<=b.back) OR b.status IN (SELECT value FROM json_each(?6))) "
    "AND r.kind='rentals' ORDER BY r.rowid";

template <typename Text>
std::string array_text(std::span<const Text> list) {
  base::json array = base::json::array();
  for (const Text& text : list) array.push_back(std::string_view(text));
  return array.dump();
}

}  // namespace

std::span<const std::string> device_bookings_schema() {
  static const std::vector<std::string> schema = write_device_bookings_schema();
  return schema;
}

std::string_view fill_device_bookings() { return device_bookings_schema().back(); }

base::Status with_device_rows_read_after(Connection& conn, const std::function<base::Status()>& write) {
  return with_savepoint(conn, "device_rows_after", [&]() -> base::Status {
    // Everything the write stores is numbered above the counter as it stands now.
    BASE_ASSIGN_OR_RETURN(const RecordClock clock, read_record_clock(conn));
    const std::int64_t since = clock.last;
    BASE_ASSIGN_OR_RETURN(const std::optional<std::string> trigger, stored_insert_trigger(conn));
    if (trigger) BASE_TRY(conn.exec("DROP TRIGGER " + std::string(kInsertTrigger)));
    BASE_TRY(write());
    // Put back as the file had it: a trigger keeps its body once stored files have it.
    if (trigger) BASE_TRY(conn.exec(*trigger));
    {
      BASE_ASSIGN_OR_RETURN(auto q, conn.query_once(kClearWrittenSince));
      q.bind(1, since);
      BASE_TRY(q.run());
    }
    // Each body read as the program reads it (base::parse, then the members' types), which is
    // what the triggers' reading follows; a body that is not JSON has no rows.
    BASE_ASSIGN_OR_RETURN(auto bookings, conn.query_once(kWrittenSince));
    bookings.bind(1, since);
    for (;;) {
      BASE_ASSIGN_OR_RETURN(bool row, bookings.step());
      if (!row) return base::ok();
      base::Result<base::json> body = base::parse(bookings.column_text(1));
      if (!body.ok()) continue;
      const base::json* ids = base::member(*body, "deviceIds");
      if (ids == nullptr || !ids->is_array()) continue;
      for (const base::json& id : *ids) {
        if (!id.is_string()) continue;
        BASE_ASSIGN_OR_RETURN(auto insert, conn.query(kInsertRow));
        insert.bind(1, bookings.column_int64(0))
            .bind_ref(2, base::json_text(*body, "accountId"))
            .bind_ref(3, id.get_ref<const std::string&>())
            .bind_ref(4, base::json_text(*body, "status"))
            .bind_ref(5, base::json_text(*body, "shipOutDate"))
            .bind_ref(6, base::json_text(*body, "returnToWarehouseDate"));
        BASE_TRY(insert.run());
      }
    }
  });
}

base::Result<std::vector<base::json>> list_device_bookings(Connection& conn, const DeviceBookingsQuery& query) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(kListDeviceBookings));
  q.bind(1, query.account)
      .bind(2, array_text(query.devices))
      .bind(3, array_text(query.statuses))
      .bind(4, query.from)
      .bind(5, query.to)
      .bind(6, array_text(query.any_dates));
  std::vector<base::json> out;
  std::int64_t last = 0;
  bool any = false;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    // A booking that lists two of the devices comes once per device, one after the other.
    const std::int64_t rid = q.column_int64(0);
    if (any && rid == last) continue;
    any = true;
    last = rid;
    BASE_ASSIGN_OR_RETURN(auto value, base::parse(q.column_text(1)));
    out.push_back(std::move(value));
  }
}

}  // namespace store
