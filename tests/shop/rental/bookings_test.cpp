// Saving a booking: its checks in order, the status life cycle, what an away or closing booking
// may change, and the stamps of closing.
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "support.hpp"

namespace shoptest {
namespace {

class Bookings : public RentalTest {
 protected:
  void SetUp() override {
    RentalTest::SetUp();
    set_today("2026-03-10");
    add_device("d1", "CAM-01");
    add_device("d2", "CAM-02");
    add_order("O-1");
  }

  // Saves O-1 with the stored version, as the editor does.
  base::Result<json> save(json payload) {
    if (!payload.contains("version")) {
      const std::optional<json> own =
          find(store::kind::kRentals, kShop, std::string(base::json_text(payload, "orderId")));
      payload["version"] = own ? (*own)["version"] : json(0);
    }
    return call("rental_save", payload);
  }
  // A booking as stored in `status`, from a payload.
  static json with_status(json b, const std::string& status) {
    b["accountId"] = kShop;
    b["status"] = status;
    b.erase("version");
    return b;
  }
  static json with_date(json b, const char* key, const std::string& value) {
    b[key] = value;
    return b;
  }
  static json o1(const std::string& status, json devices = {"d1"}, const std::string& end = "2026-03-14",
                 const std::string& back = "2026-03-15", const std::string& ship = "2026-03-12") {
    return booking("O-1", status, std::move(devices), ship, "2026-03-12", end, back);
  }
};

TEST_F(Bookings, ANewBookingIsStoredWithItsAudit) {
  json payload = o1("reserved", {"d2", "d1"});
  payload["note"] = "  带三脚架 ";
  payload["extra"] = "ignored";
  auto r = save(payload);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"accountId", kShop}, {"deviceIds", {"d2", "d1"}}, {"id", "O-1"}, {"note", "带三脚架"},
                      {"orderId", "O-1"}, {"rentalEndDate", "2026-03-14"}, {"rentalStartDate", "2026-03-12"},
                      {"returnToWarehouseDate", "2026-03-15"}, {"shipOutDate", "2026-03-12"},
                      {"status", "reserved"}, {"updatedAt", clock_.now_ms()}, {"version", 1}}));
  EXPECT_EQ(*find(store::kind::kRentals, kShop, "O-1"), *r);
  EXPECT_EQ(audit()[0]["action"], "保存租赁排期");
  EXPECT_EQ(audit()[0]["detail"], "订单 O-1 · reserved");
}

