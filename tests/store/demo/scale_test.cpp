// The generated rental dataset, independent of storage: counts, write order, status spread, a
// few records in full, and the one-clock-reading dates.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "store/demo/scale.hpp"

using base::json;

namespace {

// 2026-03-01 23:59:59.999 in UTC+8: one millisecond before midnight, at a month end.
constexpr std::int64_t kNow = 1772380799999;
// Offsets below are whole days of this length from kNow, so kNow - 22 * kDay is 22 days earlier at
// the same time of day.
constexpr std::int64_t kDay = base::kDayMs;

// One generated record with its body parsed into json, so tests can compare fields and whole
// objects instead of text.
struct Parsed {
  std::string_view kind;
  std::string account;
  std::string id;
  json body;
};

// Holds the raw generated records and their parsed copies in the same order, so raw[i] and list[i]
// describe the same record, plus a lookup by (kind, id).
struct Dataset {
  // Declared first, so it is filled before the constructor body reads it.
  std::vector<demo::ScaleRecord> raw = demo::scale_dataset(kNow);
  std::vector<Parsed> list;
  std::map<std::pair<std::string, std::string>, const json*> index;
  Dataset() {
    list.reserve(raw.size());
    // Every body is expected to parse; value() is taken without a check.
    for (const auto& r : raw) list.push_back({r.kind, r.account, r.id, base::parse(r.body).value()});
    // The index is built only after list is complete, so no later push_back can move the bodies it
    // points to; a repeated (kind, id) would overwrite an earlier entry, which TotalsPerKind
    // catches by comparing sizes.
    for (const auto& r : list) index[{std::string(r.kind), r.id}] = &r.body;
  }
  // A missing record adds a non-fatal failure and returns a shared default json, so the caller's
  // comparisons fail instead of dereferencing nothing.
  const json& get(const char* kind, const std::string& id) const {
    auto it = index.find({kind, id});
    if (it == index.end()) {
      ADD_FAILURE() << kind << " " << id << " missing";
      static const json none;
      return none;
    }
    return *it->second;
  }
};

// A function-local static, so the 8432 records are generated and parsed once on first use and
// shared read-only by every test here.
const Dataset& data() {
  static const Dataset d;
  return d;
}

// Tallies the text of one field over all records of one kind, so a whole status distribution can
// be compared as one map.
std::map<std::string, int> count_by(const char* kind, const char* field) {
  std::map<std::string, int> out;
  for (const auto& r : data().list)
    if (r.kind == kind) ++out[std::string(base::json_text(r.body, field))];
  return out;
}

}  // namespace

// Per shop: 1 account, 1 settings record, 6 items, 300 devices and 3 orders plus 3 rentals per
// device, so 4 * (1 + 1 + 6 + 300 + 900 + 900) = 8432.
TEST(DemoScale, TotalsPerKind) {
  std::map<std::string, int> kinds;
  for (const auto& r : data().list) ++kinds[std::string(r.kind)];
  const std::map<std::string, int> want = {{"accounts", 4},       {"rentalSettings", 4},
                                           {"items", 24},         {"rentalDevices", 1200},
                                           {"orders", 3600},      {"rentals", 3600}};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(data().list.size(), 8432u);
  // Equal sizes show no two records share a kind and id, since the map would have merged them.
  EXPECT_EQ(data().index.size(), 8432u) << "store keys must be unique";
}

TEST(DemoScale, BodiesAreInTheStoredFormWithTheirKey) {
  for (std::size_t i = 0; i < data().raw.size(); ++i) {
    const auto& r = data().list[i];
    // Compact with keys in byte order: exactly what the record store would write.
    ASSERT_EQ(data().raw[i].body, base::dump(r.body).value()) << i;
    // The key the record is stored under must match the id and accountId inside its body.
    ASSERT_EQ(base::json_text(r.body, "id"), r.id) << i;
    ASSERT_EQ(base::json_text(r.body, "accountId"), r.account) << i;
  }
}

