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

// Compared byte for byte and case-sensitively, so "Ready" or " ready" with its space left in is
// not a status here.
constexpr std::array<std::string_view, 3> kDeviceStatuses = {"ready", "maintenance", "retired"};
// Group and tag limits count characters through utf8_length, while the note limit counts bytes
// after trimming.
constexpr std::size_t kGroupChars = 30;
constexpr std::size_t kTagChars = 20;
constexpr std::size_t kNoteBytes = 3000;

bool is_device_status(std::string_view status) {
  for (std::string_view s : kDeviceStatuses)
    if (s == status) return true;
  return false;
}

// The member the field was given in, or the stored device's when the caller did not give it: a
// partial save keeps what it does not mention.
const json* kept_member(const json* given, const json* existing, std::string_view key) {
  // A given member wins even when it is JSON null or the wrong type, so sending "group": null
  // fails in group_field instead of keeping the stored group.
  if (given) return given;
  return existing ? base::member(*existing, key) : nullptr;
}

// The member's text when it is a JSON text, else the empty text.
std::string_view text_of(const json* m) {
  // A number, null or missing member all read as empty, so a required field of the wrong type
  // fails as if it were blank.
  if (!m || !m->is_string()) return {};
  return m->get_ref<const std::string&>();
}

// The member's trimmed text when it holds 1 to `limit` bytes; none otherwise.
std::optional<std::string_view> required_view(const json* m, std::size_t limit) {
  const std::string_view t = base::trim(text_of(m));
  // The limit is in bytes after trimming: a name of 60 three-byte characters is 180 bytes and
  // passes, while 61 of them fail.
  if (t.empty() || t.size() > limit) return std::nullopt;
  return t;
}

// The note trimmed, at most kNoteBytes.
base::Result<std::string_view> checked_note(const json* note) {
  // An absent or non-text note reads as empty and passes.
  const std::string_view text = base::trim(text_of(note));
  if (text.size() > kNoteBytes) return base::fail(kNoteTooLong);
  return text;
}

base::Result<std::string_view> group_field(const json* given, const json* existing) {
  const json* value = kept_member(given, existing, "group");
  // Neither given nor stored: the group is the empty text.
  if (!value) return std::string_view();
  if (!value->is_string()) return base::fail("设备分组格式无效");
  const std::string_view group = base::trim(value->get_ref<const std::string&>());
  // Counted in characters, so 30 three-byte characters (90 bytes) still pass.
  if (base::utf8_length(group) > kGroupChars) return base::fail("分组名称不能超过 30 字");
  return group;
}

// Appends to d.tags from d.tag_count onward, so it expects d to hold no tags yet.
base::Status tags_field(const json* given, const json* existing, DeviceFields& d) {
  const json* value = kept_member(given, existing, "tags");
  if (!value) return base::ok();
  if (!value->is_array()) return base::fail("标签格式无效");
  // Counted on the array as sent, before blanks and twins are dropped.
  if (value->size() > kMaxDeviceTags) return base::fail("每台设备最多 12 个标签");
  for (const json& element : *value) {
    if (!element.is_string()) return base::fail("标签格式无效");
    const std::string_view tag = base::trim(element.get_ref<const std::string&>());
    // The length check comes before the blank check, so a whitespace-only tag of any length is
    // dropped silently.
    if (base::utf8_length(tag) > kTagChars) return base::fail("每个标签最多 20 字");
    if (tag.empty()) continue;
    bool taken = false;
    // The first spelling wins: ["Red", "red"] keeps "Red" only.
    for (std::string_view t : d.tag_list()) taken = taken || base::iequals_ascii(t, tag);
    // tag_count cannot pass kMaxDeviceTags, because the array was capped at that many elements
    // above.
    if (!taken) d.tags[d.tag_count++] = tag;
  }
  return base::ok();
}

