#pragma once
// The bookings of each rental device: for every `rentals` record, one row per device id its
// `deviceIds` lists, with the booking's shop, status and first and last day of occupancy. The
// schema's triggers keep the rows with the records, for every writer of the file, so a booking
// save reads the few bookings of the devices it books instead of every booking of the shop.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace store {

// Part of the schema (store/database.cpp). The rows of a record are read from its body as the
// program reads it (base::parse, then the rental rules): a member written twice counts by its last
// value, a byte-order mark before the text is skipped, members that are not JSON texts count as
// empty texts, a `deviceIds` that is not an array lists nothing, and a body that is not JSON has no
// rows.
inline constexpr std::string_view kDeviceBookingsSchema[] = {
    "CREATE TABLE IF NOT EXISTS device_bookings(rid INTEGER NOT NULL,account TEXT NOT NULL,device TEXT NOT NULL,"
    "status TEXT NOT NULL,ship TEXT NOT NULL,back TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS device_bookings_device ON device_bookings(account,device,status)",
    "CREATE INDEX IF NOT EXISTS device_bookings_rid ON device_bookings(rid)",
    // A record's rows, from one reading of its members (json_each over the body) and one of its
    // device list. Each member is read once (its key, place, type and value; LIMIT and OFFSET keep
    // SQLite from reading them again for every use). The last of each name is the greatest of its
    // values, each put after its place in the text (json_each's id, which rises along it, in ten
    // digits, so that the texts compare as the numbers) and marked 't' or 'a' for a text or an
    // array, '-' for anything else; the place is cut off again. One pass, with nothing sorted.
    //
    // A new row's rowid may be one that a plain REPLACE of another connection freed without the
    // removal trigger (which needs recursive triggers there): rows left under it go first.
    "CREATE TRIGGER IF NOT EXISTS device_bookings_inserted AFTER INSERT ON records WHEN new.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=new.rowid; "
    "INSERT INTO device_bookings "
    "SELECT f.rid,ifnull(substr(f.account,12),''),d.value,ifnull(substr(f.status,12),''),"
    "ifnull(substr(f.ship,12),''),ifnull(substr(f.back,12),'') FROM (SELECT rid,"
    "max(CASE WHEN k=1 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS account,"
    "max(CASE WHEN k=2 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS status,"
    "max(CASE WHEN k=3 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS ship,"
    "max(CASE WHEN k=4 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS back,"
    "max(CASE WHEN k=5 THEN (id+1000000000)||iif(t='array','a'||v,'-') END) AS ids "
    "FROM (SELECT new.rowid AS rid,CASE e.key WHEN 'accountId' THEN 1 WHEN 'status' THEN 2 WHEN 'shipOutDate' THEN 3 "
    "WHEN 'returnToWarehouseDate' THEN 4 WHEN 'deviceIds' THEN 5 END AS k,e.id AS id,e.type AS t,e.value AS v "
    "FROM json_each(iif(json_valid(iif(unicode(new.body)=65279,substr(new.body,2),new.body)),"
    "iif(unicode(new.body)=65279,substr(new.body,2),new.body),'{}')) e "
    "LIMIT -1 OFFSET 0) WHERE k IS NOT NULL) f,"
    "json_each(CASE WHEN substr(f.ids,11,1)='a' THEN substr(f.ids,12) END) d WHERE d.type='text'; END",
    // An update moves the rows with the record's rowid (a plain UPDATE of it, under any of the
    // rowid's three names) and reads them again when its kind or body changed; a change of the
    // number alone, which the numbering triggers make, reads nothing.
    "CREATE TRIGGER IF NOT EXISTS device_bookings_rewritten AFTER UPDATE OF rowid,_rowid_,oid,kind,body ON records "
    "WHEN (old.kind='rentals' OR new.kind='rentals') AND "
    "(new.rowid IS NOT old.rowid OR new.kind IS NOT old.kind OR new.body IS NOT old.body) BEGIN "
    "DELETE FROM device_bookings WHERE rid IN (old.rowid,new.rowid); "
    "INSERT INTO device_bookings "
    "SELECT f.rid,ifnull(substr(f.account,12),''),d.value,ifnull(substr(f.status,12),''),"
    "ifnull(substr(f.ship,12),''),ifnull(substr(f.back,12),'') FROM (SELECT rid,"
    "max(CASE WHEN k=1 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS account,"
    "max(CASE WHEN k=2 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS status,"
    "max(CASE WHEN k=3 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS ship,"
    "max(CASE WHEN k=4 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS back,"
    "max(CASE WHEN k=5 THEN (id+1000000000)||iif(t='array','a'||v,'-') END) AS ids "
    "FROM (SELECT new.rowid AS rid,CASE e.key WHEN 'accountId' THEN 1 WHEN 'status' THEN 2 WHEN 'shipOutDate' THEN 3 "
    "WHEN 'returnToWarehouseDate' THEN 4 WHEN 'deviceIds' THEN 5 END AS k,e.id AS id,e.type AS t,e.value AS v "
    "FROM json_each(iif(json_valid(iif(unicode(new.body)=65279,substr(new.body,2),new.body)),"
    "iif(unicode(new.body)=65279,substr(new.body,2),new.body),'{}')) e "
    "WHERE new.kind='rentals' "
    "LIMIT -1 OFFSET 0) WHERE k IS NOT NULL) f,"
    "json_each(CASE WHEN substr(f.ids,11,1)='a' THEN substr(f.ids,12) END) d WHERE d.type='text'; END",
    "CREATE TRIGGER IF NOT EXISTS device_bookings_removed AFTER DELETE ON records WHEN old.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=old.rowid; END",
    // A file written before these rows were kept gets them once: while no row is there (with
    // rows there, the condition, which names no record, ends the statement before any is read).
    "INSERT INTO device_bookings "
    "SELECT f.rid,ifnull(substr(f.account,12),''),d.value,ifnull(substr(f.status,12),''),"
    "ifnull(substr(f.ship,12),''),ifnull(substr(f.back,12),'') FROM (SELECT rid,"
    "max(CASE WHEN k=1 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS account,"
    "max(CASE WHEN k=2 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS status,"
    "max(CASE WHEN k=3 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS ship,"
    "max(CASE WHEN k=4 THEN (id+1000000000)||iif(t='text','t'||v,'-') END) AS back,"
    "max(CASE WHEN k=5 THEN (id+1000000000)||iif(t='array','a'||v,'-') END) AS ids "
    "FROM (SELECT r.rowid AS rid,CASE e.key WHEN 'accountId' THEN 1 WHEN 'status' THEN 2 WHEN 'shipOutDate' THEN 3 "
    "WHEN 'returnToWarehouseDate' THEN 4 WHEN 'deviceIds' THEN 5 END AS k,e.id AS id,e.type AS t,e.value AS v "
    "FROM records r,json_each(iif(json_valid(iif(unicode(r.body)=65279,substr(r.body,2),r.body)),"
    "iif(unicode(r.body)=65279,substr(r.body,2),r.body),'{}')) e "
    "WHERE r.kind='rentals' AND NOT EXISTS(SELECT 1 FROM device_bookings) "
    "LIMIT -1 OFFSET 0) WHERE k IS NOT NULL GROUP BY rid) f,"
    "json_each(CASE WHEN substr(f.ids,11,1)='a' THEN substr(f.ids,12) END) d WHERE d.type='text'",
};

// The statement above that fills the rows of a file that has none. The schema runs it again after
// emptying the table when it retires triggers that kept the rows by an older reading.
inline constexpr std::string_view kFillDeviceBookings = kDeviceBookingsSchema[6];

// Which bookings a device save or a booking save must look at.
struct DeviceBookingsQuery {
  std::string_view account;                      // the shop, as the booking's `accountId`
  std::span<const std::string> devices;          // listing any of these device ids
  std::span<const std::string_view> statuses;    // with one of these statuses
  std::string_view from, to;                     // and an occupancy that meets these days, both counted,
  std::span<const std::string_view> any_dates;   // unless the status is one of these
};

// The bookings the query names, each once, in storage order. A body that is not JSON is not
// among them (it lists no device); SQLite's text when a query fails.
base::Result<std::vector<base::json>> list_device_bookings(Connection& conn, const DeviceBookingsQuery& query);

}  // namespace store
