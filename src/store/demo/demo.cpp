#include "store/demo/demo.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "store/kinds.hpp"
#include "store/database.hpp"
#include "store/demo/scale.hpp"
#include "store/device_bookings.hpp"
#include "store/records.hpp"

namespace demo {

using base::json;

namespace {

base::Status put_serialised(store::Connection& conn, const ScaleRecord& r) {
  return store::put_record_text(conn, r.kind, r.account, r.id, r.body);
}

// The dataset transaction writes some 5 MB, more than SQLite's default page cache of 2 MB holds:
// dirty pages were then spilled into the log halfway through and read back, a quarter of the
// first start's seeding time. The steps run with room for the whole transaction; the
// connection's own size comes back afterwards. Only a speed setting: a failure changes nothing.
class RoomyPageCache {
 public:
  explicit RoomyPageCache(store::Connection& conn) : conn_(conn) {
    auto q = conn_.query_once("PRAGMA cache_size");
    if (!q.ok()) return;
    auto row = q->step();
    if (!row.ok() || !*row) return;
    before_ = q->column_int64(0);
    (void)conn_.exec("PRAGMA cache_size=-32768");  // KiB
  }
  ~RoomyPageCache() {
    if (before_) (void)conn_.exec("PRAGMA cache_size=" + std::to_string(*before_));
  }
  RoomyPageCache(const RoomyPageCache&) = delete;
  RoomyPageCache& operator=(const RoomyPageCache&) = delete;

 private:
  store::Connection& conn_;
  std::optional<std::int64_t> before_;
};

}  // namespace

base::Status upgrade_demo_workspace(store::Connection& conn) {
  // One reading for the whole run: a run that straddles midnight in UTC+8 must not date part of
  // the dataset on one day and the rest on the next.
  const std::int64_t now = base::now_ms();
  RoomyPageCache cache(conn);
  BASE_TRY(store::with_transaction(conn, [&] { return generate_scale_dataset(conn, now); }));
  return store::with_transaction(conn, [&] { return add_device_metadata(conn, now); });
}

base::Status generate_scale_dataset(store::Connection& conn, std::int64_t now) {
  BASE_ASSIGN_OR_RETURN(auto marker, store::read_meta(conn, kScaleMarker));
  if (marker) return base::ok();
  // The 3,600 bookings' device rows are read once, after the last of them, instead of by the
  // insert trigger for each: that reading was a third of the whole seeding.
  return store::with_device_rows_read_after(conn, [&]() -> base::Status {
    BASE_TRY(for_each_scale_record(now, [&](ScaleRecord& r) -> base::Status {
      if (r.kind == store::kind::kAccounts) {
        // Never overwrite a shop that happens to carry one of our ids (restored from a backup,
        // or generated before the marker existed).
        BASE_ASSIGN_OR_RETURN(auto existing, store::find_record(conn, store::kind::kAccounts, r.id, r.id));
        if (existing) return base::fail(kAccountIdTaken);
      }
      return put_serialised(conn, r);
    }));
    return store::write_meta(conn, kScaleMarker, std::to_string(now));
  });
}

base::Status add_device_metadata(store::Connection& conn, std::int64_t now) {
  BASE_ASSIGN_OR_RETURN(auto marker, store::read_meta(conn, kDeviceMetadataMarker));
  if (marker) return base::ok();
  BASE_ASSIGN_OR_RETURN(auto devices, store::list_records(conn, store::kind::kRentalDevices));

  // Accounts and items are only read here, so each is looked up once for all its devices.
  std::map<std::string, bool, std::less<>> demo_account;
  std::map<std::pair<std::string, std::string>, std::optional<json>> items;
  for (json& device : devices) {
    if (!is_generated_device(device)) continue;
    const std::string account(base::json_text(device, "accountId"));
    auto acc = demo_account.find(account);
    if (acc == demo_account.end()) {
      BASE_ASSIGN_OR_RETURN(auto record,
                            store::find_record(conn, store::kind::kAccounts, account, account));
      const json* mode = record ? base::member(*record, "mode") : nullptr;
      acc = demo_account.emplace(account, mode && mode->is_string() && *mode == "demo").first;
    }
    // A shop the user turned into a live one keeps its devices as they are.
    if (!acc->second) continue;

    std::pair<std::string, std::string> item_key(account, base::json_text(device, "itemId"));
    auto it = items.find(item_key);
    if (it == items.end()) {
      BASE_ASSIGN_OR_RETURN(auto item,
                            store::find_record(conn, store::kind::kItems, item_key.first, item_key.second));
      it = items.emplace(std::move(item_key), std::move(item)).first;
    }
    const std::string id(base::json_text(device, "id"));
    const json* item = it->second ? &*it->second : nullptr;
    BASE_TRY(store::put_record(conn, store::kind::kRentalDevices, account, id,
                               with_device_metadata(std::move(device), item)));
  }
  return store::write_meta(conn, kDeviceMetadataMarker, std::to_string(now));
}

}  // namespace demo