base::Result<std::string_view> photo_field(const json* given, const json* existing) {
  const json* value = kept_member(given, existing, "photoData");
  if (!value) return std::string_view();
  // The same check a pulled cloud copy passes, so the two never disagree.
  BASE_TRY(store::check_device_photo(*value));
  // The view points into the given or the stored JSON, whichever kept_member chose.
  return std::string_view(value->get_ref<const std::string&>());
}

}  // namespace

std::string serial_key(std::string_view serial) {
  std::string key(serial);
  // Only ASCII letters are lowered, so "AB-é" becomes "ab-é".
  for (char& c : key) c = base::ascii_lower(c);
  return key;
}

// Copies the checked view into an owned string, so the result outlives `fields`.
base::Result<std::string> note_field(const json& fields) {
  BASE_ASSIGN_OR_RETURN(std::string_view note, checked_note(base::member(fields, "note")));
  return std::string(note);
}

base::Result<std::int64_t> next_version(const json* existing, const json& payload) {
  // A missing version counts as 0, on both the stored side and the sent side.
  const std::int64_t stored = existing ? base::int_member(*existing, "version").value_or(0) : 0;
  const std::int64_t sent = base::int_member(payload, "version").value_or(0);
  // A record at the top of the range cannot be raised again; no caller can have seen its successor.
  if (stored != sent || stored == std::numeric_limits<std::int64_t>::max()) return base::fail(kVersionMismatch);
  return stored + 1;
}

DeviceInput::DeviceInput(const json& fields) : fields(fields) {
  // A non-object leaves every pointer null, so check_device then fails on the name.
  if (!fields.is_object()) return;
  // One pass over the object instead of a search for every key: the import reads thousands.
  for (const auto& [key, value] : fields.get_ref<const json::object_t&>()) {
    const json** slot = nullptr;
    // Switching on the length first means each key is compared with at most three names; keys that
    // match no name are ignored.
    switch (key.size()) {
      case 2: slot = key == "id" ? &id : nullptr; break;
      case 4: slot = key == "name" ? &name : key == "tags" ? &tags : key == "note" ? &note : nullptr; break;
      case 5: slot = key == "group" ? &group : nullptr; break;
      case 6: slot = key == "status" ? &status : key == "itemId" ? &item_id : nullptr; break;
      case 9: slot = key == "rowNumber" ? &row_number : key == "photoData" ? &photo_data : nullptr; break;
      case 12: slot = key == "serialNumber" ? &serial_number : nullptr; break;
      default: break;
    }
    if (slot) *slot = &value;
  }
}

std::string_view DeviceInput::text(const json* member) { return text_of(member); }

base::Result<DeviceFields> check_device(store::Connection& conn, const std::string& account_id, const DeviceInput& in,
                                        const json* existing) {
  // Runs name, serial, status, item, group, tags, photo and note in that order, and the first
  // failure is returned.
  DeviceFields d;
  const std::optional<std::string_view> name = required_view(in.name, 180);
  if (!name) return base::fail("设备名称不能为空且不能超过 180 字节");
  d.name = *name;
  const std::optional<std::string_view> serial = required_view(in.serial_number, 120);
  if (!serial) return base::fail("设备编号不能为空且不能超过 120 字节");
  d.serial_number = *serial;
  const std::optional<std::string_view> status = required_view(in.status, 30);
  // The failure message comes from base::required_text over the raw fields, the same call
  // save_device makes for status.
  if (!status) return base::required_text(in.fields, "status", 30).take_error();
  if (!is_device_status(*status)) return base::fail("设备状态无效");
  d.status = *status;
  // An item id is optional: empty skips the lookup.
  d.item_id = base::trim(text_of(in.item_id));
  if (!d.item_id.empty()) {
    BASE_ASSIGN_OR_RETURN(std::optional<json> item,
                          store::find_record(conn, store::kind::kItems, account_id, d.item_id));
    if (!item) return base::fail("关联商品 ID 不在此店铺，请先同步商品或留空");
  }
  BASE_ASSIGN_OR_RETURN(d.group, group_field(in.group, existing));
  BASE_TRY(tags_field(in.tags, existing, d));
  BASE_ASSIGN_OR_RETURN(d.photo_data, photo_field(in.photo_data, existing));
  // Unlike group, tags and photo, the note is never taken from the stored device, so a save
  // without a note clears it.
  BASE_ASSIGN_OR_RETURN(d.note, checked_note(in.note));
  return d;
}

