// Rental devices: the shared field checks, the optimistic version and the single device save.
#include <array>
#include <limits>

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "shop/rental/rental.hpp"
#include "store/device_photo.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace rental {
namespace {

using base::json;

constexpr std::array<std::string_view, 3> kDeviceStatuses = {"ready", "maintenance", "retired"};
constexpr std::size_t kGroupChars = 30;
constexpr std::size_t kMaxTags = 12;
constexpr std::size_t kTagChars = 20;
constexpr std::size_t kNoteBytes = 3000;

bool is_device_status(std::string_view status) {
  for (std::string_view s : kDeviceStatuses)
    if (s == status) return true;
  return false;
}

// The member of `fields`, or of the stored device when `fields` lacks the key: a partial save
// keeps what it does not mention.
const json* kept_member(const json& fields, const json* existing, std::string_view key) {
  if (const json* m = base::member(fields, key)) return m;
  return existing ? base::member(*existing, key) : nullptr;
}

base::Result<std::string> renamed(base::Result<std::string> r, const char* message) {
  if (!r.ok()) return base::fail(message);
  return r;
}

base::Result<std::string> group_field(const json& fields, const json* existing) {
  const json* value = kept_member(fields, existing, "group");
  if (!value) return std::string();
  if (!value->is_string()) return base::fail("设备分组格式无效");
  const std::string_view group = base::trim(value->get_ref<const std::string&>());
  if (base::utf8_length(group) > kGroupChars) return base::fail("分组名称不能超过 30 字");
  return std::string(group);
}

base::Result<json> tags_field(const json& fields, const json* existing) {
  const json* value = kept_member(fields, existing, "tags");
  json tags = json::array();
  if (!value) return tags;
  if (!value->is_array()) return base::fail("标签格式无效");
  // Counted on the array as sent, before blanks and twins are dropped.
  if (value->size() > kMaxTags) return base::fail("每台设备最多 12 个标签");
  for (const json& element : *value) {
    if (!element.is_string()) return base::fail("标签格式无效");
    const std::string_view tag = base::trim(element.get_ref<const std::string&>());
    if (base::utf8_length(tag) > kTagChars) return base::fail("每个标签最多 20 字");
    if (tag.empty()) continue;
    bool taken = false;
    for (const json& t : tags) taken = taken || base::iequals_ascii(t.get_ref<const std::string&>(), tag);
    if (!taken) tags.push_back(std::string(tag));
  }
  return tags;
}

base::Result<std::string> photo_field(const json& fields, const json* existing) {
  const json* value = kept_member(fields, existing, "photoData");
  if (!value) return std::string();
  // The same check a pulled cloud copy passes, so the two never disagree.
  BASE_TRY(store::check_device_photo(*value));
  return value->get<std::string>();
}

}  // namespace

std::string serial_key(std::string_view serial) {
  std::string key(serial);
  for (char& c : key) c = base::ascii_lower(c);
  return key;
}

base::Result<std::string> note_field(const json& fields) {
  const std::string_view note = base::trim(base::json_text(fields, "note"));
  if (note.size() > kNoteBytes) return base::fail(kNoteTooLong);
  return std::string(note);
}

base::Result<std::int64_t> next_version(const json* existing, const json& payload) {
  const std::int64_t stored = existing ? base::int_member(*existing, "version").value_or(0) : 0;
  const std::int64_t sent = base::int_member(payload, "version").value_or(0);
  // A record at the top of the range cannot be raised again; no caller can have seen its successor.
  if (stored != sent || stored == std::numeric_limits<std::int64_t>::max()) return base::fail(kVersionMismatch);
  return stored + 1;
}

