/*
 * Generates the demo rental dataset as records whose bodies are already serialised text.
 * for_each_scale_record walks shops, their items, their devices and each device's bookings in a
 * fixed order, and hands every record to a sink that can stop the walk by returning an error.
 * Every value comes from the loop indices and one DateTable built from `now`. The index-based
 * helpers supply ids, names, statuses and booking schedules, and Body writes each body's JSON text
 * member by member. is_generated_device and with_device_metadata work on device records already
 * read back from the store.
 */
#include "store/demo/scale.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"

namespace demo {
namespace {

using base::json;

constexpr std::array<std::string_view, 3> kDeviceNotes = {
    "含原装电池、充电器与收纳包", "出库前核对配件与外观",
    "支持同城自提，回库需检查清洁"};
constexpr std::array<std::string_view, 4> kBookingNotes = {
    "已核对配件清单，回库检查镜头与电池", "含备用电池；买家预计下午收货",
    "同城自提，请记录交接时设备状态", "客户外出拍摄，续租请提前确认档期"};
constexpr std::array<std::string_view, 8> kBuyerFirst = {"小岛", "橘子", "山野", "星河",
                                                         "拾光", "北岸", "木木", "青禾"};
constexpr std::array<std::string_view, 4> kBuyerEnding = {"同学", "旅人", "影像", "日记"};

// Writes one record's body in the stored form: compact, members in byte order (callers add them
// in that order; the tests check every generated body against the store's own serialisation).
class Body {
 public:
  // The opening brace is written at once, so name() can treat a size of 1 as "no member written
  // yet".
  Body() { out_.reserve(512); out_ += '{'; }
  Body& text(std::string_view key, std::string_view value) {
    name(key);
    quote(value);
    return *this;
  }
  Body& number(std::string_view key, std::int64_t value) {
    name(key);
    char buf[24];
    // An int64 needs at most 20 characters, so the 24-byte buffer always has room.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out_.append(buf, end);
    return *this;
  }
  Body& boolean(std::string_view key, bool value) {
    name(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  // A list of one text.
  Body& text_list(std::string_view key, std::string_view value) {
    name(key);
    out_ += '[';
    quote(value);
    out_ += ']';
    return *this;
  }
  // Closes the object and moves the text out, so the Body must not be used afterwards.
  std::string take() {
    out_ += '}';
    return std::move(out_);
  }

 private:
  // Member names are fixed identifiers of this file: nothing in them needs escaping.
  void name(std::string_view key) {
    // A size above 1 means at least one member follows the brace, so a comma separates it from the
    // new one.
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  void quote(std::string_view value) { store::append_json_text(out_, value); }

  std::string out_;
};

// Grows by 2500 per model index, from 7500 for model 0 to 20000 for model 5; orders multiply it by
// their day count.
std::int64_t daily_price(int model) { return 7500 + 2500 * model; }

std::string item_id(int shop, int model) {
  return "demo-scale-item-" + std::to_string(shop) + "-" + std::to_string(model);
}

std::string device_id(int shop, int device) {
  char buf[48];
  // The device number is padded to four digits, so shop 2, device 7 gives
  // "demo-scale-device-2-0007", which starts with kDevicePrefix.
  std::snprintf(buf, sizeof buf, "demo-scale-device-%d-%04d", shop, device);
  return buf;
}

std::string order_id(int shop, int device, int booking) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "DEMO-R-%d-%04d-%d", shop, device, booking);
  return buf;
}

std::string tracking_no(int shop, int device, int booking) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "DEMO-SF-%d%04d%d", shop, device, booking);
  return buf;
}

// Upper-cases ASCII letters of the shop key and appends the 1-based, four-digit device number: key
// "camera", device 0 gives "CAMERA-0001". with_device_metadata later reads the last character, so
// devices 0, 10, 20 and so on end in '1'.
std::string serial_number(std::string_view key, int device) {
  std::string serial;
  for (char c : key) serial += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  char buf[16];
  std::snprintf(buf, sizeof buf, "-%04d", device + 1);
  return serial + buf;
}

std::string buyer_name(int device) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", device + 1);
  // Both lists are cycled by the device index: device 9 takes entry 1 of each list and the suffix
  // "010".
  return std::string(kBuyerFirst[device % 8]) + std::string(kBuyerEnding[device % 4]) + buf;
}

std::string_view order_status(std::string_view booking_status, int device) {
  if (booking_status == "returned") return "交易成功";
  if (booking_status == "cancelled") return "交易关闭";
  // Among reserved bookings, devices 0, 9, 18 and so on get the first text, and all others get the
  // second.
  if (booking_status == "reserved") return device % 9 == 0 ? "待付款" : "待发货";
  return "已发货";  // shipped, in_use, returning
}

std::string_view device_status(int device) {
  // Of every 20 devices, the 19th in the cycle is retired and the 18th is in maintenance, which
  // leaves 270 of a shop's 300 devices ready.
  switch (device % 20) {
    case 19: return "retired";
    case 18: return "maintenance";
    default: return "ready";
  }
}

}  // namespace