TEST_F(Bookings, ChecksInOrderAndNothingStaysOfARefusal) {
  add_device("m1", "CAM-M", "maintenance");
  add_order("O-X", "交易关闭");
  add_shop("live-2200123");
  put(store::kind::kRentalSettings, {{"id", "live-2200123"}, {"accountId", "live-2200123"}, {"enabled", true}});
  add_order("O-L", "待发货", "live-2200123", "3300999");
  add_device("l1", "LIVE-01", "ready", "live-2200123");
  json fifty = json::array();
  for (int i = 0; i < 51; ++i) fifty.push_back("x" + std::to_string(i));
  auto with = [](json p, const char* key, json value) {
    if (value.is_null()) p.erase(key); else p[key] = std::move(value);
    return p;
  };
  struct Case {
    const char* name;
    json payload;
    std::string expect;
  } cases[] = {
      {"no order id", with(o1("reserved"), "orderId", nullptr), "orderId 不能为空且不能超过 160 字节"},
      {"order id too long", with(o1("reserved"), "orderId", std::string(161, 'o')), "orderId 不能为空且不能超过 160 字节"},
      {"order not stored", with(o1("reserved"), "orderId", "O-404"), "请先查询或同步该店铺的闲鱼订单"},
      {"version for a new booking", with(o1("reserved"), "version", 1), "记录已被其他窗口修改，请刷新后重试"},
      {"no status", with(o1("reserved"), "status", nullptr), "status 不能为空且不能超过 30 字节"},
      {"new and closing", o1("returned"), "租赁状态不能这样变更；已结束的记录保留为历史"},
      {"new and completed", o1("completed"), "租赁状态不能这样变更；已结束的记录保留为历史"},
      {"new and cancelled", o1("cancelled"), "租赁状态不能这样变更；已结束的记录保留为历史"},
      {"unknown status", o1("lost"), "租赁状态不能这样变更；已结束的记录保留为历史"},
      {"devices not a list", with(o1("reserved"), "deviceIds", "d1"), "请选择设备"},
      {"no devices", with(o1("reserved"), "deviceIds", json::array()), "请选择 1–50 台设备"},
      {"51 devices", with(o1("reserved"), "deviceIds", fifty), "请选择 1–50 台设备"},
      {"a device id not a text", o1("reserved", {"d1", 2}), "设备编号无效"},
      {"a device twice", o1("reserved", {"d1", "d2", "d1"}), "不能重复选择同一台设备"},
      {"a device not of the shop", o1("reserved", {"d1", "l1"}), "记录不存在"},
      {"a device id with spaces", o1("reserved", {" d1"}), "记录不存在"},
      {"a date in another form", with(o1("reserved"), "rentalEndDate", "2026/03/14"), "日期请使用 YYYY-MM-DD 格式"},
      {"a date that is no day", with(o1("reserved"), "returnToWarehouseDate", "2026-02-29"), "日期无效，年份需在 2000–9999 之间"},
      {"no date", with(o1("reserved"), "shipOutDate", nullptr), "shipOutDate 不能为空且不能超过 10 字节"},
      {"dates out of order", o1("reserved", {"d1"}, "2026-03-16"), "日期顺序应为：发出 ≤ 起租 ≤ 止租 ≤ 回库"},
      {"start before ship", o1("reserved", {"d1"}, "2026-03-14", "2026-03-15", "2026-03-13"), "日期顺序应为：发出 ≤ 起租 ≤ 止租 ≤ 回库"},
      {"note too long", with(o1("reserved"), "note", std::string(3001, 'n')), "备注不能超过 3000 字节"},
      {"order closed on the marketplace", with(o1("reserved"), "orderId", "O-X"), "已关闭的闲鱼订单不能安排或延长租赁，请处理现有租赁记录"},
      {"a device in maintenance", o1("reserved", {"d1", "m1"}), "设备 CAM-M 处于维修或停用状态"},
      {"another seller's order", {{"accountId", "live-2200123"}, {"orderId", "O-L"}, {"status", "paid"}, {"deviceIds", {"l1"}},
        {"shipOutDate", "2026-03-12"}, {"rentalStartDate", "2026-03-12"}, {"rentalEndDate", "2026-03-12"},
        {"returnToWarehouseDate", "2026-03-12"}}, "只能为当前店铺的卖家订单安排租赁"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(save(c.payload)), c.expect) << c.name;
  }
  EXPECT_TRUE(all(store::kind::kRentals).empty());
  EXPECT_EQ(audit()[0]["action"], "租赁模式");

  // The shop's own orders are fine, and so are orders without a seller.
  add_order("O-L", "待发货", "live-2200123", "2200123");
  json own = cases[std::size(cases) - 1].payload;
  EXPECT_TRUE(save(own).ok());
  add_order("O-N", "待发货", "live-2200123");
  own["orderId"] = "O-N";
  own["status"] = "pending";
  own["shipOutDate"] = own["rentalStartDate"] = own["rentalEndDate"] = own["returnToWarehouseDate"] = "2026-04-01";
  EXPECT_TRUE(save(own).ok());

  // A failing write after the booking's own leaves nothing either.
  fail_inserts("audit");
  EXPECT_EQ(text_of(save(o1("reserved"))), "disk refused");
  exec("DROP TRIGGER fail_audit");
  EXPECT_FALSE(find(store::kind::kRentals, kShop, "O-1").has_value());
}

TEST_F(Bookings, TheLifeCycle) {
  // Given a stored booking in `from`, saving it as `to` with the same devices and dates.
  struct Case {
    const char* from;
    const char* to;
    bool saved;
  } cases[] = {
      {"pending", "cancelled", true},  {"paid", "shipped", true},        {"shipped", "in_use", true},
      {"in_use", "returning", true},   {"returning", "returned", true},  {"returned", "completed", true},
      {"cancelled", "pending", false}, {"completed", "returned", false}, {"returned", "in_use", false},
      {"shipped", "cancelled", false}, {"in_use", "paid", false},        {"cancelled", "cancelled", false},
      {"", "paid", true},              {"", "returned", false},          {"archived", "paid", false},
  };
  for (const auto& c : cases) {
    add_booking(with_status(o1("x"), c.from));
    auto r = save(o1(c.to));
    EXPECT_EQ(r.ok(), c.saved) << c.from << " -> " << c.to << ": " << text_of(r);
    if (!c.saved) {
      EXPECT_EQ(r.error(), "租赁状态不能这样变更；已结束的记录保留为历史");
    }
  }
}

