// Seeding and upgrading through the record store: what a fresh workspace ends with, that a second
// run writes nothing, and that failures leave the data as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "../helpers.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "store/database.hpp"
#include "store/demo/demo.hpp"
#include "store/demo/scale.hpp"
#include "store/demo/seed.hpp"
#include "store/records.hpp"

using base::json;

namespace {

// 2026-03-01 23:59:59.999 in UTC+8.
constexpr std::int64_t kNow = 1772380799999;

class DemoStore : public ::testing::Test {
 protected:
  base::FixedClock clock_{kNow};
  base::ScopedClock scoped_{clock_};
  std::unique_ptr<store::Connection> conn_ = store::open_database(":memory:").value();
  store::Connection& conn() { return *conn_; }

  std::vector<json> list(const char* kind) { return store::list_records(conn(), kind).value(); }
  std::size_t count(const char* kind) { return list(kind).size(); }
  std::optional<std::string> meta(const char* key) { return store::read_meta(conn(), key).value(); }
  int total_changes() { return sqlite3_total_changes(conn().handle()); }
  void exec(const char* sql) { ASSERT_TRUE(conn().exec(sql).ok()) << conn().error_message(); }
  void put(const char* kind, const json& r) {
    ASSERT_TRUE(store::put_record(conn(), kind, base::json_text(r, "accountId"), base::json_text(r, "id"), r).ok());
  }
  std::map<std::string, std::size_t> counts() {
    std::map<std::string, std::size_t> out;
    for (const char* k : {"accounts", "items", "sessions", "messages", "orders", "rules",
                          "rentalSettings", "rentalDevices", "rentals"})
      out[k] = count(k);
    return out;
  }
};

const std::map<std::string, std::size_t> kSeededAndUpgraded = {
    {"accounts", 6}, {"items", 30},         {"sessions", 5},         {"messages", 15},  {"orders", 3605},
    {"rules", 2},    {"rentalSettings", 4}, {"rentalDevices", 1200}, {"rentals", 3600}};

}  // namespace

TEST_F(DemoStore, FreshWorkspaceGetsTheSeedThenTheRentalShops) {
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  EXPECT_EQ(counts(), kSeededAndUpgraded);
  EXPECT_EQ(meta("seed"), "1");
  EXPECT_EQ(meta("demo_scale_v1"), std::to_string(kNow));
  EXPECT_EQ(meta("demo_device_metadata_v1"), std::to_string(kNow));

  // Seed records sit under their own account; their times stay the document's.
  const json message = store::get_record(conn(), "messages", "demo-life", "s3-2").value();
  EXPECT_EQ(message["mine"], true);
  EXPECT_EQ(store::get_record(conn(), "sessions", "demo-studio", "s1").value()["time"], 1794218474147);

  // List order is write order: the seed's orders first, then the dataset's, device by device.
  const auto orders = list("orders");
  EXPECT_EQ(orders[0]["id"], "DEMO20261101");
  EXPECT_EQ(orders[4]["id"], "DEMO20261105");
  EXPECT_EQ(orders[5]["id"], "DEMO-R-0-0000-0");
  EXPECT_EQ(orders[8]["id"], "DEMO-R-0-0001-0");
  EXPECT_EQ(orders.back()["id"], "DEMO-R-3-0299-2");

  // Every generated device has its shop's category as group and two tags.
  std::map<std::string, std::string> category;
  for (int s = 0; s < demo::kShopCount; ++s)
    category[demo::shop_account_id(s)] = std::string(demo::shops()[s].category);
  for (const auto& d : list("rentalDevices")) {
    ASSERT_EQ(d["group"], category[d["accountId"].get<std::string>()]) << d["id"];
    ASSERT_EQ(d["tags"].size(), 2u) << d["id"];
  }
  const json first = store::get_record(conn(), "rentalDevices", "demo-rental-camera", "demo-scale-device-0-0000").value();
  EXPECT_EQ(first["tags"], json({"含配件", "热门"}));
  const json tenth = store::get_record(conn(), "rentalDevices", "demo-rental-camera", "demo-scale-device-0-0009").value();
  EXPECT_EQ(tenth["tags"], json({"含配件", "标准套装"}));  // CAMERA-0010
}