base::Result<json> validate_device(store::Connection& conn, const std::string& account_id, const json& fields,
                                   const json* existing) {
  BASE_ASSIGN_OR_RETURN(std::string name,
                        renamed(base::required_text(fields, "name", 180), "设备名称不能为空且不能超过 180 字节"));
  BASE_ASSIGN_OR_RETURN(std::string serial, renamed(base::required_text(fields, "serialNumber", 120),
                                                    "设备编号不能为空且不能超过 120 字节"));
  BASE_ASSIGN_OR_RETURN(std::string status, base::required_text(fields, "status", 30));
  if (!is_device_status(status)) return base::fail("设备状态无效");
  const std::string item_id(base::trim(base::json_text(fields, "itemId")));
  if (!item_id.empty()) {
    BASE_ASSIGN_OR_RETURN(std::optional<json> item, store::find_record(conn, store::kind::kItems, account_id, item_id));
    if (!item) return base::fail("关联商品 ID 不在此店铺，请先同步商品或留空");
  }
  BASE_ASSIGN_OR_RETURN(std::string group, group_field(fields, existing));
  BASE_ASSIGN_OR_RETURN(json tags, tags_field(fields, existing));
  BASE_ASSIGN_OR_RETURN(std::string photo, photo_field(fields, existing));
  BASE_ASSIGN_OR_RETURN(std::string note, note_field(fields));
  return json{{"name", std::move(name)},   {"serialNumber", std::move(serial)}, {"status", std::move(status)},
              {"itemId", item_id},         {"group", std::move(group)},         {"tags", std::move(tags)},
              {"photoData", std::move(photo)}, {"note", std::move(note)}};
}

bool has_duplicate_serial(const std::vector<json>& devices, std::string_view account_id, std::string_view id,
                          std::string_view serial) {
  for (const json& d : devices) {
    if (base::json_text(d, "accountId") == account_id && base::json_text(d, "id") != id &&
        base::iequals_ascii(base::json_text(d, "serialNumber"), serial)) {
      return true;
    }
  }
  return false;
}

bool lists_device(const json& booking, std::string_view device_id) {
  const json* ids = base::member(booking, "deviceIds");
  if (!ids || !ids->is_array()) return false;
  for (const json& id : *ids)
    if (id.is_string() && id.get_ref<const std::string&>() == device_id) return true;
  return false;
}

bool device_in_active_booking(const std::vector<json>& bookings, std::string_view account_id,
                              std::string_view device_id) {
  for (const json& b : bookings) {
    if (base::json_text(b, "accountId") == account_id && is_active(b) && lists_device(b, device_id)) return true;
  }
  return false;
}

base::Result<json> save_device(store::Connection& conn, const std::string& account_id, const json& payload) {
  std::string id;
  std::optional<json> existing;
  if (!base::json_text(payload, "id").empty()) {
    BASE_ASSIGN_OR_RETURN(id, base::required_text(payload, "id", 100));
    BASE_ASSIGN_OR_RETURN(existing, store::get_record(conn, store::kind::kRentalDevices, account_id, id));
  } else {
    id = base::uuid_v4();
  }
  const json* stored = existing ? &*existing : nullptr;
  BASE_ASSIGN_OR_RETURN(std::int64_t version, next_version(stored, payload));
  BASE_ASSIGN_OR_RETURN(std::string serial, base::required_text(payload, "serialNumber", 120));
  BASE_ASSIGN_OR_RETURN(std::string status, base::required_text(payload, "status", 30));
  if (!is_device_status(status)) return base::fail("设备状态无效");
  {
    BASE_ASSIGN_OR_RETURN(std::vector<json> devices, store::list_records(conn, store::kind::kRentalDevices));
    if (has_duplicate_serial(devices, account_id, id, serial)) return base::fail("此店铺已有相同设备编号");
  }
  if (status != "ready") {
    BASE_ASSIGN_OR_RETURN(std::vector<json> bookings, store::list_records(conn, store::kind::kRentals));
    if (device_in_active_booking(bookings, account_id, id)) {
      return base::fail("设备仍有关联排期，请先取消预约或确认回库");
    }
  }
  const std::string_view item_id = base::trim(base::json_text(payload, "itemId"));
  if (!item_id.empty()) BASE_TRY(store::get_record(conn, store::kind::kItems, account_id, item_id));
  BASE_ASSIGN_OR_RETURN(json device, validate_device(conn, account_id, payload, stored));
  device["id"] = id;
  device["accountId"] = account_id;
  device["version"] = version;
  device["updatedAt"] = base::now_ms();
  BASE_TRY(store::put_record(conn, store::kind::kRentalDevices, account_id, id, device));
  BASE_TRY(store::append_audit(conn, account_id, "保存租赁设备", store::kAuditSuccess, "设备 " + serial));
  return device;
}

}  // namespace rental