// Walks the whole list with one cursor; the ASSERTs on kind stop the test at the first misplaced
// record so later indexing does not run on a wrong layout.
TEST(DemoScale, WriteOrderIsAccountSettingsItemsThenDeviceWithItsBookings) {
  const auto& list = data().list;
  std::size_t i = 0;
  for (int s = 0; s < 4; ++s) {
    const std::string account = demo::shop_account_id(s);
    ASSERT_EQ(list[i].kind, "accounts");
    EXPECT_EQ(list[i].id, account);
    EXPECT_EQ(list[i++].account, account);
    ASSERT_EQ(list[i++].kind, "rentalSettings");
    for (int m = 0; m < 6; ++m) {
      ASSERT_EQ(list[i].kind, "items");
      EXPECT_EQ(list[i++].id, "demo-scale-item-" + std::to_string(s) + "-" + std::to_string(m));
    }
    for (int u = 0; u < 300; ++u) {
      ASSERT_EQ(list[i].kind, "rentalDevices");
      const std::string device = list[i++].id;
      // Each device is followed by three order and rental pairs that share an id, and the rental
      // names only that device.
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(list[i].kind, "orders");
        ASSERT_EQ(list[i + 1].kind, "rentals");
        EXPECT_EQ(list[i].id, list[i + 1].id);
        EXPECT_EQ(list[i + 1].body["deviceIds"], json::array({device}));
        EXPECT_EQ(list[i].account, account);
        i += 2;
      }
    }
  }
  // Nothing may follow the last shop's last booking.
  EXPECT_EQ(i, list.size());
}

// Each map sums to its kind's total: 1080 + 60 + 60 = 1200 devices and 3600 rentals and orders.
TEST(DemoScale, StatusDistributions) {
  EXPECT_EQ(count_by("rentalDevices", "status"),
            (std::map<std::string, int>{{"ready", 1080}, {"maintenance", 60}, {"retired", 60}}));
  EXPECT_EQ(count_by("rentals", "status"),
            (std::map<std::string, int>{{"returned", 1680}, {"reserved", 1320}, {"shipped", 120},
                                        {"in_use", 120}, {"returning", 240}, {"cancelled", 120}}));
  // Order statuses line up with rentals: 1680 returned and 交易成功, 120 cancelled and 交易关闭, 120 + 120
  // + 240 = 480 shipped, in use or returning and 已发货, and 156 + 1164 = 1320 reserved.
  EXPECT_EQ(count_by("orders", "status"),
            (std::map<std::string, int>{{"交易成功", 1680}, {"交易关闭", 120}, {"已发货", 480},
                                        {"待付款", 156}, {"待发货", 1164}}));
  // Per shop and per booking index, 100 of the 300 devices use the first company and 200 the
  // second.
  EXPECT_EQ(count_by("orders", "logisticsCompany"),
            (std::map<std::string, int>{{"同城自提", 4 * 3 * 100}, {"顺丰速运", 4 * 3 * 200}}));
  // Only closed bookings carry closedAt; only shipped ones a tracking number.
  int closed = 0, untracked = 0;
  for (const auto& r : data().list) {
    if (r.kind == "rentals" && r.body.contains("closedAt")) ++closed;
    if (r.kind == "orders" && base::json_text(r.body, "trackingNo").empty()) ++untracked;
  }
  // Closed means returned or cancelled: 1680 + 120 = 1800.
  EXPECT_EQ(closed, 1680 + 120);
  // Reserved and cancelled orders have an empty tracking number, leaving 3600 - 1440 = 2160
  // tracked.
  EXPECT_EQ(untracked, 1320 + 120);
}

// Whole-object comparisons, so any extra, missing or changed field fails.
TEST(DemoScale, ShopsAccountsAndItems) {
  const json& account = data().get("accounts", "demo-rental-studio");
  EXPECT_EQ(account, (json{{"id", "demo-rental-studio"}, {"accountId", "demo-rental-studio"},
                           {"name", "声场影音工作室"}, {"mode", "demo"}, {"status", "demo"},
                           {"color", "lavender"}, {"updatedAt", kNow}}));
  EXPECT_EQ(data().get("rentalSettings", "demo-rental-life"),
            (json{{"id", "demo-rental-life"}, {"accountId", "demo-rental-life"}, {"enabled", true}}));
  EXPECT_EQ(data().get("items", "demo-scale-item-3-5"),
            (json{{"id", "demo-scale-item-3-5"}, {"accountId", "demo-rental-life"},
                  {"title", "露营电源 1000W 日租 / 短租"}, {"category", "生活设备"}, {"art", "speaker"},
                  {"priceFen", 20000}, {"status", "在售"}, {"views", 1465}, {"browse", 80},
                  {"want", 27}, {"updatedAt", kNow}}));
}