// The dataset's bookings are read for their device rows after the last of them: every booking
// of the workspace then has the rows a reading of it gives, the user's own, one the dataset wrote
// over and the 3,600 new ones alike.
TEST_F(DemoStore, EveryBookingHasItsDeviceRowsAfterTheUpgrade) {
  put("rentals", json{{"id", "mine"}, {"accountId", "shop-a"}, {"deviceIds", {"d1", "d2"}}, {"status", "reserved"}});
  put("rentals", json{{"id", "DEMO-R-0-0000-0"}, {"accountId", "demo-rental-camera"}, {"deviceIds", {"old"}}});
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  const std::vector<std::string> whole = testing_store::device_rows_read_whole(conn());
  EXPECT_EQ(whole.size(), 3602u);
  EXPECT_EQ(testing_store::device_rows_kept(conn(), false), whole);
}

TEST_F(DemoStore, SecondRunWritesNothing) {
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  const int before = total_changes();
  clock_.advance(5 * base::kDayMs);
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  ASSERT_TRUE(demo::upgrade_demo_workspace(conn()).ok());
  EXPECT_EQ(total_changes(), before);
  EXPECT_EQ(counts(), kSeededAndUpgraded);
  EXPECT_EQ(meta("demo_scale_v1"), std::to_string(kNow));
}

TEST_F(DemoStore, TakenShopIdGivesTheCollisionTextAndKeepsTheData) {
  const json mine{{"id", "demo-rental-camera"}, {"accountId", "demo-rental-camera"}, {"name", "我的店"},
                  {"mode", "live"}};
  put("accounts", mine);
  const auto status = store::seed_demo_workspace(conn());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "演示空间编号已存在，未覆盖已有数据");
  EXPECT_EQ(store::get_record(conn(), "accounts", "demo-rental-camera", "demo-rental-camera").value(), mine);
  // The seed itself committed before the upgrade failed; nothing of the dataset remains.
  EXPECT_EQ(meta("seed"), "1");
  EXPECT_EQ(meta("demo_scale_v1"), std::nullopt);
  EXPECT_EQ(meta("demo_device_metadata_v1"), std::nullopt);
  EXPECT_EQ(count("accounts"), 3u);
  EXPECT_EQ(count("items"), 6u);
  EXPECT_EQ(count("rentalDevices"), 0u);
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(DemoStore, TakenIdOfALaterShopRollsBackTheShopsBeforeIt) {
  put("accounts", json{{"id", "demo-rental-life"}, {"accountId", "demo-rental-life"}, {"mode", "demo"}});
  put("rentalDevices", json{{"id", "mine"}, {"accountId", "demo-rental-life"}});
  const auto status = demo::upgrade_demo_workspace(conn());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), demo::kAccountIdTaken);
  EXPECT_EQ(count("accounts"), 1u);
  EXPECT_EQ(count("orders"), 0u);
  EXPECT_EQ(list("rentalDevices"), std::vector<json>({json{{"id", "mine"}, {"accountId", "demo-rental-life"}}}));
  EXPECT_EQ(meta("demo_scale_v1"), std::nullopt);
}

TEST_F(DemoStore, FailedWriteRollsBackItsStep) {
  // A trigger stands in for a write failing half-way (a full disk, say).
  exec("CREATE TEMP TRIGGER no_last BEFORE INSERT ON records WHEN NEW.id='DEMO-R-3-0299-2' "
       "BEGIN SELECT RAISE(ABORT,'磁盘已满'); END;");
  const auto status = demo::upgrade_demo_workspace(conn());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "磁盘已满");
  EXPECT_EQ(count("rentals"), 0u);
  EXPECT_EQ(count("accounts"), 0u);
  EXPECT_EQ(meta("demo_scale_v1"), std::nullopt);
  EXPECT_FALSE(conn().in_transaction());

  exec("DROP TRIGGER no_last");
  ASSERT_TRUE(demo::upgrade_demo_workspace(conn()).ok());
  EXPECT_EQ(count("rentals"), 3600u);
}

TEST_F(DemoStore, FailedSeedLeavesNoPartialDemoData) {
  exec("CREATE TEMP TRIGGER no_rules BEFORE INSERT ON records WHEN NEW.kind='rules' "
       "BEGIN SELECT RAISE(ABORT,'写入失败'); END;");
  const auto status = store::seed_demo_workspace(conn());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "写入失败");
  EXPECT_EQ(meta("seed"), std::nullopt);
  EXPECT_EQ(count("accounts"), 0u);
  EXPECT_EQ(count("messages"), 0u);
  EXPECT_EQ(count("rentalDevices"), 0u);  // the upgrade does not run after a failed seed
}

