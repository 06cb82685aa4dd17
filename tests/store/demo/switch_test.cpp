// Demo data follows the workspace owner: the switch runs the seeder after every committed move,
// and each owner's markers travel with that owner's meta rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/demo/seed.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

namespace {

class DemoSwitch : public ::testing::Test {
 protected:
  base::FixedClock clock_{1772380799999};
  base::ScopedClock scoped_{clock_};
  std::unique_ptr<store::Connection> conn_ = store::open_database(":memory:").value();
  store::Connection& conn() { return *conn_; }
  const workspace::Seeder seed_ = store::seed_demo_workspace;

  bool switch_to(const char* owner) { return workspace::switch_owner(conn(), owner, seed_).value(); }
  std::size_t count(const char* kind) { return store::list_records(conn(), kind).value().size(); }
  bool has_meta(const char* key) { return store::read_meta(conn(), key).value().has_value(); }
};

}  // namespace

TEST_F(DemoSwitch, EveryNewOwnerGetsTheDemoDataOnce) {
  // Start-up on a fresh file: the signed-out workspace is seeded, no owner recorded yet.
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  ASSERT_TRUE(store::put_record(conn(), "rules", "demo-studio", "mine", {{"id", "mine"}, {"accountId", "demo-studio"}}).ok());

  // The first owner adopts the rows as they are; the markers are there, so nothing is added.
  ASSERT_TRUE(switch_to("user-a"));
  EXPECT_EQ(count("rules"), 3u);
  EXPECT_EQ(count("rentals"), 3600u);

  // A user never seen before starts empty and receives the demo data through the seeder.
  ASSERT_TRUE(switch_to("user-b"));
  EXPECT_TRUE(has_meta("seed"));
  EXPECT_TRUE(has_meta("demo_scale_v1"));
  EXPECT_TRUE(has_meta("demo_device_metadata_v1"));
  EXPECT_EQ(count("accounts"), 6u);
  EXPECT_EQ(count("rules"), 2u);
  EXPECT_EQ(count("rentalDevices"), 1200u);

  // The signed-out workspace is new as well: it gets its own copy.
  ASSERT_TRUE(switch_to(""));
  EXPECT_EQ(count("rentals"), 3600u);

  // Back to A: A's own rows, and the seeder finds A's markers and writes nothing.
  ASSERT_TRUE(switch_to("user-a"));
  EXPECT_EQ(count("rules"), 3u);
  const int before = sqlite3_total_changes(conn().handle());
  ASSERT_TRUE(store::seed_demo_workspace(conn()).ok());
  EXPECT_EQ(sqlite3_total_changes(conn().handle()), before);
}

TEST_F(DemoSwitch, SeedingFailureAfterTheSwitchIsReportedAndTheSwitchStays) {
  ASSERT_TRUE(switch_to("user-a"));
  // B's parked workspace already holds a shop with one of the generated ids, without markers.
  ASSERT_TRUE(switch_to("user-b"));
  ASSERT_TRUE(conn().exec("DELETE FROM meta; DELETE FROM records;").ok());
  ASSERT_TRUE(store::put_record(conn(), "accounts", "demo-rental-camera", "demo-rental-camera",
                                {{"id", "demo-rental-camera"}, {"accountId", "demo-rental-camera"}})
                  .ok());
  ASSERT_TRUE(switch_to("user-a"));
  auto moved = workspace::switch_owner(conn(), "user-b", seed_);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "演示空间编号已存在，未覆盖已有数据");
  EXPECT_EQ(workspace::load_owner(conn()).value(), "user-b");
  EXPECT_EQ(count("rentalDevices"), 0u);
  EXPECT_EQ(count("sessions"), 5u);  // the seed itself committed before the upgrade stopped
}