TEST(DemoScale, FirstDeviceOfTheFirstShopAndItsReservation) {
  EXPECT_EQ(data().get("rentalDevices", "demo-scale-device-0-0000"),
            (json{{"id", "demo-scale-device-0-0000"}, {"accountId", "demo-rental-camera"},
                  {"name", "富士 X100VI"}, {"serialNumber", "CAMERA-0001"}, {"status", "ready"},
                  {"itemId", "demo-scale-item-0-0"}, {"note", "含原装电池、充电器与收纳包"},
                  {"version", 1}, {"updatedAt", kNow}}));
  // Order ids are DEMO-R-, the shop index, the four-digit device index and the booking index k.
  EXPECT_EQ(data().get("orders", "DEMO-R-0-0000-1"),
            (json{{"id", "DEMO-R-0-0000-1"}, {"accountId", "demo-rental-camera"},
                  {"itemId", "demo-scale-item-0-0"}, {"title", "富士 X100VI · 5 天租赁"},
                  {"buyer", "小岛同学001"}, {"buyerId", "demo-buyer-0-0"}, {"amountFen", 37500},
                  {"art", "camera"}, {"status", "待付款"}, {"logisticsCompany", "同城自提"},
                  {"trackingNo", ""}, {"updatedAt", kNow}}));
  // Reserved from tomorrow: ship +1, end +6, back in the warehouse +8; not closed.
  EXPECT_EQ(data().get("rentals", "DEMO-R-0-0000-1"),
            (json{{"id", "DEMO-R-0-0000-1"}, {"orderId", "DEMO-R-0-0000-1"},
                  {"accountId", "demo-rental-camera"}, {"deviceIds", {"demo-scale-device-0-0000"}},
                  {"shipOutDate", "2026-03-02"}, {"rentalStartDate", "2026-03-03"},
                  {"rentalEndDate", "2026-03-07"}, {"returnToWarehouseDate", "2026-03-09"},
                  {"status", "reserved"}, {"note", "已核对配件清单，回库检查镜头与电池"},
                  {"version", 1}, {"updatedAt", kNow}}));
}

// The four cases have u mod 20 of 18 for maintenance and 19 for retired, consistent with 60 of
// each across 1200 devices.
TEST(DemoScale, MaintenanceAndRetiredDevicesHaveOnlyReturnedBookings) {
  struct Case { const char* id; const char* status; int u; } cases[] = {
      {"demo-scale-device-0-0018", "maintenance", 18}, {"demo-scale-device-0-0019", "retired", 19},
      {"demo-scale-device-2-0298", "maintenance", 298}, {"demo-scale-device-3-0299", "retired", 299}};
  for (const auto& c : cases) {
    const json& d = data().get("rentalDevices", c.id);
    EXPECT_EQ(base::json_text(d, "status"), c.status) << c.id;
    // "demo-scale-device-" is 18 characters long, so index 18 is the shop digit, e.g. '2' in
    // demo-scale-device-2-0298.
    const std::string shop(1, c.id[18]);
    char order[32];
    for (int k = 0; k < 3; ++k) {
      // %04d pads u to four digits, so u = 18 gives DEMO-R-0-0018-k, matching the device id's
      // suffix.
      std::snprintf(order, sizeof order, "DEMO-R-%s-%04d-%d", shop.c_str(), c.u, k);
      const json& b = data().get("rentals", order);
      EXPECT_EQ(base::json_text(b, "status"), "returned") << order;
      EXPECT_TRUE(b.contains("closedAt")) << order;
      EXPECT_EQ(base::json_text(data().get("orders", order), "status"), "交易成功") << order;
    }
  }
  // Not-ready rows of the schedule: booking 1 at -28..-22, booking 2 at -18..-12.
  const json& b1 = data().get("rentals", "DEMO-R-0-0018-1");
  EXPECT_EQ(b1["shipOutDate"], demo::date_for_offset(kNow, -28));
  EXPECT_EQ(b1["returnToWarehouseDate"], demo::date_for_offset(kNow, -22));
  // The closing time lies exactly 22 whole days back, the same offset as its return-to-warehouse
  // date.
  EXPECT_EQ(b1["closedAt"], kNow - 22 * kDay);
  const json& b2 = data().get("rentals", "DEMO-R-0-0019-2");
  EXPECT_EQ(b2["shipOutDate"], demo::date_for_offset(kNow, -18));
  EXPECT_EQ(b2["rentalEndDate"], demo::date_for_offset(kNow, -14));
}

