// Removing a shop takes its windows with it: the official window is asked to close, and its
// detached chat windows, which name an account that no longer exists, are destroyed.
#include <gtest/gtest.h>

#include "app/router_harness.hpp"

namespace {

using routertest::Harness;
using base::json;

TEST(AccountRemove, TheShopsOfficialAndChatWindowsGoWithIt) {
  Harness h;
  bool fail_removal = false;
  h.application.actions.add(service::kDispatcherRows, [&](const action::Call& c) -> action::Outcome {
    h.note("local " + std::string(c.action));
    if (fail_removal) return base::Result<json>(base::fail("记录不存在"));
    return json{{"ok", true}};
  });
  ASSERT_TRUE(h.shell.build_window(Harness::app_window("official-A")).ok());
  const std::string whole = h.detached("A");
  const std::string one = h.detached("A", "s1");
  const std::string other = h.detached("B", "s1");

  // A removal that fails leaves every window open.
  fail_removal = true;
  ASSERT_FALSE(h.call("account_remove", {{"accountId", "A"}}).ok());
  EXPECT_TRUE(h.shell.exists(whole));
  EXPECT_TRUE(h.shell.exists(one));

  fail_removal = false;
  ASSERT_TRUE(h.shell.build_window(Harness::app_window("official-A")).ok());
  ASSERT_TRUE(h.call("account_remove", {{"accountId", "A"}}).ok());
  EXPECT_FALSE(h.shell.exists("official-A"));
  EXPECT_FALSE(h.shell.exists(whole));
  EXPECT_FALSE(h.shell.exists(one));
  EXPECT_FALSE(h.application.states.windows->find(one));
  EXPECT_TRUE(h.shell.exists(other));
  EXPECT_TRUE(h.shell.exists("main"));

  // An official window that cannot be asked to close stops the removal, windows and all.
  ASSERT_TRUE(h.shell.build_window(Harness::app_window("official-B")).ok());
  h.shell.fail("close official-B");
  auto refused = h.call("account_remove", {{"accountId", "B"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "请先关闭该账号的官方窗口");
  EXPECT_TRUE(h.shell.exists(other));
  EXPECT_EQ(h.calls(), (std::vector<std::string>{"local account_remove", "local account_remove"}));
}

}  // namespace
