#pragma once
// The demo rental shops: four shops with 24 listings, 1,200 devices and 3,600 bookings with their
// orders, spread around the day they are generated. Everything here is pure: every value follows
// from the shop, device and booking index and one reading of the clock, so the same `now` always
// gives the same records in the same order.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace demo {

inline constexpr int kShopCount = 4;
inline constexpr int kModelsPerShop = 6;
inline constexpr int kDevicesPerShop = 300;
inline constexpr int kBookingsPerDevice = 3;

// Account ids of the generated shops start with this; the device ids with kDevicePrefix.
inline constexpr std::string_view kAccountPrefix = "demo-rental-";
inline constexpr std::string_view kDevicePrefix = "demo-scale-device-";

struct Shop {
  std::string_view key;
  std::string_view name;
  std::array<std::string_view, kModelsPerShop> models;
  std::string_view category;
  std::string_view art;
  std::string_view color;
};

const std::array<Shop, kShopCount>& shops();

// "demo-rental-" followed by the shop key.
std::string shop_account_id(int shop);

// The UTC+8 calendar dates of the offsets -100 to +100 around the day that holds `now_ms`. Built
// once per generation from the one clock reading, so a run that straddles midnight never mixes
// two days.
class DateTable {
 public:
  static constexpr int kMinOffset = -100;
  static constexpr int kMaxOffset = 100;

  explicit DateTable(std::int64_t now_ms);
  // The "YYYY-MM-DD" text of an offset in range.
  const std::string& at(int offset) const;

 private:
  std::array<std::string, kMaxOffset - kMinOffset + 1> dates_;
};

// The date text of one offset around the UTC+8 day holding `now_ms`.
std::string date_for_offset(std::int64_t now_ms, int offset);

// One booking's day offsets and status, from the fixed schedule.
struct BookingPlan {
  int ship;
  int end;
  int ret;
  std::string_view status;
};
BookingPlan booking_plan(int device, int booking, bool device_ready);

// One record of the dataset in write order; the store key is (kind, account, id). The body is
// already in the stored form (compact JSON, keys in byte order): the dataset is some 8,000
// records, and building JSON objects only to serialise them again would cost more than writing
// them.
struct ScaleRecord {
  std::string_view kind;
  std::string account;
  std::string id;
  std::string body;
};

// Hands every record of the dataset to `sink` in write order: per shop the account, its rental
// settings, its six items, then per device the device followed by its three order/booking pairs.
// Stops at the first error of the sink and returns it.
base::Status for_each_scale_record(std::int64_t now_ms,
                                   const std::function<base::Status(ScaleRecord&)>& sink);

// The whole dataset as a list (tests and tools).
std::vector<ScaleRecord> scale_dataset(std::int64_t now_ms);

// True when a device record is one of the generated ones.
bool is_generated_device(const base::json& device);

// The device with `group` (the item's category, null when the item has none) and `tags` added,
// each only when missing. `item` is the device's listing, or nullptr when it does not exist (it
// then counts as a listing of category "未分类").
base::json with_device_metadata(base::json device, const base::json* item);

}  // namespace demo
