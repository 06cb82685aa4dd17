/*
 * Checks platform::data_directory against the XDG rules: an absolute XDG value wins, and a
 * relative or empty one falls back to HOME/.local/share.
 */
#include <gtest/gtest.h>

#include "platform/paths.hpp"

TEST(DataDirectory, FollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expect;  // nullptr: an error
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/local.stallhand"},
      {"", "/home/u", "/home/u/.local/share/local.stallhand"},
      {"relative/data", "/home/u", "/home/u/.local/share/local.stallhand"},
      {"", "", nullptr},
      {"", "relative", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg) + "|" + c.home);
    auto dir = platform::data_directory(c.xdg, c.home, "local.stallhand");
    // A null expect means the call must fail, as with an empty or relative HOME and no usable XDG
    // value.
    ASSERT_EQ(dir.ok(), c.expect != nullptr);
    if (c.expect) {
      EXPECT_EQ(dir->string(), c.expect);
    }
  }
}