// Dates count back from 2026-03-01: shipping on 02-16 is offset -13, which is also where updatedAt
// sits, and 02-26 is -3.
TEST(DemoScale, OverdueReturnAndCancelledBookings) {
  // u = 4: booking 1 is still returning although its return day (-3) has passed.
  const json& returning = data().get("rentals", "DEMO-R-0-0004-1");
  EXPECT_EQ(returning["status"], "returning");
  EXPECT_EQ(returning["shipOutDate"], "2026-02-16");
  EXPECT_EQ(returning["rentalStartDate"], "2026-02-17");
  EXPECT_EQ(returning["rentalEndDate"], "2026-02-24");
  EXPECT_EQ(returning["returnToWarehouseDate"], "2026-02-26");
  EXPECT_EQ(returning["updatedAt"], kNow - 13 * kDay);
  EXPECT_FALSE(returning.contains("closedAt"));
  EXPECT_EQ(data().get("orders", "DEMO-R-0-0004-1"),
            (json{{"id", "DEMO-R-0-0004-1"}, {"accountId", "demo-rental-camera"},
                  {"itemId", "demo-scale-item-0-4"}, {"title", "索尼 FX3 · 8 天租赁"},
                  {"buyer", "拾光同学005"}, {"buyerId", "demo-buyer-0-4"}, {"amountFen", 140000},
                  {"art", "camera"}, {"status", "已发货"}, {"logisticsCompany", "顺丰速运"},
                  {"trackingNo", "DEMO-SF-000041"}, {"updatedAt", kNow - 13 * kDay}}));
  // ... and its booking 2 is a past returned booking, not a future reservation.
  const json& past = data().get("rentals", "DEMO-R-0-0004-2");
  EXPECT_EQ(past["status"], "returned");
  EXPECT_EQ(past["shipOutDate"], "2026-01-30");
  EXPECT_EQ(past["returnToWarehouseDate"], "2026-02-06");
  // 2026-01-30 and 2026-02-06 are offsets -30 and -23; the booking closed on its -23 return day.
  EXPECT_EQ(past["closedAt"], kNow - 23 * kDay);

  // u = 6: cancelled, closed on its return day, no tracking number.
  const json& cancelled = data().get("rentals", "DEMO-R-1-0006-1");
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["closedAt"], kNow - 3 * kDay);
  EXPECT_EQ(cancelled["updatedAt"], kNow - 10 * kDay);
  EXPECT_EQ(cancelled["note"], "同城自提，请记录交接时设备状态");
  const json& closed = data().get("orders", "DEMO-R-1-0006-1");
  EXPECT_EQ(closed["status"], "交易关闭");
  EXPECT_EQ(closed["trackingNo"], "");
  EXPECT_EQ(closed["buyer"], "木木影像007");
  EXPECT_EQ(closed["title"], "大疆 Air 3S · 5 天租赁");
}

