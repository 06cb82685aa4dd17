#pragma once
// The rental books of a shop: its rental mode, its devices, the bookings that tie an order to
// devices and dates, and the spreadsheet import of devices. Every action runs on a connection the
// caller holds under the store lock inside one open transaction, so a failed action leaves nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace rental {

inline constexpr const char* kUnknownRentalAction = "未知租赁操作";
inline constexpr const char* kRentalModeOff = "请先在账号管理中开启此店铺的租赁模式";
inline constexpr const char* kEnabledNotBoolean = "请选择是否开启租赁模式";
inline constexpr const char* kVersionMismatch = "记录已被其他窗口修改，请刷新后重试";
inline constexpr const char* kNoteTooLong = "备注不能超过 3000 字节";

// The action of the rental arm, for the shop `account_id` that the caller has checked. Every
// action but `rental_settings_save` needs the shop's rental mode on.
base::Result<base::json> run_rental_action(std::string_view action, const base::json& payload,
                                           const std::string& account_id, store::Connection& conn);

// ---- devices ----------------------------------------------------------------------------------

// The members of a device save or an import row that the checks read, found in one pass over
// the object (none when it is not an object). Points into `fields`, which must outlive it.
struct DeviceInput {
  explicit DeviceInput(const base::json& fields);
  // The member's text when it is a JSON text, else the empty text.
  static std::string_view text(const base::json* member);

  const base::json& fields;
  const base::json* id = nullptr;
  const base::json* row_number = nullptr;
  const base::json* name = nullptr;
  const base::json* serial_number = nullptr;
  const base::json* status = nullptr;
  const base::json* item_id = nullptr;
  const base::json* group = nullptr;
  const base::json* tags = nullptr;
  const base::json* photo_data = nullptr;
  const base::json* note = nullptr;
};

inline constexpr std::size_t kMaxDeviceTags = 12;

// The eight device fields once checked: trimmed views into the caller's JSON (or the stored
// device), valid while those live.
struct DeviceFields {
  std::string_view name;
  std::string_view serial_number;
  std::string_view status;
  std::string_view item_id;
  std::string_view group;
  std::array<std::string_view, kMaxDeviceTags> tags;  // the first tag_count: no blanks, no ASCII case twins
  std::size_t tag_count = 0;
  std::string_view photo_data;
  std::string_view note;

  std::span<const std::string_view> tag_list() const { return {tags.data(), tag_count}; }
};

// The checks of validate_device, in its order, without building the object.
base::Result<DeviceFields> check_device(store::Connection& conn, const std::string& account_id,
                                        const DeviceInput& fields, const base::json* existing);

// The eight fields as a JSON object.
base::json device_object(const DeviceFields& fields);

// The eight device fields of `fields` checked and cleaned: name, serialNumber, status, itemId,
// group, tags, photoData, note. A group, tags or photo that `fields` lacks is taken from
// `existing`. The first failure is the answer.
base::Result<base::json> validate_device(store::Connection& conn, const std::string& account_id,
                                         const base::json& fields, const base::json* existing);

// The version the record is saved with: one more than the stored one, which the caller must
// have seen (0 for a new record). Otherwise "记录已被其他窗口修改，请刷新后重试".
base::Result<std::int64_t> next_version(const base::json* existing, const base::json& payload);

// The trimmed `note` (empty when absent); more than 3000 bytes fails.
base::Result<std::string> note_field(const base::json& fields);

// A device of the shop other than `id` whose serial equals `serial` under ASCII case folding.
bool has_duplicate_serial(const std::vector<base::json>& devices, std::string_view account_id, std::string_view id,
                          std::string_view serial);

// The serial with A to Z lowered and everything else kept: the form serials are compared in.
std::string serial_key(std::string_view serial);

// The booking's `deviceIds` array holds the id as a JSON text.
bool lists_device(const base::json& booking, std::string_view device_id);

// An active booking of the shop that lists the device.
bool device_in_active_booking(const std::vector<base::json>& bookings, std::string_view account_id,
                              std::string_view device_id);

base::Result<base::json> save_device(store::Connection& conn, const std::string& account_id,
                                     const base::json& payload);

// Preview (commit off: {total, invalid, valid, rows}) or import (commit on: {imported}) of the
// device rows of a sheet. The import adds all rows or none.
base::Result<base::json> import_devices(store::Connection& conn, const std::string& account_id,
                                        const base::json& payload, bool commit);

// ---- bookings ---------------------------------------------------------------------------------

// The booking holds its devices (pending, reserved, paid, shipped, in_use, returning).
bool is_active(const base::json& booking);
// The devices have left the warehouse (shipped, in_use, returning).
bool is_away(const base::json& booking);
// Away and due back before `today` (a UTC+8 day as YYYY-MM-DD).
bool is_overdue(const base::json& booking, std::string_view today);

// Whether a booking stored with status `from` (empty: none stored) may be saved as `to`.
bool status_allowed(std::string_view from, std::string_view to);

// The required day text of `key`: the form YYYY-MM-DD first, then a real Gregorian day of a
// year from 2000 to 9999.
base::Result<std::string> date_field(const base::json& payload, std::string_view key);

// True when any of the keys holds different JSON in the two objects (missing counts as null).
bool fields_differ(std::initializer_list<std::string_view> keys, const base::json& a, const base::json& b);

// The stored value when there is one, else now in milliseconds.
base::json closed_at_or_now(const base::json* value);

// Today's UTC+8 day as YYYY-MM-DD, from the process clock.
std::string today_in_china();

// The shop's other active bookings by the devices they list, each list in stored order. Built
// once per save from the bookings of its devices (store/device_bookings.hpp).
class BookingsByDevice {
 public:
  BookingsByDevice(const std::vector<base::json>& bookings, std::string_view account_id, std::string_view order_id);
  // The bookings that list the device; empty when none.
  const std::vector<const base::json*>& of(std::string_view device_id) const;

 private:
  std::unordered_map<std::string, std::vector<const base::json*>> by_device_;
};

// Whether stored booking `other` blocks the dates of `booking` on a shared device: the
// occupancies overlap with both ends counted, `other` is overdue, or both are away.
bool conflicts_with(const base::json& booking, const base::json& other, std::string_view today);

// "设备 {serial} 与订单 {order} 冲突（{ship} 至 {return}{，逾期未回库}）".
std::string conflict_message(std::string_view serial, const base::json& other, std::string_view today);

base::Result<base::json> save_booking(store::Connection& conn, const std::string& account_id,
                                      const base::json& payload);

}  // namespace rental
