#include "store/device_bookings.hpp"

namespace store {
namespace {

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
