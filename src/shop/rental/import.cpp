// The spreadsheet import of devices: every row checked against the shop and the sheet, then all
// rows added or none.
#include <unordered_map>
#include <unordered_set>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "shop/rental/rental.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace rental {
namespace {

using base::json;

constexpr std::size_t kMaxRows = 5000;
// Line 1 of the sheet is its header, so the first row is line 2 and the last possible one 5001.
constexpr std::int64_t kFirstLine = 2;
constexpr std::int64_t kLastLine = 5001;

std::int64_t row_number(const json& row, std::size_t position) {
  const std::optional<std::int64_t> n = base::int_member(row, "rowNumber");
  if (n && *n >= kFirstLine && *n <= kLastLine) return *n;
  return static_cast<std::int64_t>(position) + kFirstLine;
}

std::string sheet_key(const json& row) { return serial_key(base::trim(base::json_text(row, "serialNumber"))); }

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
  std::unordered_map<std::string, int> sheet_serials;
  for (const json& row : *rows) {
    std::string key = sheet_key(row);
    if (!key.empty()) ++sheet_serials[std::move(key)];
  }

  json results = json::array();
  std::vector<json> added;  // the new devices, kept only for the import
  if (commit) added.reserve(rows->size());
  std::int64_t invalid = 0;
  const std::int64_t now = base::now_ms();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const json& row = (*rows)[i];
    json errors = json::array();
    const std::string key = sheet_key(row);
    // An empty serial is the validation's to report, not a duplicate.
    if (!key.empty() && shop_serials.contains(key)) errors.push_back("店铺已有此编号，不会覆盖已有设备");
    if (!key.empty() && sheet_serials[key] > 1) errors.push_back("表格内设备编号重复");
    if (!base::json_text(row, "id").empty() || !base::json_text(row, "photoData").empty()) {
      errors.push_back("批量导入仅支持新增资料；图片请关联商品或在设备中设置");
    }
    base::Result<json> device = validate_device(conn, account_id, row, nullptr);
    if (!device.ok()) {
      errors.push_back(device.error());
    } else if (commit && errors.empty()) {
      added.push_back(std::move(*device));
    }
    if (!errors.empty()) ++invalid;
    results.push_back({{"rowNumber", row_number(row, i)}, {"errors", std::move(errors)}});
  }

  const std::int64_t total = static_cast<std::int64_t>(rows->size());
  if (!commit) return json{{"total", total}, {"invalid", invalid}, {"valid", total - invalid}, {"rows", std::move(results)}};
  if (invalid > 0) return base::fail("仍有 " + std::to_string(invalid) + " 行未通过校验，未导入任何设备；请重新预览");
  const std::vector<std::string> ids = base::uuid_v4s(added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    json& d = added[i];
    d["id"] = ids[i];
    d["accountId"] = account_id;
    d["version"] = 1;
    d["updatedAt"] = now;
    BASE_TRY(store::put_record(conn, store::kind::kRentalDevices, account_id, ids[i], d));
  }
  BASE_TRY(store::append_audit(conn, account_id, "Excel 导入设备", store::kAuditSuccess,
                               "新增 " + std::to_string(added.size()) + " 台设备"));
  return json{{"imported", static_cast<std::int64_t>(added.size())}};
}

}  // namespace rental
