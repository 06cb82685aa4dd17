// Rental bookings: the status life cycle, the day texts, and the availability of the devices.
#include <array>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "shop/rental/rental.hpp"
#include "store/device_bookings.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace rental {
namespace {

using base::json;

// Statuses that hold devices: a new booking must start in one of these, and only bookings in these
// statuses are indexed and checked for conflicts.
constexpr std::array<std::string_view, 6> kActive = {"pending", "reserved", "paid", "shipped", "in_use", "returning"};
// Statuses in which the devices are out of the warehouse; `is_away` and `is_overdue` test this
// set, and the device query takes such bookings whatever their days.
constexpr std::array<std::string_view, 3> kAway = {"shipped", "in_use", "returning"};
constexpr std::array<std::string_view, 3> kClosing = {"returned", "completed", "cancelled"};
// From "pending", "reserved" or "paid" a booking may move to any of these, including the status it
// already has.
constexpr std::array<std::string_view, 9> kAll = {"pending", "reserved", "paid",     "shipped",  "in_use",
                                                  "returning", "returned", "completed", "cancelled"};
// An away booking may move among the away statuses or close as returned or completed, but may not
// go back to an earlier status or be cancelled.
constexpr std::array<std::string_view, 5> kFromAway = {"shipped", "in_use", "returning", "returned", "completed"};
// "completed" and "cancelled" have no set here, so `status_allowed` refuses every save of such a
// booking, even one with the same status.
constexpr std::array<std::string_view, 2> kFromReturned = {"returned", "completed"};

// The four day keys hold YYYY-MM-DD text that `date_field` checked, so plain string comparison
// orders the days correctly.
constexpr const char* kShip = "shipOutDate";
constexpr const char* kStart = "rentalStartDate";
constexpr const char* kEnd = "rentalEndDate";
constexpr const char* kReturn = "returnToWarehouseDate";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  for (std::string_view s : set)
    if (s == value) return true;
  return false;
}

bool is_closing(std::string_view status) { return one_of(kClosing, status); }

// The devices of a booking, read once: checked to exist before anything else is, examined for
// status and conflicts later.
struct BookedDevice {
  std::string id;
  json record;
};

// Every id is checked in payload order and each is read with `get_record`, whose failure ends the
// call; a repeated id is found by a linear scan over the devices already read, which stays small
// with at most 50 of them.
base::Result<std::vector<BookedDevice>> booked_devices(store::Connection& conn, const std::string& account_id,
                                                       const json& payload) {
  const json* ids = base::member(payload, "deviceIds");
  if (!ids || !ids->is_array()) return base::fail("请选择设备");
  if (ids->empty() || ids->size() > 50) return base::fail("请选择 1–50 台设备");
  std::vector<BookedDevice> devices;
  devices.reserve(ids->size());
  for (const json& element : *ids) {
    if (!element.is_string()) return base::fail("设备编号无效");
    const std::string& id = element.get_ref<const std::string&>();
    for (const BookedDevice& d : devices)
      if (d.id == id) return base::fail("不能重复选择同一台设备");
    BASE_ASSIGN_OR_RETURN(json record, store::get_record(conn, store::kind::kRentalDevices, account_id, id));
    devices.push_back({id, std::move(record)});
  }
  return devices;
}

// What an existing booking allows to change: nothing of the devices once they left or at
// closing, nothing of the ship-out and start days once away, none of the days at closing.
base::Status check_changes(const json& existing, const json& payload, bool closing, std::string_view ship,
                           std::string_view start) {
  // For example, an away booking may change only its end and return days; a change of ship-out or
  // start day is refused, and so is any change of devices.
  const bool away = is_away(existing);
  if ((closing || away) && fields_differ({"deviceIds"}, existing, payload)) {
    return base::fail("发出后或结束时不能更换设备，请保留原设备");
  }
  if (away && (base::json_text(existing, kShip) != ship || base::json_text(existing, kStart) != start)) {
    return base::fail("发出后只能调整止租和回库日期");
  }
  // Closing compares the raw members of the existing record and the payload, so a day that is
  // missing on one side and present on the other also counts as a change.
  if (closing && fields_differ({kShip, kStart, kEnd, kReturn}, existing, payload)) {
    return base::fail("结束租赁时请保留排期日期，改期请单独保存");
  }
  return base::ok();
}

