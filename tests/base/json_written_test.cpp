// Objects written member by member: a member given out of key order is a fault of the code that
// wrote it, told apart from input that is not JSON.
#include <gtest/gtest.h>

#include "base/json_written.hpp"

namespace {

TEST(ObjectWriterDeathTest, KeysOutOfOrderAreTheWritersFaultNotBadInput) {
  base::ObjectWriter in_order;
  in_order.member_text("a", "1");
  in_order.member_text("b", "[]");
  EXPECT_EQ(base::dump(std::move(in_order).finish().value()).value(), R"({"a":1,"b":[]})");
#ifdef NDEBUG
  for (const char* second : {"a", "A"}) {
    base::ObjectWriter out;
    out.member_text("a", "1");
    out.member_text(second, "2");
    base::Result<base::json> finished = std::move(out).finish();
    ASSERT_FALSE(finished.ok()) << second;
    EXPECT_EQ(finished.error(), base::kKeysOutOfOrder) << second;
  }
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        base::ObjectWriter out;
        out.member_text("b", "1");
        out.member_text("a", "2");
      },
      "does not sort after");
#endif
}

}  // namespace
