#pragma once
// A rental shop in a fresh store: the shop account with rental mode on, and helpers to store
// devices, orders and bookings directly and to call the rental actions through the dispatcher.
#include "../support.hpp"
#include "base/clock.hpp"
#include "shop/rental/rental.hpp"

namespace shoptest {

inline constexpr const char* kShop = "shop-a";

// Noon of a UTC+8 day given as YYYY-MM-DD.
inline std::int64_t noon_of(const std::string& day_text) {
  std::int64_t day = 0;
  EXPECT_TRUE(base::parse_day(day_text, day)) << day_text;
  return base::utc8_day_start_ms(day) + 12 * 3600 * 1000;
}

class RentalTest : public ShopTest {
 protected:
  void SetUp() override {
    add_shop(kShop);
    ASSERT_TRUE(call("rental_settings_save", {{"enabled", true}}).ok());
  }

  void add_shop(const std::string& id) {
    put(store::kind::kAccounts, {{"id", id}, {"accountId", id}, {"mode", "demo"}, {"name", id}});
  }
  void add_device(const std::string& id, const std::string& serial, const std::string& status = "ready",
                  const std::string& account = kShop) {
    put(store::kind::kRentalDevices, {{"id", id},
                                      {"accountId", account},
                                      {"name", "相机 " + serial},
                                      {"serialNumber", serial},
                                      {"status", status},
                                      {"version", 1}});
  }
  void add_order(const std::string& id, const std::string& status = "待发货", const std::string& account = kShop,
                 const std::string& seller = "") {
    json order = {{"id", id}, {"accountId", account}, {"status", status}};
    if (!seller.empty()) order["sellerId"] = seller;
    put(store::kind::kOrders, order);
  }
  // A booking as stored: the contract's fields plus its id and a version.
  void add_booking(json booking) {
    booking["id"] = booking["orderId"];
    if (!booking.contains("version")) booking["version"] = 1;
    put(store::kind::kRentals, booking);
  }

  // A rental action of shop-a unless the payload names another shop.
  base::Result<json> call(std::string_view action, json payload) {
    if (!payload.contains("accountId")) payload["accountId"] = kShop;
    return local(action, payload);
  }

  // A booking payload; without a version unless one is given.
  static json booking(const std::string& order, const std::string& status, json devices,
                      const std::string& ship, const std::string& start, const std::string& end,
                      const std::string& back, std::int64_t version = 0) {
    json b = {{"orderId", order},  {"status", status},         {"deviceIds", std::move(devices)},
              {"shipOutDate", ship}, {"rentalStartDate", start}, {"rentalEndDate", end},
              {"returnToWarehouseDate", back}};
    if (version != 0) b["version"] = version;
    return b;
  }

  void set_today(const std::string& day) { clock_.set(noon_of(day)); }

  std::size_t audit_count() { return audit().size(); }
};

}  // namespace shoptest