// updatedAt takes the earlier of the ship day and kNow minus u minutes; for u = 299 the ship day
// at -54 days is far earlier than 299 minutes back.
TEST(DemoScale, UpdatedAtIsTheEarlierOfShipDayAndDeviceMinute) {
  // u = 299 (o = 19, retired): k = 0 ships at (299 mod 12) - 65 = -54 days.
  EXPECT_EQ(data().get("rentals", "DEMO-R-0-0299-0")["updatedAt"], kNow - 54 * kDay);
  // u = 297 (o = 17, ready, u mod 10 = 7): k = 1 ships at +5, so the device minute wins.
  EXPECT_EQ(data().get("orders", "DEMO-R-0-0297-1")["updatedAt"], kNow - 297 * 60'000);
  // 2026-03-01 plus 42 days is 2026-04-12.
  EXPECT_EQ(data().get("rentals", "DEMO-R-0-0297-2")["shipOutDate"], "2026-04-12");  // o + 25 = 42
}

// Regenerating from the same clock reading must give byte-identical bodies in the same order,
// which also pins key order.
TEST(DemoScale, SameClockReadingGivesTheSameDataset) {
  const auto again = demo::scale_dataset(kNow);
  ASSERT_EQ(again.size(), data().raw.size());
  for (std::size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i].body, data().raw[i].body) << i;
}

// DateTable and date_for_offset must agree at both ends of the -100..100 range and around the
// month end.
TEST(DemoScale, DateTableCoversTheHundredDaysAroundTheUtc8Day) {
  const demo::DateTable table(kNow);
  struct Case { int offset; const char* date; } cases[] = {
      {-100, "2025-11-21"}, {-65, "2025-12-26"}, {-1, "2026-02-28"}, {0, "2026-03-01"},
      {1, "2026-03-02"},    {8, "2026-03-09"},   {100, "2026-06-09"}};
  for (const auto& c : cases) {
    EXPECT_EQ(table.at(c.offset), c.date) << c.offset;
    EXPECT_EQ(demo::date_for_offset(kNow, c.offset), c.date) << c.offset;
  }
  // One millisecond later it is the next day in UTC+8 (though still 1 March in UTC).
  EXPECT_EQ(demo::DateTable(kNow + 1).at(0), "2026-03-02");
}

// Group comes from the item's category unless the device already has a group key; tags end in 热门
// only when the serial is text ending in '1'.
TEST(DemoScale, DeviceMetadata) {
  const json item{{"id", "x"}, {"category", "相机"}};
  const json no_category{{"id", "x"}};
  struct Case {
    const char* name;
    json device;
    // May be null, which yields the 未分类 group.
    const json* item;
    json group;
    json tags;
  } cases[] = {
      {"serial ending in 1", {{"serialNumber", "CAMERA-0001"}}, &item, "相机", {"含配件", "热门"}},
      {"other serial", {{"serialNumber", "CAMERA-0010"}}, &item, "相机", {"含配件", "标准套装"}},
      {"empty serial", {{"serialNumber", ""}}, &item, "相机", {"含配件", "标准套装"}},
      {"serial not a text", {{"serialNumber", 11}}, &item, "相机", {"含配件", "标准套装"}},
      {"missing item", {{"serialNumber", "A1"}}, nullptr, "未分类", {"含配件", "热门"}},
      {"item without category", {{"serialNumber", "A2"}}, &no_category, nullptr, {"含配件", "标准套装"}},
      {"keeps group and tags", {{"serialNumber", "A1"}, {"group", "自定"}, {"tags", json::array()}},
       &item, "自定", json::array()},
      {"keeps a null group", {{"serialNumber", "A1"}, {"group", nullptr}}, &item, nullptr, {"含配件", "热门"}},
  };
  for (const auto& c : cases) {
    const json out = demo::with_device_metadata(c.device, c.item);
    EXPECT_EQ(out["group"], c.group) << c.name;
    EXPECT_EQ(out["tags"], c.tags) << c.name;
  }
  // Only ids that begin with the generated prefix count; the prefix elsewhere in the id, or a
  // non-text id, does not.
  EXPECT_TRUE(demo::is_generated_device(json{{"id", "demo-scale-device-0-0000"}}));
  EXPECT_FALSE(demo::is_generated_device(json{{"id", "0b8c7e3e-demo-scale-device-"}}));
  EXPECT_FALSE(demo::is_generated_device(json{{"id", 5}}));
}
