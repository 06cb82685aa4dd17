// The store lock and the keyring: the lock records that its thread holds it, and a keyring call
// under it is a lock-order violation that debug builds stop at once.
#include <gtest/gtest.h>

#include <future>

#include "base/lock_order.hpp"
#include "fakes/secret_store.hpp"
#include "store/database.hpp"

namespace {

std::shared_ptr<store::Database> memory_database() {
  return std::make_shared<store::Database>(store::open_database(":memory:").value());
}

TEST(LockOrder, TheStoreLockRecordsWhichThreadHoldsIt) {
  auto db = memory_database();
  EXPECT_FALSE(base::lock_order::store_lock_held());
  {
    auto guard = db->lock();
    ASSERT_TRUE(guard.ok());
    EXPECT_TRUE(base::lock_order::store_lock_held());
    // Another thread does not hold it, and may use the keyring meanwhile.
    EXPECT_FALSE(std::async(std::launch::async, [] { return base::lock_order::store_lock_held(); }).get());
    auto moved = std::move(*guard);
    EXPECT_TRUE(base::lock_order::store_lock_held());
  }
  EXPECT_FALSE(base::lock_order::store_lock_held());
}

TEST(LockOrderDeathTest, AKeyringCallUnderTheStoreLockStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check aborts in debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto db = memory_database();
  fakes::MemorySecretStore keyring;
  EXPECT_TRUE(keyring.read("credentials-key").ok());  // with the lock free: fine
  EXPECT_DEATH(
      {
        auto guard = db->lock();
        (void)keyring.read("credentials-key");
      },
      "keyring call \\(read\\) under the store lock");
#endif
}

}  // namespace
