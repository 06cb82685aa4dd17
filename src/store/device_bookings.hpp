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
    // What a record's rows are, written once for the triggers and the first filling below.
    "CREATE VIEW IF NOT EXISTS device_booking_rows(rid,account,device,status,ship,back) AS "
    "SELECT r.rowid,"
    "CASE json_type(r.body,'$.accountId') WHEN 'text' THEN json_extract(r.body,'$.accountId') ELSE '' END,"
    "j.value,"
    "CASE json_type(r.body,'$.status') WHEN 'text' THEN json_extract(r.body,'$.status') ELSE '' END,"
    "CASE json_type(r.body,'$.shipOutDate') WHEN 'text' THEN json_extract(r.body,'$.shipOutDate') ELSE '' END,"
    "CASE json_type(r.body,'$.returnToWarehouseDate') WHEN 'text' "
    "THEN json_extract(r.body,'$.returnToWarehouseDate') ELSE '' END "
    "FROM records r,json_each(CASE WHEN json_valid(r.body) AND json_type(r.body,'$.deviceIds')='array' "
    "THEN r.body ELSE '{}' END,'$.deviceIds') j "
    "WHERE r.kind='rentals' AND j.type='text'",
    // A new row's rowid may be one a plain REPLACE of another connection freed without running
    // the removal trigger (which needs recursive triggers there): rows left under it go first.
    "CREATE TRIGGER IF NOT EXISTS device_bookings_added AFTER INSERT ON records WHEN new.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=new.rowid; "
    "INSERT INTO device_bookings SELECT * FROM device_booking_rows WHERE rid=new.rowid; END",
    "CREATE TRIGGER IF NOT EXISTS device_bookings_changed AFTER UPDATE OF kind,account,id,body ON records "
    "WHEN old.kind='rentals' OR new.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=old.rowid; "
    "INSERT INTO device_bookings SELECT * FROM device_booking_rows WHERE rid=new.rowid; END",
    "CREATE TRIGGER IF NOT EXISTS device_bookings_removed AFTER DELETE ON records WHEN old.kind='rentals' BEGIN "
    "DELETE FROM device_bookings WHERE rid=old.rowid; END",
    // A file written before these rows were kept gets them once: while no row is there (with
    // rows there, the condition, which names no record, ends the statement before any is read).
    "INSERT INTO device_bookings SELECT * FROM device_booking_rows "
    "WHERE NOT EXISTS(SELECT 1 FROM device_bookings)",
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
