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
// rental rules read it: members that are not JSON texts count as empty texts, a `deviceIds` that
// is not an array lists nothing, and a body that is not JSON has no rows.
inline constexpr std::string_view kDeviceBookingsSchema[] = {
    "CREATE TABLE IF NOT EXISTS device_bookings(rid INTEGER NOT NULL,account TEXT NOT NULL,device TEXT NOT NULL,"
    "status TEXT NOT NULL,ship TEXT NOT NULL,back TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS device_bookings_device ON device_bookings(account,device,status)",
    "CREATE INDEX IF NOT EXISTS device_bookings_rid ON device_bookings(rid)",
    // A record's rows, from one reading of its members (json_each over the body) and one of its
    // device list. A new row's rowid may be one that a plain REPLACE of another connection freed
    // without the removal trigger (which needs recursive triggers there): rows left under it go
    // first.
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
    "CREATE TRIGGER IF NOT EXISTS device_bookings_removed AFTER DELETE ON records WHEN old.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=old.rowid; END",
    // A file written before these rows were kept gets them once: while no row is there (with
    // rows there, the condition, which names no record, ends the statement before any is read).
    "INSERT INTO device_bookings SELECT f.rid,f.account,d.value,f.status,f.ship,f.back FROM (SELECT r.rowid AS rid,"
    "ifnull(max(CASE WHEN e.key='accountId' AND e.type='text' THEN e.value END),'') AS account,"
    "ifnull(max(CASE WHEN e.key='status' AND e.type='text' THEN e.value END),'') AS status,"
    "ifnull(max(CASE WHEN e.key='shipOutDate' AND e.type='text' THEN e.value END),'') AS ship,"
    "ifnull(max(CASE WHEN e.key='returnToWarehouseDate' AND e.type='text' THEN e.value END),'') AS back,"
    "max(CASE WHEN e.key='deviceIds' AND e.type='array' THEN e.value END) AS ids "
    "FROM records r,json_each(CASE WHEN json_valid(r.body) THEN r.body ELSE '{}' END) e "
    "WHERE r.kind='rentals' AND NOT EXISTS(SELECT 1 FROM device_bookings) GROUP BY r.rowid) f,"
    "json_each(f.ids) d WHERE d.type='text'",
};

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
