// The rental rules shared with the web interface: every case of tests/contracts/rental-rules.json
// run against the core, the availability cases through a real save.
#include <gtest/gtest.h>

#include "support.hpp"

namespace shoptest {
namespace {

const json& rules() {
  // A function-local static, so the contract file is read once and shared by every test here.
  static const json table = read_contract("rental-rules.json");
  return table;
}

TEST(RentalRules, StatusGroups) {
  ASSERT_EQ(rules()["statuses"].size(), 9u);
  for (const json& s : rules()["statuses"]) {
    const json booking = {{"status", s["status"]}};
    const std::string status = s["status"];
    EXPECT_EQ(rental::is_active(booking), s["active"].get<bool>()) << status;
    EXPECT_EQ(rental::is_away(booking), s["away"].get<bool>()) << status;
    // A finished status is the one a save may close a booking with; it holds no device.
    EXPECT_EQ(!rental::is_active(booking) && rental::status_allowed("pending", status), s["finished"].get<bool>())
        << status;
  }
  // Near misses by case, a leading space or an unknown word are neither active nor away, so status
  // names must match exactly.
  for (const char* other : {"", "Pending", "lost", " paid"}) {
    EXPECT_FALSE(rental::is_active({{"status", other}})) << other;
    EXPECT_FALSE(rental::is_away({{"status", other}})) << other;
  }
}

TEST(RentalRules, StatusChanges) {
  const json& rows = rules()["transitions"]["rows"];
  ASSERT_EQ(rows.size(), 10u);
  for (const json& row : rows) {
    // A null "from" is checked as the empty status.
    const std::string from = row["from"].is_null() ? "" : row["from"].get<std::string>();
    for (const json& s : rules()["statuses"]) {
      const std::string to = s["status"];
      // Every pair of table row and known status is checked, so a status missing from a row's
      // allowed list must be refused.
      const bool allowed = std::find(row["allowed"].begin(), row["allowed"].end(), to) != row["allowed"].end();
      EXPECT_EQ(rental::status_allowed(from, to), allowed) << from << " -> " << to;
    }
    // "lost" is reachable from no row.
    EXPECT_FALSE(rental::status_allowed(from, "lost")) << from;
  }
  // A status the table does not know leads nowhere.
  for (const json& s : rules()["statuses"]) EXPECT_FALSE(rental::status_allowed("lost", s["status"].get<std::string>()));
}

TEST(RentalRules, DayTexts) {
  for (const json& c : rules()["dates"]["cases"]) {
    const std::string text = c["text"];
    auto r = rental::date_field({{"shipOutDate", text}}, "shipOutDate");
    if (c["error"].is_null()) {
      ASSERT_TRUE(r.ok()) << text << ": " << r.error();
      EXPECT_EQ(*r, text);
    } else {
      // An unexpected success shows as "accepted" against the expected error text, so the mismatch
      // names the case.
      EXPECT_EQ(r.ok() ? "accepted" : r.error(), c["error"].get<std::string>()) << text;
    }
  }
  // Before the form: the required text of at most 10 bytes, trimmed.
  EXPECT_EQ(rental::date_field({{"d", " 2024-02-29 "}}, "d").value(), "2024-02-29");
  // Eleven bytes fail on length before the date form is looked at, and a number fails with the
  // same text as an over-long string.
  EXPECT_EQ(rental::date_field({{"d", "2024-02-290"}}, "d").error(), "d 不能为空且不能超过 10 字节");
  EXPECT_EQ(rental::date_field({{"d", 20240229}}, "d").error(), "d 不能为空且不能超过 10 字节");
}

TEST(RentalRules, Overdue) {
  const std::string today = rules()["overdue"]["today"];
  for (const json& c : rules()["overdue"]["cases"]) {
    // Each case row is passed as the booking, with the table's single "today".
    EXPECT_EQ(rental::is_overdue(c, today), c["overdue"].get<bool>()) << c.dump();
  }
}

class RentalAvailability : public RentalTest {};

TEST_F(RentalAvailability, EveryCaseOfTheSharedTable) {
  const json& table = rules()["availability"]["cases"];
  ASSERT_FALSE(table.empty());
  for (const json& c : table) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // Each case starts with no bookings, devices or orders, so earlier cases leave nothing behind;
    // the shop account from SetUp stays.
    exec("DELETE FROM records WHERE kind IN ('rentals','rentalDevices','orders')");
    set_today(c["today"]);
    for (const json& d : rules()["devices"]) add_device(d["id"], d["serialNumber"], d["status"], d["accountId"]);
    for (const json& stored : c["stored"]) add_booking(stored);
    const json& candidate = c["candidate"];
    add_order(candidate["orderId"], c.value("orderStatus", "待发货"));

    // The rule alone, as the interface shows it before saving.
    const std::string today = c["today"];
    std::vector<json> books = all(store::kind::kRentals);
    rental::BookingsByDevice others(books, kShop, candidate["orderId"].get<std::string>());
    json found = json::array();
    for (const json& stored : books) {
      bool hit = false;
      for (const json& id : candidate["deviceIds"])
        for (const json* o : others.of(id.get<std::string>())) hit = hit || (o == &stored && rental::conflicts_with(candidate, stored, today));
      if (hit) found.push_back(stored["orderId"]);
    }
    EXPECT_EQ(found, c["conflicts"]);

    // The save itself.
    json payload = candidate;
    const std::optional<json> own = find(store::kind::kRentals, kShop, candidate["orderId"]);
    // The payload carries the stored booking's version, or 0 when the order has no booking yet.
    payload["version"] = own ? (*own)["version"] : json(0);
    auto r = call("rental_save", payload);
    // A null message means the save must succeed and echo the candidate's status; otherwise the
    // action's error text must equal it.
    if (c["message"].is_null()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ((*r)["status"], candidate["status"]);
    } else {
      EXPECT_EQ(text_of(r), c["message"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace shoptest