TEST_F(Bookings, ClosingStampsOnceAndCompletingAddsItsOwnStamp) {
  ASSERT_TRUE(save(o1("paid")).ok());
  clock_.advance(1000);
  auto returned = save(o1("returned"));
  ASSERT_TRUE(returned.ok()) << returned.error();
  const std::int64_t closed = clock_.now_ms();
  EXPECT_EQ((*returned)["closedAt"], closed);
  EXPECT_FALSE(returned->contains("completedAt"));
  clock_.advance(1000);
  auto completed = save(o1("completed"));
  ASSERT_TRUE(completed.ok()) << completed.error();
  EXPECT_EQ((*completed)["closedAt"], closed);
  EXPECT_EQ((*completed)["completedAt"], clock_.now_ms());
  EXPECT_EQ((*completed)["version"], 3);
  EXPECT_EQ(text_of(save(o1("completed"))), "租赁状态不能这样变更；已结束的记录保留为历史");
  // An active save carries no stamps.
  add_order("O-2");
  auto active = save(booking("O-2", "paid", {"d2"}, "2026-05-01", "2026-05-01", "2026-05-02", "2026-05-02"));
  ASSERT_TRUE(active.ok());
  EXPECT_FALSE(active->contains("closedAt"));
}

TEST_F(Bookings, WhatAnAwayOrClosingBookingMayChange) {
  struct Case {
    const char* name;
    const char* stored;
    json payload;
    std::string expect;  // empty: saved
  } cases[] = {
      {"active: new dates and devices", "reserved", booking("O-1", "paid", {"d2"}, "2026-03-13", "2026-03-14", "2026-03-20", "2026-03-21"), ""},
      {"in use: end and return later", "in_use", o1("in_use", {"d1"}, "2026-03-20", "2026-03-21"), ""},
      {"in use: end earlier", "in_use", o1("returning", {"d1"}, "2026-03-13", "2026-03-13"), ""},
      {"in use: ship day moved", "in_use", o1("in_use", {"d1"}, "2026-03-14", "2026-03-15", "2026-03-11"),
       "发出后只能调整止租和回库日期"},
      {"shipped: start day moved", "shipped", with_date(o1("shipped"), "rentalStartDate", "2026-03-13"),
       "发出后只能调整止租和回库日期"},
      {"shipped: another device", "shipped", o1("shipped", {"d2"}), "发出后或结束时不能更换设备，请保留原设备"},
      {"shipped: a device added", "shipped", o1("in_use", {"d1", "d2"}), "发出后或结束时不能更换设备，请保留原设备"},
      {"closing: another device", "paid", o1("cancelled", {"d2"}), "发出后或结束时不能更换设备，请保留原设备"},
      {"closing: return date changed", "paid", o1("cancelled", {"d1"}, "2026-03-14", "2026-03-16"),
       "结束租赁时请保留排期日期，改期请单独保存"},
      {"closing: from away, end changed", "returning", o1("returned", {"d1"}, "2026-03-15"),
       "结束租赁时请保留排期日期，改期请单独保存"},
      {"closing: a date sent with spaces", "paid", with_date(o1("cancelled"), "rentalEndDate", " 2026-03-14"),
       "结束租赁时请保留排期日期，改期请单独保存"},
      {"closing: everything kept", "returning", o1("returned"), ""},
  };
  for (const auto& c : cases) {
    add_booking(with_status(o1("x"), c.stored));
    auto r = save(c.payload);
    if (c.expect.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    } else {
      EXPECT_EQ(text_of(r), c.expect) << c.name;
      EXPECT_EQ(find(store::kind::kRentals, kShop, "O-1")->at("status"), c.stored) << c.name;
    }
  }
  // A new return date first, in the active status; then closing.
  add_booking(with_status(o1("x"), "in_use"));
  ASSERT_TRUE(save(o1("in_use", {"d1"}, "2026-03-14", "2026-03-18")).ok());
  EXPECT_TRUE(save(o1("returned", {"d1"}, "2026-03-14", "2026-03-18")).ok());
}

TEST_F(Bookings, ClosingSkipsDevicesAndConflictsButReopeningDoesNot) {
  ASSERT_TRUE(save(o1("paid")).ok());
  // The device is in maintenance (stored directly: the device editor refuses it while O-1 holds it).
  add_device("d1", "CAM-01", "maintenance");
  add_order("O-2");
  add_booking({{"orderId", "O-2"}, {"accountId", kShop}, {"status", "shipped"}, {"deviceIds", {"d1"}},
               {"shipOutDate", "2026-03-01"}, {"returnToWarehouseDate", "2026-03-05"}});
  EXPECT_EQ(text_of(save(o1("paid"))), "设备 CAM-01 处于维修或停用状态");
  EXPECT_TRUE(save(o1("cancelled")).ok());

  // A stored booking saved by another window meanwhile wins.
  add_order("O-3");
  ASSERT_TRUE(save(booking("O-3", "pending", {"d2"}, "2026-04-01", "2026-04-01", "2026-04-02", "2026-04-02")).ok());
  ASSERT_TRUE(save(booking("O-3", "reserved", {"d2"}, "2026-04-01", "2026-04-01", "2026-04-02", "2026-04-02")).ok());
  EXPECT_EQ(text_of(call("rental_save", booking("O-3", "paid", {"d2"}, "2026-04-01", "2026-04-01", "2026-04-02",
                                                "2026-04-02", 1))),
            "记录已被其他窗口修改，请刷新后重试");
}