json device_object(const DeviceFields& d) {
  json tags = json::array();
  // Each view is copied into a string, so the object owns its text and the DeviceFields may go.
  for (std::string_view t : d.tag_list()) tags.push_back(std::string(t));
  return json{{"name", d.name},           {"serialNumber", d.serial_number}, {"status", d.status},
              {"itemId", d.item_id},      {"group", d.group},                {"tags", std::move(tags)},
              {"photoData", d.photo_data}, {"note", d.note}};
}

base::Result<json> validate_device(store::Connection& conn, const std::string& account_id, const json& fields,
                                   const json* existing) {
  BASE_ASSIGN_OR_RETURN(DeviceFields d, check_device(conn, account_id, DeviceInput(fields), existing));
  return device_object(d);
}

bool has_duplicate_serial(const std::vector<json>& devices, std::string_view account_id, std::string_view id,
                          std::string_view serial) {
  // The list holds every shop's devices, so the accountId test keeps the check within this shop.
  for (const json& d : devices) {
    // Skipping the same id lets a device be saved again with its own serial.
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
  // Entries that are not texts are skipped rather than failing.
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
  // A blank or missing id means a new device with a fresh id and no stored record.
  if (!base::json_text(payload, "id").empty()) {
    BASE_ASSIGN_OR_RETURN(id, base::required_text(payload, "id", 100));
    BASE_ASSIGN_OR_RETURN(existing, store::get_record(conn, store::kind::kRentalDevices, account_id, id));
  } else {
    id = base::uuid_v4();
  }
  const json* stored = existing ? &*existing : nullptr;
  // The version is checked before any field, so a stale window gets the version message first.
  BASE_ASSIGN_OR_RETURN(std::int64_t version, next_version(stored, payload));
  BASE_ASSIGN_OR_RETURN(std::string serial, base::required_text(payload, "serialNumber", 120));
  BASE_ASSIGN_OR_RETURN(std::string status, base::required_text(payload, "status", 30));
  if (!is_device_status(status)) return base::fail("设备状态无效");
  {
    // The scope frees the full device list before the booking and item reads.
    BASE_ASSIGN_OR_RETURN(std::vector<json> devices, store::list_records(conn, store::kind::kRentalDevices));
    if (has_duplicate_serial(devices, account_id, id, serial)) return base::fail("此店铺已有相同设备编号");
  }
  // Only moving to maintenance or retired is refused while an active booking of the shop lists the
  // device.
  if (status != "ready") {
    BASE_ASSIGN_OR_RETURN(std::vector<json> bookings, store::list_records(conn, store::kind::kRentals));
    if (device_in_active_booking(bookings, account_id, id)) {
      return base::fail("设备仍有关联排期，请先取消预约或确认回库");
    }
  }
  const std::string_view item_id = base::trim(base::json_text(payload, "itemId"));
  // The record is discarded; this line only stops the save when the lookup fails.
  if (!item_id.empty()) BASE_TRY(store::get_record(conn, store::kind::kItems, account_id, item_id));
  // Passing the stored device keeps group, tags and photo that the payload leaves out.
  BASE_ASSIGN_OR_RETURN(json device, validate_device(conn, account_id, payload, stored));
  // These four are set after validation, so the payload cannot supply its own id, account, version
  // or time.
  device["id"] = id;
  device["accountId"] = account_id;
  device["version"] = version;
  device["updatedAt"] = base::now_ms();
  BASE_TRY(store::put_record(conn, store::kind::kRentalDevices, account_id, id, device));
  // Runs after the put; when the audit fails, the action fails with the device already put.
  BASE_TRY(store::append_audit(conn, account_id, "保存租赁设备", store::kAuditSuccess, "设备 " + serial));
  return device;
}

}  // namespace rental
