#pragma once
// The bookings of each rental device: for every `rentals` record, one row per device id its
// `deviceIds` lists, with the booking's shop, status and first and last day of occupancy. The
// schema's triggers keep the rows with the records, for every writer of the file, so a booking
// save reads the few bookings of the devices it books instead of every booking of the shop.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace store {

// Part of the schema (store/database.cpp), which runs them in this order after its own tables:
// the table of the rows, its indexes, the triggers that keep the rows with the records and the
// statement that fills the rows of a file that has none. The rows of a record are read from its
// body as the program reads it (base::parse, then the rental rules): a member written twice counts
// by its last value, a byte-order mark before the text is skipped, members that are not JSON texts
// count as empty texts, a `deviceIds` that is not an array lists nothing, and a body that is not
// JSON has no rows. Written once, when first asked for.
std::span<const std::string> device_bookings_schema();
// The last of them, which the schema runs again after emptying the table when it retires
// triggers that kept the rows by an older reading.
std::string_view fill_device_bookings();

// Runs `write` without reading each booking it inserts as it goes, then reads every booking it
// stored (inserted or written again) once, as the program reads it, and writes their rows: a
// write of thousands of bookings (the demo's dataset) reads them in one pass instead of running
// the insert trigger's reading for each. The insert trigger is off meanwhile and put back with
// the text the file stores; all of it is one savepoint, inside the caller's transaction when there
// is one, so no other connection sees the file without the trigger or a booking without its rows,
// and a failure undoes the lot. It changes the file's schema version, after which no revision
// handed out before tells what changed (store/changes.hpp): for rare, large writes only.
base::Status with_device_rows_read_after(Connection& conn, const std::function<base::Status()>& write);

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