// An active booking must be one the shop may schedule, on devices that are in service and free.
base::Status check_schedulable(store::Connection& conn, const std::string& account_id, const json& order,
                               const json& booking, const std::vector<BookedDevice>& devices) {
  if (base::json_text(order, "status") == "交易关闭") {
    return base::fail("已关闭的闲鱼订单不能安排或延长租赁，请处理现有租赁记录");
  }
  const std::string_view seller = base::json_text(order, "sellerId");
  // For an account "live-X", an order whose `sellerId` is set and differs from "X" is refused; an
  // order with no seller id passes.
  if (std::string_view(account_id).starts_with("live-") && !seller.empty() &&
      seller != std::string_view(account_id).substr(5)) {
    return base::fail("只能为当前店铺的卖家订单安排租赁");
  }
  const std::string today = today_in_china();
  // Only the shop's active bookings of these devices that meet the new days, or that are away
  // (an overdue one blocks whatever the days, as does any when both are away), can conflict.
  std::vector<std::string> ids;
  ids.reserve(devices.size());
  for (const BookedDevice& device : devices) ids.push_back(device.id);
  BASE_ASSIGN_OR_RETURN(std::vector<json> books,
                        store::list_device_bookings(conn, {.account = account_id,
                                                           .devices = ids,
                                                           .statuses = kActive,
                                                           .from = base::json_text(booking, kShip),
                                                           .to = base::json_text(booking, kReturn),
                                                           .any_dates = kAway}));
  // The booking's own id is excluded here, so saving an existing booking again does not conflict
  // with its stored copy.
  const BookingsByDevice others(books, account_id, base::json_text(booking, "id"));
  // Devices in the order they were sent, so that one payload always meets the same first failure.
  for (const BookedDevice& device : devices) {
    const std::string_view serial = base::json_text(device.record, "serialNumber");
    // The device's status is checked before any conflicts, so a device under repair is reported
    // even when it also has a clash.
    if (base::json_text(device.record, "status") != "ready") {
      return base::fail("设备 " + std::string(serial) + " 处于维修或停用状态");
    }
    for (const json* other : others.of(device.id)) {
      if (conflicts_with(booking, *other, today)) return base::fail(conflict_message(serial, *other, today));
    }
  }
  return base::ok();
}

}  // namespace

bool is_active(const json& booking) { return one_of(kActive, base::json_text(booking, "status")); }

bool is_away(const json& booking) { return one_of(kAway, base::json_text(booking, "status")); }

bool is_overdue(const json& booking, std::string_view today) {
  // Overdue means away, with a return day whose text sorts before today's, so a booking due back
  // today is not yet overdue.
  return is_away(booking) && base::json_text(booking, kReturn) < today;
}

// An empty `from` stands for a booking that does not exist yet; any status outside the listed
// cases, the closed ones among them, allows no change at all.
bool status_allowed(std::string_view from, std::string_view to) {
  if (from.empty()) return one_of(kActive, to);
  if (from == "pending" || from == "reserved" || from == "paid") return one_of(kAll, to);
  if (one_of(kAway, from)) return one_of(kFromAway, to);
  if (from == "returned") return one_of(kFromReturned, to);
  return false;
}

// The text is at most 10 characters, digits with hyphens at positions 4 and 7; "2024-1-05" fails
// the form check, while a well-formed day that `parse_day` refuses or that sorts before
// "2000-01-01" fails the second check.
base::Result<std::string> date_field(const json& payload, std::string_view key) {
  BASE_ASSIGN_OR_RETURN(std::string text, base::required_text(payload, key, 10));
  bool form = text.size() == 10;
  for (std::size_t i = 0; form && i < text.size(); ++i) {
    form = (i == 4 || i == 7) ? text[i] == '-' : (text[i] >= '0' && text[i] <= '9');
  }
  if (!form) return base::fail("日期请使用 YYYY-MM-DD 格式");
  std::int64_t day = 0;
  if (!base::parse_day(text, day) || text < "2000-01-01") return base::fail("日期无效，年份需在 2000–9999 之间");
  return text;
}

// A missing member counts as null, so a key that is absent on one side and null on the other does
// not differ.
bool fields_differ(std::initializer_list<std::string_view> keys, const json& a, const json& b) {
  static const json null_value;
  for (std::string_view key : keys) {
    const json* x = base::member(a, key);
    const json* y = base::member(b, key);
    if ((x ? *x : null_value) != (y ? *y : null_value)) return true;
  }
  return false;
}

// Keeps the first `closedAt` when one is stored; otherwise the current time in milliseconds.
json closed_at_or_now(const json* value) { return value ? *value : json(base::now_ms()); }

// Today's date at UTC+8, in the same text form as the stored days, so it can be compared with them
// as text.
std::string today_in_china() { return base::utc8_date(base::now_ms()); }

// The index holds pointers into `bookings`, so that vector must outlive it and must not be changed
// while the index is used.
BookingsByDevice::BookingsByDevice(const std::vector<json>& bookings, std::string_view account_id,
                                   std::string_view order_id) {
  for (const json& b : bookings) {
    if (base::json_text(b, "accountId") != account_id || base::json_text(b, "id") == order_id || !is_active(b)) {
      continue;
    }
    const json* ids = base::member(b, "deviceIds");
    if (!ids || !ids->is_array()) continue;
    for (const json& id : *ids) {
      if (!id.is_string()) continue;
      std::vector<const json*>& list = by_device_[id.get<std::string>()];
      // Bookings are taken one at a time, so a device id repeated within one booking would have
      // that booking as the list's last element; this check keeps it to one entry per device.
      if (list.empty() || list.back() != &b) list.push_back(&b);
    }
  }
}