// A save reads the bookings of its own devices that can clash, not the shop's books: bookings of
// another device whose records cannot be read do not stop it, while the clash on its own device
// is found as before.
TEST_F(Bookings, ASaveReadsOnlyTheBookingsOfItsDevicesThatCanClash) {
  add_device("d3", "CAM-03");
  for (const char* order : {"O-2", "O-3", "O-4"}) add_order(order);
  add_booking({{"orderId", "O-2"}, {"accountId", kShop}, {"status", "reserved"}, {"deviceIds", {"d1"}},
               {"shipOutDate", "2026-03-14"}, {"returnToWarehouseDate", "2026-03-20"}});
  // Bodies that are not JSON: one cut short, one with text after it.
  exec(R"(INSERT INTO records(kind,account,id,body) VALUES('rentals','shop-a','O-3','{"deviceIds":["d3"],"orderId":"O-3'))");
  exec(R"(INSERT INTO records(kind,account,id,body) VALUES('rentals','shop-a','O-4','{"accountId":"shop-a",)"
       R"("deviceIds":["d3"],"orderId":"O-4","status":"reserved","shipOutDate":"2026-03-12",)"
       R"("returnToWarehouseDate":"2026-03-15"} and more'))");
  auto saved = save(o1("reserved", {"d2"}));
  EXPECT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(text_of(save(o1("reserved", {"d2", "d1"}))), "设备 CAM-01 与订单 O-2 冲突（2026-03-14 至 2026-03-20）");
}

// A booking another program stored in a form this one reads otherwise than plain SQL does, or moved
// to another rowid, still blocks its device: the save meets it as the board shows it.
TEST_F(Bookings, ABookingAnotherProgramWroteInAnyFormStillClashes) {
  const std::string o2 = R"("accountId":"shop-a","id":"O-2","orderId":"O-2","returnToWarehouseDate":"2026-03-20",)"
                         R"("shipOutDate":"2026-03-14")";
  const struct {
    const char* name;
    std::vector<std::string> statements;
  } cases[] = {
      {"a member written twice",
       {"INSERT INTO records(kind,account,id,body) VALUES('rentals','shop-a','O-2','{" + o2 +
        R"(,"deviceIds":["d2"],"status":"returned","deviceIds":["d1"],"status":"reserved"}'))"}},
      {"a byte-order mark before the text",
       {"INSERT INTO records(kind,account,id,body) VALUES('rentals','shop-a','O-2',char(65279)||'{" + o2 +
        R"(,"deviceIds":["d1"],"status":"reserved"}'))"}},
      {"another rowid",
       {"INSERT INTO records(kind,account,id,body) VALUES('rentals','shop-a','O-2','{" + o2 +
            R"(,"deviceIds":["d1"],"status":"reserved"}'))",
        "UPDATE records SET rowid=(SELECT max(rowid)+10 FROM records) WHERE kind='rentals' AND id='O-2'"}},
  };
  add_order("O-2");
  for (const auto& c : cases) {
    exec("DELETE FROM records WHERE kind='rentals'");
    for (const std::string& statement : c.statements) exec(statement);
    EXPECT_EQ(text_of(save(o1("reserved"))), "设备 CAM-01 与订单 O-2 冲突（2026-03-14 至 2026-03-20）") << c.name;
  }
}

TEST_F(Bookings, TodayIsTheUtc8DayOfTheClock) {
  add_order("O-2");
  add_order("O-3");
  add_booking({{"orderId", "O-2"}, {"accountId", kShop}, {"status", "in_use"}, {"deviceIds", {"d1"}},
               {"shipOutDate", "2026-03-01"}, {"returnToWarehouseDate", "2026-03-09"}});
  std::int64_t day = 0;
  ASSERT_TRUE(base::parse_day("2026-03-10", day));
  // 15:59 UTC on the 9th is still the 9th in UTC+8: due back today, not overdue.
  clock_.set(base::utc8_day_start_ms(day) - 60 * 1000);
  EXPECT_TRUE(save(booking("O-1", "pending", {"d1"}, "2026-06-01", "2026-06-01", "2026-06-02", "2026-06-02")).ok());
  // A minute later it is the 10th there, and the booking blocks every date.
  clock_.set(base::utc8_day_start_ms(day));
  EXPECT_EQ(text_of(save(booking("O-3", "pending", {"d1"}, "2026-07-01", "2026-07-01", "2026-07-02", "2026-07-02"))),
            "设备 CAM-01 与订单 O-2 冲突（2026-03-01 至 2026-03-09，逾期未回库）");
}

}  // namespace
}  // namespace shoptest
