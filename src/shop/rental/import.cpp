// The spreadsheet import of devices: every row checked against the shop and the sheet, then all
// rows added or none.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "shop/rental/rental.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"

namespace rental {
namespace {

using base::json;

constexpr std::size_t kMaxRows = 5000;
// Line 1 of the sheet is its header, so the first row is line 2 and the last possible one 5001.
constexpr std::int64_t kFirstLine = 2;
constexpr std::int64_t kLastLine = 5001;

std::int64_t row_number(const DeviceInput& row, std::size_t position) {
  const std::optional<std::int64_t> n = row.row_number ? base::as_int64(*row.row_number) : std::nullopt;
  if (n && *n >= kFirstLine && *n <= kLastLine) return *n;
  return static_cast<std::int64_t>(position) + kFirstLine;
}

std::string sheet_key(const DeviceInput& row) { return serial_key(base::trim(DeviceInput::text(row.serial_number))); }

// For each row, whether its serial key is not empty and another row has the same one. Found by
// sorting the row positions by key, so no table of the keys is built.
std::vector<bool> sheet_twins(const std::vector<std::string>& keys) {
  std::vector<std::uint32_t> order(keys.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<bool> twins(keys.size(), false);
  for (std::size_t begin = 0, end = 0; begin < order.size(); begin = end) {
    end = begin + 1;
    while (end < order.size() && keys[order[end]] == keys[order[begin]]) ++end;
    if (end - begin > 1 && !keys[order[begin]].empty()) {
      for (std::size_t k = begin; k < end; ++k) twins[order[k]] = true;
    }
  }
  return twins;
}

// Appends `text` as a JSON string in the form the store writes records; false, with nothing
// appended, for text that is not valid UTF-8.
bool append_checked_text(std::string& out, std::string_view text) {
  if (!base::valid_utf8(text)) return false;
  store::append_json_text(out, text);
  return true;
}

// Appends the stored text of a new device: the record put_record would write for the same fields
// (compact, keys in byte order), built without the object. False for text that is not valid UTF-8,
// which the caller leaves to put_record to refuse; `out` then holds a part of the text.
bool append_device_text(std::string& out, const DeviceFields& d, std::string_view id, std::string_view account_id,
                        std::string_view updated_at) {
  const auto field = [&](std::string_view key, std::string_view value) {
    out += key;
    return append_checked_text(out, value);
  };
  if (!field("{\"accountId\":", account_id) || !field(",\"group\":", d.group) || !field(",\"id\":", id) ||
      !field(",\"itemId\":", d.item_id) || !field(",\"name\":", d.name) || !field(",\"note\":", d.note) ||
      !field(",\"photoData\":", d.photo_data) || !field(",\"serialNumber\":", d.serial_number) ||
      !field(",\"status\":", d.status)) {
    return false;
  }
  out += ",\"tags\":[";
  for (std::size_t i = 0; i < d.tag_count; ++i) {
    if (i > 0) out += ',';
    if (!append_checked_text(out, d.tags[i])) return false;
  }
  out += "],\"updatedAt\":";
  out += updated_at;
  out += ",\"version\":1}";
  return true;
}

// A device the import adds: its row, and its stored text in the batch's buffer. An empty text
// stands for fields that put_record refuses to write; they wait in a list of their own.
struct NewDevice {
  std::size_t row;
  std::size_t begin;
  std::size_t end;
};

// What the preview reports of a row besides the sheet twins: its line, the shop's serial, an id
// or photo, and the first failure of the field checks.
struct RowReport {
  std::int64_t number;
  bool in_shop;
  bool not_new;
  std::optional<std::string> failure;
};

// Room for the stored text of a typical device, so that the batch's buffer rarely has to move.
constexpr std::size_t kTextPerDevice = 384;

}  // namespace

base::Result<json> import_devices(store::Connection& conn, const std::string& account_id, const json& payload,
                                  bool commit) {
  const json* rows = base::member(payload, "rows");
  if (!rows || !rows->is_array()) return base::fail("请选择设备表格");
  if (rows->empty() || rows->size() > kMaxRows) return base::fail("每次导入 1–5000 台设备");

  std::unordered_set<std::string> shop_serials;
  {
    BASE_ASSIGN_OR_RETURN(std::vector<json> devices, store::list_records(conn, store::kind::kRentalDevices));
    for (const json& d : devices) {
      if (base::json_text(d, "accountId") == account_id) shop_serials.insert(serial_key(base::json_text(d, "serialNumber")));
    }
  }
  // Each row is read once, in one pass over the payload; only the sheet twins wait for the last
  // row. The preview keeps what each row showed for its report. The import keeps whether a row
  // failed, and builds each new record's text while its row is at hand, to write them all once
  // every row has passed.
  const std::size_t n = rows->size();
  std::vector<std::string> keys;
  keys.reserve(n);
  std::vector<RowReport> reports;
  std::vector<bool> failed;
  std::vector<std::string> ids;
  std::vector<NewDevice> added;
  std::vector<DeviceFields> unwritable;
  std::string texts;
  const std::int64_t now = base::now_ms();
  const std::string updated_at = std::to_string(now);
  if (commit) {
    failed.assign(n, false);
    ids = base::uuid_v4s(n);
    added.reserve(n);
    texts.reserve(n * kTextPerDevice);
  } else {
    reports.reserve(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const DeviceInput row((*rows)[i]);
    const std::string& key = keys.emplace_back(sheet_key(row));
    // An empty serial is the validation's to report, not a duplicate.
    const bool in_shop = !key.empty() && shop_serials.contains(key);
    const bool not_new = !DeviceInput::text(row.id).empty() || !DeviceInput::text(row.photo_data).empty();
    base::Result<DeviceFields> device = check_device(conn, account_id, row, nullptr);
    if (!commit) {
      std::optional<std::string> failure;
      if (!device.ok()) failure = device.error();
      reports.push_back({row_number(row, i), in_shop, not_new, std::move(failure)});
      continue;
    }
    if (in_shop || not_new || !device.ok()) {
      failed[i] = true;
    } else {
      NewDevice& d = added.emplace_back(NewDevice{i, texts.size(), texts.size()});
      if (append_device_text(texts, *device, ids[i], account_id, updated_at)) {
        d.end = texts.size();
      } else {
        texts.resize(d.begin);
        unwritable.push_back(*device);
      }
    }
  }
  const std::vector<bool> twins = sheet_twins(keys);

  const std::int64_t total = static_cast<std::int64_t>(n);
  std::int64_t invalid = 0;
  if (!commit) {
    json results = json::array();
    results.get_ref<json::array_t&>().reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      RowReport& r = reports[i];
      json errors = json::array();
      if (r.in_shop) errors.push_back("店铺已有此编号，不会覆盖已有设备");
      if (twins[i]) errors.push_back("表格内设备编号重复");
      if (r.not_new) errors.push_back("批量导入仅支持新增资料；图片请关联商品或在设备中设置");
      if (r.failure) errors.push_back(std::move(*r.failure));
      if (!errors.empty()) ++invalid;
      json result = json::object();
      result.emplace("errors", std::move(errors));
      result.emplace("rowNumber", r.number);
      results.push_back(std::move(result));
    }
    return json{{"total", total}, {"invalid", invalid}, {"valid", total - invalid}, {"rows", std::move(results)}};
  }
  for (std::size_t i = 0; i < n; ++i) invalid += failed[i] || twins[i] ? 1 : 0;
  if (invalid > 0) return base::fail("仍有 " + std::to_string(invalid) + " 行未通过校验，未导入任何设备；请重新预览");
  std::size_t refused = 0;
  for (const NewDevice& d : added) {
    const std::string& id = ids[d.row];
    if (d.end > d.begin) {
      const std::string_view body = std::string_view(texts).substr(d.begin, d.end - d.begin);
      BASE_TRY(store::insert_record_text(conn, store::kind::kRentalDevices, account_id, id, body));
      continue;
    }
    json device = device_object(unwritable[refused++]);
    device["id"] = id;
    device["accountId"] = account_id;
    device["version"] = 1;
    device["updatedAt"] = now;
    BASE_TRY(store::put_record(conn, store::kind::kRentalDevices, account_id, id, device));
  }
  BASE_TRY(store::append_audit(conn, account_id, "Excel 导入设备", store::kAuditSuccess,
                               "新增 " + std::to_string(added.size()) + " 台设备"));
  return json{{"imported", static_cast<std::int64_t>(added.size())}};
}

}  // namespace rental