// An unknown device gets a static empty list, so callers can loop over the result without a lookup
// check.
const std::vector<const json*>& BookingsByDevice::of(std::string_view device_id) const {
  static const std::vector<const json*> none;
  auto it = by_device_.find(std::string(device_id));
  return it == by_device_.end() ? none : it->second;
}

// The day ranges are closed at both ends: a booking that returns on the very day another ships out
// overlaps it, because that day is both one's return day and the other's ship-out day.
bool conflicts_with(const json& booking, const json& other, std::string_view today) {
  const bool overlap = base::json_text(booking, kShip) <= base::json_text(other, kReturn) &&
                       base::json_text(other, kShip) <= base::json_text(booking, kReturn);
  return overlap || is_overdue(other, today) || (is_away(booking) && is_away(other));
}

std::string conflict_message(std::string_view serial, const json& other, std::string_view today) {
  std::string m = "设备 ";
  m += serial;
  m += " 与订单 ";
  m += base::json_text(other, "orderId");
  m += " 冲突（";
  m += base::json_text(other, kShip);
  m += " 至 ";
  m += base::json_text(other, kReturn);
  if (is_overdue(other, today)) m += "，逾期未回库";
  m += "）";
  return m;
}

// The checks run in a fixed order (the order, the version, the status transition, the devices, the
// days, the allowed changes) and stop at the first failure, before anything is written.
base::Result<json> save_booking(store::Connection& conn, const std::string& account_id, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string order_id, base::required_text(payload, "orderId", 160));
  BASE_ASSIGN_OR_RETURN(std::optional<json> order,
                        store::find_record(conn, store::kind::kOrders, account_id, order_id));
  if (!order) return base::fail("请先查询或同步该店铺的闲鱼订单");
  BASE_ASSIGN_OR_RETURN(std::optional<json> stored,
                        store::find_record(conn, store::kind::kRentals, account_id, order_id));
  const json* existing = stored ? &*stored : nullptr;
  BASE_ASSIGN_OR_RETURN(std::int64_t version, next_version(existing, payload));
  BASE_ASSIGN_OR_RETURN(std::string status, base::required_text(payload, "status", 30));
  if (!status_allowed(existing ? base::json_text(*existing, "status") : "", status)) {
    return base::fail("租赁状态不能这样变更；已结束的记录保留为历史");
  }
  BASE_ASSIGN_OR_RETURN(std::vector<BookedDevice> devices, booked_devices(conn, account_id, payload));
  BASE_ASSIGN_OR_RETURN(std::string ship, date_field(payload, kShip));
  BASE_ASSIGN_OR_RETURN(std::string start, date_field(payload, kStart));
  BASE_ASSIGN_OR_RETURN(std::string end, date_field(payload, kEnd));
  BASE_ASSIGN_OR_RETURN(std::string back, date_field(payload, kReturn));
  // Equal days are allowed, so a single-day rental with all four days the same passes.
  if (!(ship <= start && start <= end && end <= back)) return base::fail("日期顺序应为：发出 ≤ 起租 ≤ 止租 ≤ 回库");
  const bool closing = is_closing(status);
  if (existing) BASE_TRY(check_changes(*existing, payload, closing, ship, start));
  BASE_ASSIGN_OR_RETURN(std::string note, note_field(payload));
  json booking = {{"id", order_id},  {"orderId", order_id},         {"accountId", account_id},
                  {"deviceIds", payload.at("deviceIds")}, {kShip, ship}, {kStart, start},
                  {kEnd, end},       {kReturn, back},               {"status", status},
                  {"note", note},    {"version", version},          {"updatedAt", base::now_ms()}};
  // A closing booking skips the schedulability check, so it can be closed even on a device that is
  // under repair or in conflict.
  if (closing) {
    // The first closing save is the one the books remember; a later one only adds completion.
    booking["closedAt"] = closed_at_or_now(existing ? base::member(*existing, "closedAt") : nullptr);
    // Only a move from "returned" or an earlier status can reach "completed", because a completed
    // booking cannot be saved again; `completedAt` is therefore set once.
    if (status == "completed") booking["completedAt"] = base::now_ms();
  } else {
    BASE_TRY(check_schedulable(conn, account_id, *order, booking, devices));
  }
  // The record is written before its audit row; an audit failure returns an error after the
  // booking is already stored.
  BASE_TRY(store::put_record(conn, store::kind::kRentals, account_id, order_id, booking));
  BASE_TRY(store::append_audit(conn, account_id, "保存租赁排期", store::kAuditSuccess,
                               "订单 " + order_id + " · " + status));
  return booking;
}

}  // namespace rental
