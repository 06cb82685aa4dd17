// Errors keep their kind on the way up; the diagnostic log writes one line per entry.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "base/result.hpp"

namespace {

base::Status locked() { return base::fail("系统密钥环已锁定，请解锁后重试", base::ErrorKind::keyring_locked); }

base::Result<int> passes_up() {
  BASE_TRY(locked());
  return 1;
}

base::Status passes_up_again() {
  BASE_ASSIGN_OR_RETURN(int n, passes_up());
  (void)n;
  return base::ok();
}

}  // namespace

TEST(ErrorKind, SurvivesEveryWayAnErrorIsPassedUp) {
  auto status = passes_up_again();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "系统密钥环已锁定，请解锁后重试");
  EXPECT_EQ(status.kind(), base::ErrorKind::keyring_locked);
  base::Error taken = status.take_error();
  EXPECT_EQ(taken.kind, base::ErrorKind::keyring_locked);

  base::Result<int> plain = base::fail("记录不存在");
  EXPECT_EQ(plain.kind(), base::ErrorKind::other);

  EXPECT_TRUE(base::is_keyring(base::ErrorKind::keyring_locked));
  EXPECT_TRUE(base::is_keyring(base::ErrorKind::keyring_unavailable));
  EXPECT_FALSE(base::is_keyring(base::ErrorKind::auth));
  EXPECT_FALSE(base::is_keyring(base::ErrorKind::not_found));
}

TEST(DiagnosticLog, OneLinePerEntryAtOrAboveTheLevel) {
  base::log::CaptureSink sink;
  base::log::warn("store", "disk I/O error\nat line 2\r");
  base::log::debug("store", "dropped below the default level");
  base::log::set_level(base::log::Level::debug);
  base::log::debug("im", "kept");
  base::log::set_level(base::log::Level::error);
  base::log::warn("im", "dropped");
  base::log::error("keyring", "kept too");
  base::log::set_level(base::log::Level::info);
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{
                              "stallhand warn store: disk I/O error at line 2 ",
                              "stallhand debug im: kept",
                              "stallhand error keyring: kept too",
                          }));
  {
    // A nested sink takes the entries while it lives.
    base::log::CaptureSink inner;
    base::log::info("x", "inner");
    EXPECT_EQ(inner.lines().size(), 1u);
  }
  base::log::info("x", "outer");
  EXPECT_EQ(sink.lines().back(), "stallhand info x: outer");
}