TEST_F(DemoStore, SeedOverwritesRecordsWithTheSameKey) {
  put("items", json{{"id", "i1"}, {"accountId", "demo-studio"}, {"title", "旧"}});
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  EXPECT_EQ(store::get_record(conn(), "items", "demo-studio", "i1").value()["title"], "富士 X100V 复古数码相机");
  EXPECT_EQ(count("items"), 30u);
}

// A clock that moves on by an hour at every reading, starting just before midnight in UTC+8.
class SteppingClock final : public base::Clock {
 public:
  explicit SteppingClock(std::int64_t start) : next_(start) {}
  std::int64_t now_ms() const override { return next_.fetch_add(3'600'000); }

 private:
  mutable std::atomic<std::int64_t> next_;
};

TEST_F(DemoStore, OneRunIsDatedFromOneClockReading) {
  SteppingClock stepping(kNow);
  base::ScopedClock scoped(stepping);
  ASSERT_TRUE(demo::upgrade_demo_workspace(conn()).ok());
  EXPECT_EQ(meta("demo_scale_v1"), std::to_string(kNow));
  EXPECT_EQ(meta("demo_device_metadata_v1"), std::to_string(kNow));
  // Every booking shipping "today" (k = 1, u mod 10 = 8) is dated 1 March, none 2 March.
  int today = 0;
  for (const auto& b : list("rentals")) {
    const std::string ship = b["shipOutDate"];
    if (b["id"].get<std::string>().ends_with("8-1") && b["status"] == "reserved") {
      EXPECT_EQ(ship, "2026-03-01") << b["id"];
      ++today;
    }
  }
  EXPECT_GT(today, 0);
  for (const auto& d : list("rentalDevices")) ASSERT_EQ(d["updatedAt"], kNow) << d["id"];
}

TEST_F(DemoStore, DeviceMetadataSkipsForeignDevicesAndLiveShops) {
  ASSERT_TRUE(store::with_transaction(conn(), [&] { return demo::generate_scale_dataset(conn(), kNow); }).ok());
  // The user's own device in a demo shop, a shop switched to live, a device given a group by
  // hand, and a listing that was removed.
  put("rentalDevices", json{{"id", "5f0c1a2e-0000-4000-8000-000000000001"}, {"accountId", "demo-rental-camera"},
                            {"serialNumber", "MY-0001"}, {"itemId", "demo-scale-item-0-0"}});
  put("accounts", json{{"id", "demo-rental-outdoor"}, {"accountId", "demo-rental-outdoor"}, {"mode", "live"}});
  json grouped = store::get_record(conn(), "rentalDevices", "demo-rental-studio", "demo-scale-device-2-0000").value();
  grouped["group"] = "自定分组";
  put("rentalDevices", grouped);
  ASSERT_TRUE(store::delete_record(conn(), "items", "demo-rental-life", "demo-scale-item-3-1").ok());

  ASSERT_TRUE(demo::upgrade_demo_workspace(conn()).ok());
  auto get = [&](const char* account, const char* id) {
    return store::get_record(conn(), "rentalDevices", account, id).value();
  };
  const json user = get("demo-rental-camera", "5f0c1a2e-0000-4000-8000-000000000001");
  EXPECT_FALSE(user.contains("group"));
  EXPECT_FALSE(user.contains("tags"));
  const json live = get("demo-rental-outdoor", "demo-scale-device-1-0000");
  EXPECT_FALSE(live.contains("group"));
  EXPECT_FALSE(live.contains("tags"));
  const json kept = get("demo-rental-studio", "demo-scale-device-2-0000");
  EXPECT_EQ(kept["group"], "自定分组");
  EXPECT_EQ(kept["tags"], json({"含配件", "热门"}));
  EXPECT_EQ(get("demo-rental-life", "demo-scale-device-3-0001")["group"], "未分类");
  EXPECT_EQ(get("demo-rental-life", "demo-scale-device-3-0002")["group"], "生活设备");
  // The user's device still sits in its first place in the list.
  EXPECT_EQ(list("rentalDevices").size(), 1201u);
  EXPECT_EQ(list("rentalDevices").back()["id"], "5f0c1a2e-0000-4000-8000-000000000001");
}
