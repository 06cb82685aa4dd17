#include <gtest/gtest.h>

#include "app/policies.hpp"
#include "app/windows.hpp"
#include "market/login/sites.hpp"

TEST(IsAppOrigin, Table) {
  struct Case {
    const char* url;
    bool app;
  } cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/vendor/theme.css?x#y", true},
      {"APP://LOCALHOST/index.html", true},
      // An explicit port is another origin, whatever its number; an empty one is none.
      {"app://localhost:8080/index.html", false},
      {"app://localhost:80/index.html", false},
      {"app://localhost:0/", false},
      {"app://LOCALHOST:1/index.html", false},
      {"app://localhost:/index.html", true},
      {"app://other/index.html", false},
      {"app://localhost.evil.example/", false},
      {"app:localhost/index.html", false},
      {"app:///index.html", false},
      // No plain-http (or https) fallback origin on any host or port.
      {"http://app.localhost/index.html", false},
      {"https://app.localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"http://localhost:1430/", false},
      {"https://localhost/", false},
      {"http://127.0.0.1/", false},
      {"https://www.goofish.com/", false},
      {"about:blank", false},
      {"data:text/html,<p>", false},
      {"file:///index.html", false},
      {"", false},
      {" app://localhost/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(windows::is_app_origin(c.url), c.app);
    EXPECT_EQ(windows::chat_window_navigation_filter(c.url), c.app);
    EXPECT_EQ(app::main_window_navigation_filter(c.url), c.app);
  }
}

TEST(IsMarketplaceUrl, Table) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.goofish.com/im", true},
      {"https://goofish.com/", true},
      {"https://passport.goofish.com/login?x=1", true},
      {"https://login.taobao.com/member/login.jhtml", true},
      {"https://a.b.alipay.com/", true},
      {"https://www.goofish.com:8443/", true},  // port not examined
      {"https://user@www.goofish.com/", true},  // user information not examined
      {"HTTPS://WWW.GOOFISH.COM/IM", true},     // compared as normalised
      {"https://www.goofish.com/#frag", true},
      // Plain http of the same host.
      {"http://www.goofish.com/", false},
      {"http://goofish.com/", false},
      // Look-alikes.
      {"https://evilgoofish.com/", false},
      {"https://goofish.com.evil.example/", false},
      {"https://goofish.co/", false},
      {"https://www.goofish.com.cn/", false},
      {"https://xtaobao.com/", false},
      {"https://alipay.com-login.example/", false},
      {"https://goofish.com@evil.example/", false},
      {"https://evil.example\\@goofish.com/", false},
      {"https://evil.example?.goofish.com", false},
      // A trailing dot is not one of the listed names.
      {"https://www.goofish.com./", false},
      {"https://goofish.com./", false},
      // Other schemes and forms.
      {"wss://www.goofish.com/", false},
      {"https:www.goofish.com", false},
      {"https:///www.goofish.com", false},
      {"about:blank", false},
      {"", false},
      {"javascript:alert(1)//goofish.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(login::is_marketplace_url(c.url), c.allowed);
  }
}

TEST(OfficialWindowFilter, OnlyTheExactBlankPageBesidesTheMarketplace) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"about:blank", true},
      {"about:blank#x", false},
      {"about:blank?x", false},
      {"ABOUT:BLANK", false},
      {"about:blank ", false},
      {" about:blank", false},
      {"about:srcdoc", false},
      {"about:", false},
      {"https://www.goofish.com/im", true},
      {"http://www.goofish.com/im", false},
      {"app://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app::official_window_navigation_filter(c.url), c.allowed);
  }
}

TEST(DenyNewWindow, DeniesEverything) {
  for (const char* url : {"app://localhost/index.html", "https://www.goofish.com/", "", "about:blank"}) {
    EXPECT_FALSE(windows::deny_new_window(url)) << url;
  }
}

TEST(GuardDetachedWindow, Table) {
  using base::json;
  const std::string a = "live-1001";
  struct Case {
    const char* action;
    json payload;
    bool ok;
  } cases[] = {
      // Always allowed, whatever the payload.
      {"snapshot", nullptr, true},
      {"snapshot", json{{"accountId", "live-2002"}}, true},
      {"window_context", json::object(), true},
      {"window_return", json::object(), true},
      {"window_close", json::object(), true},
      {"capture_image", json::object(), true},
      {"app_auth_status", json::object(), true},
      // Anything else must name the window's own account, byte for byte.
      {"send_text", json{{"accountId", a}, {"sessionId", "s1"}}, true},
      {"draft_store", json{{"accountId", a}, {"sessionId", "other"}}, true},
      {"send_text", json{{"accountId", "live-2002"}}, false},
      {"send_text", json{{"accountId", "LIVE-1001"}}, false},
      {"send_text", json{{"accountId", a + " "}}, false},
      {"send_text", json{{"accountId", 1001}}, false},
      {"send_text", json::object(), false},
      {"send_text", nullptr, false},
      // Whole families stay in the main window even for the own account.
      {"account_rename", json{{"accountId", a}}, false},
      {"account_remove", json{{"accountId", a}}, false},
      {"login_begin", json{{"accountId", a}}, false},
      {"app_auth_logout", json{{"accountId", a}}, false},
      {"app_auth_logout", json::object(), false},
      // Prefixes are compared exactly; the always-allowed names exactly too.
      {"Snapshot", json::object(), false},
      {"snapshot ", json::object(), false},
      {"accounts_x", json{{"accountId", a}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.payload.dump());
    auto status = windows::guard_detached_window_action(a, c.action, c.payload);
    EXPECT_EQ(status.ok(), c.ok);
    if (!status.ok()) {
      EXPECT_EQ(status.error(), "独立窗口只能操作当前账号");
    }
  }
}

TEST(WindowMap, InsertFindRemove) {
  windows::Windows map;
  EXPECT_FALSE(map.find("chat-1"));
  map.insert("chat-1", {"live-1", "s1"});
  EXPECT_EQ(map.find("chat-1"), (windows::WindowContext{"live-1", "s1"}));
  // insert_new keeps an existing entry: a second opener must not replace the first one's.
  EXPECT_FALSE(map.insert_new("chat-1", {"live-1", "other"}));
  EXPECT_EQ(map.find("chat-1")->sessionId, "s1");
  map.insert("chat-1", {"live-1", ""});
  EXPECT_EQ(map.find("chat-1")->sessionId, "");
  EXPECT_TRUE(map.insert_new("chat-2", {"live-2", ""}));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.remove("chat-1"));
  EXPECT_FALSE(map.remove("chat-1"));
  EXPECT_FALSE(map.find("chat-1"));
  EXPECT_FALSE(map.find("main"));
}