const std::array<Shop, kShopCount>& shops() {
  // The function-local static is built on the first call and then shared; callers index it with
  // shop numbers 0 to kShopCount - 1.
  static const std::array<Shop, kShopCount> table = {{
      {"camera", "光影相机租赁",
       {"富士 X100VI", "索尼 A7M4", "佳能 R6 II", "尼康 Z6 III", "索尼 FX3", "佳能 R5"},
       "相机", "camera", "yellow"},
      {"outdoor", "山野户外装备",
       {"大疆 Air 3S", "大疆 Mini 4 Pro", "GoPro HERO 13", "Insta360 X4", "大疆 Action 5",
        "大疆 Pocket 3"},
       "运动影像", "camera", "mint"},
      {"studio", "声场影音工作室",
       {"索尼 24-70 GM II", "佳能 RF 70-200", "神牛 AD300Pro", "爱图仕 300d", "罗德 Wireless PRO",
        "索尼 FE 85mm"},
       "摄影配件", "headphones", "lavender"},
      {"life", "慢享生活租物",
       {"极米 H6 投影仪", "坚果 N1 Ultra", "索尼 PS5", "Switch OLED", "马歇尔音箱",
        "露营电源 1000W"},
       "生活设备", "speaker", "peach"},
  }};
  return table;
}

std::string shop_account_id(int shop) {
  return std::string(kAccountPrefix) + std::string(shops()[shop].key);
}

DateTable::DateTable(std::int64_t now_ms) {
  const std::int64_t today = base::utc8_day(now_ms);
  // Fills 201 entries, one per day from today-100 to today+100, so each index is the offset plus
  // 100.
  for (int d = kMinOffset; d <= kMaxOffset; ++d) dates_[d - kMinOffset] = base::day_text(today + d);
}

// std::array::at throws std::out_of_range for offsets outside -100..100. booking_plan's offsets
// stay between -65 and 51, and the day after a ship offset stays inside that range too.
const std::string& DateTable::at(int offset) const { return dates_.at(offset - kMinOffset); }

std::string date_for_offset(std::int64_t now_ms, int offset) {
  return base::day_text(base::utc8_day(now_ms) + offset);
}

// The fields are the ship, rental-end and return days relative to today. Booking 0 was returned
// about two months ago. Booking 1 of a device that is not ready was returned earlier; for a ready
// device it cycles through the statuses by u % 10. Booking 2 is mostly a reservation 25 to 44 days
// ahead. For example, u = 23, k = 1 and ready give {-8, -2, 0, "returning"}, while k = 2 gives
// {28, 33, 35, "reserved"}.
BookingPlan booking_plan(int u, int k, bool ready) {
  if (k == 0) {
    const int base = u % 12;
    return {base - 65, base - 60, base - 58, "returned"};
  }
  if (k == 1) {
    if (!ready) return {-28, -24, -22, "returned"};
    switch (u % 10) {
      case 0: return {1, 6, 8, "reserved"};
      case 1: return {-1, 5, 7, "shipped"};
      case 2: return {-4, 3, 5, "in_use"};
      case 3: return {-8, -2, 0, "returning"};
      case 4: return {-13, -5, -3, "returning"};
      case 5: return {-14, -8, -6, "returned"};
      case 6: return {-10, -5, -3, "cancelled"};
      case 7: return {5, 11, 13, "reserved"};
      case 8: return {0, 4, 6, "reserved"};
      default: return {10, 16, 18, "reserved"};
    }
  }
  if (!ready) return {-18, -14, -12, "returned"};
  if (u % 10 == 4) return {-30, -25, -23, "returned"};
  const int o = u % 20;
  return {o + 25, o + 30, o + 32, "reserved"};
}

base::Status for_each_scale_record(std::int64_t now,
                                   const std::function<base::Status(ScaleRecord&)>& sink) {
  const DateTable dates(now);
  // One record is reused for every call, and the sink receives it by non-const reference, so it
  // may move the strings out. The next assignment refills them.
  ScaleRecord rec;
  for (int s = 0; s < kShopCount; ++s) {
    const Shop& shop = shops()[s];
    const std::string account = shop_account_id(s);

    // The members are added in byte order of their names, as Body requires; a new member must be
    // inserted at its sorted place.
    rec = {store::kind::kAccounts, account, account,
           Body()
               .text("accountId", account)
               .text("color", shop.color)
               .text("id", account)
               .text("mode", "demo")
               .text("name", shop.name)
               .text("status", "demo")
               .number("updatedAt", now)
               .take()};
    BASE_TRY(sink(rec));

    rec = {store::kind::kRentalSettings, account, account,
           Body().text("accountId", account).boolean("enabled", true).text("id", account).take()};
    BASE_TRY(sink(rec));

    for (int m = 0; m < kModelsPerShop; ++m) {
      const std::string id = item_id(s, m);
      rec = {store::kind::kItems, account, id,
             Body()
                 .text("accountId", account)
                 .text("art", shop.art)
                 .number("browse", 25 + 11 * m)
                 .text("category", shop.category)
                 .text("id", id)
                 .number("priceFen", daily_price(m))
                 .text("status", "在售")
                 .text("title", std::string(shop.models[m]) + " 日租 / 短租")
                 .number("updatedAt", now)
                 .number("views", 830 + 127 * m)
                 .number("want", 12 + 3 * m)
                 .take()};
      BASE_TRY(sink(rec));
    }

    for (int u = 0; u < kDevicesPerShop; ++u) {
      // Devices cycle through the six models, so each model gets 50 devices per shop.
      const int m = u % 6;
      const std::string device = device_id(s, u);
      const std::string item = item_id(s, m);
      const std::string_view status = device_status(u);
      rec = {store::kind::kRentalDevices, account, device,
             Body()
                 .text("accountId", account)
                 .text("id", device)
                 .text("itemId", item)
                 .text("name", shop.models[m])
                 .text("note", kDeviceNotes[u % 3])
                 .text("serialNumber", serial_number(shop.key, u))
                 .text("status", status)
                 .number("updatedAt", now)
                 .number("version", 1)
                 .take()};
      BASE_TRY(sink(rec));

      for (int k = 0; k < kBookingsPerDevice; ++k) {
        const BookingPlan plan = booking_plan(u, k, status == "ready");
        // The day count runs from ship to end: with u = 0 and k = 0, that is -65 to -60, or 5
        // days, and the amount is five times the model's daily price.
        const int days = plan.end - plan.ship;
        // Past bookings are stamped at their ship day. Future ones fall back to now minus u
        // minutes, which keeps every stamp at or before `now`: for u = 10 and ship 25, that is now
        // - 600000.
        const std::int64_t updated =
            std::min(now + plan.ship * base::kDayMs, now - static_cast<std::int64_t>(u) * 60'000);
        // Reserved and cancelled bookings never shipped, so their order gets an empty tracking
        // number.
        const bool unshipped = plan.status == "reserved" || plan.status == "cancelled";
        const bool closed = plan.status == "returned" || plan.status == "cancelled";
        const std::string order = order_id(s, u, k);

        rec = {store::kind::kOrders, account, order,
               Body()
                   .text("accountId", account)
                   .number("amountFen", days * daily_price(m))
                   .text("art", shop.art)
                   .text("buyer", buyer_name(u))
                   .text("buyerId", "demo-buyer-" + std::to_string(s) + "-" + std::to_string(u))
                   .text("id", order)
                   .text("itemId", item)
                   .text("logisticsCompany", u % 3 == 0 ? "同城自提" : "顺丰速运")
                   .text("status", order_status(plan.status, u))
                   .text("title", std::string(shop.models[m]) + " · " + std::to_string(days) + " 天租赁")
                   .text("trackingNo", unshipped ? std::string() : tracking_no(s, u, k))
                   .number("updatedAt", updated)
                   .take()};
        BASE_TRY(sink(rec));

        Body booking;
        booking.text("accountId", account);
        // closedAt is written only for returned or cancelled bookings; it sorts between accountId
        // and deviceIds, which keeps the byte order.
        if (closed) booking.number("closedAt", now + plan.ret * base::kDayMs);
        booking.text_list("deviceIds", device)
            .text("id", order)
            .text("note", kBookingNotes[u % 4])
            .text("orderId", order)
            .text("rentalEndDate", dates.at(plan.end))
            .text("rentalStartDate", dates.at(plan.ship + 1))
            .text("returnToWarehouseDate", dates.at(plan.ret))
            .text("shipOutDate", dates.at(plan.ship))
            .text("status", plan.status)
            .number("updatedAt", updated)
            .number("version", 1);
        rec = {store::kind::kRentals, account, order, booking.take()};
        BASE_TRY(sink(rec));
      }
    }
  }
  return base::ok();
}

std::vector<ScaleRecord> scale_dataset(std::int64_t now_ms) {
  std::vector<ScaleRecord> out;
  // 4 shops times (account + settings + 6 items + 300 devices + 300 × 3 order/booking pairs) = 4 ×
  // 2108 = 8432 records.
  out.reserve(8432);
  (void)for_each_scale_record(now_ms, [&](ScaleRecord& r) {
    out.push_back(std::move(r));
    return base::ok();
  });
  return out;
}

bool is_generated_device(const base::json& device) {
  const std::string_view id = base::json_text(device, "id");
  // An id shorter than the prefix yields a shorter substring, which never compares equal.
  return id.substr(0, kDevicePrefix.size()) == kDevicePrefix;
}

// Members the device already has are left untouched, and a body that is not an object comes back
// as it was. A missing item gives the group "未分类". An item without a category gives null. The hot
// tag goes to serials ending in '1', which with serial_number means one device in ten.
base::json with_device_metadata(base::json device, const base::json* item) {
  if (!device.is_object()) return device;
  if (!device.contains("group")) {
    const json* category = item ? base::member(*item, "category") : nullptr;
    device["group"] = item ? (category ? *category : json(nullptr)) : json("未分类");
  }
  if (!device.contains("tags")) {
    const std::string_view serial = base::json_text(device, "serialNumber");
    const bool hot = !serial.empty() && serial.back() == '1';
    device["tags"] = json::array({"含配件", hot ? "热门" : "标准套装"});
  }
  return device;
}

}  // namespace demo
