// The product sign-in window: which authorization pages an attempt may open, where the window may
// go, what happens at the callback, and the window it is built as.
#include <gtest/gtest.h>

#include "app/config.hpp"
#include "fakes/shell.hpp"
#include "maker/product_auth/login_window.hpp"

namespace {

using product_auth::LoginHosts;
using product_auth::Navigation;

// The fields appear to be, in order, the backend host (used for the callback), the host serving
// the authorization page, and two further hosts a sign-in may pass through. The tests below rely
// on that order.
const LoginHosts kHosts{"api.maker.test", "login.maker.test", "mp.weixin.qq.com", "open.weixin.qq.com"};

// Accepts only https on the login host with the exact, case-sensitive path /oidc/auth and any
// query. Port 443 may be written out, and the host compares case-insensitively. Other ports, user
// info, any fragment (even an empty one), extra path text, subdomains and the other listed hosts
// get the first message. Unparsable text, an empty string and a backslash before "@" get the
// second.
TEST(AuthorizationUrl, OnlyTheTenantsAuthorizationPage) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: trusted
  } cases[] = {
      {"https://login.maker.test/oidc/auth?client_id=x&state=y", nullptr},
      {"https://login.maker.test/oidc/auth", nullptr},
      {"https://login.maker.test:443/oidc/auth?x=1", nullptr},  // the default port written out
      {"https://LOGIN.maker.test/oidc/auth", nullptr},          // hosts compare as a browser reads them
      {"https://login.maker.test:8443/oidc/auth", "登录地址不受信任"},
      {"https://login.maker.test:80/oidc/auth", "登录地址不受信任"},
      {"https://user@login.maker.test/oidc/auth", "登录地址不受信任"},
      {"https://user:pw@login.maker.test/oidc/auth", "登录地址不受信任"},
      {"https://login.maker.test/oidc/auth#frag", "登录地址不受信任"},
      {"https://login.maker.test/oidc/auth#", "登录地址不受信任"},
      {"https://login.maker.test/oidc/auth/", "登录地址不受信任"},
      {"https://login.maker.test/oidc/authorize", "登录地址不受信任"},
      {"https://login.maker.test/OIDC/auth", "登录地址不受信任"},
      {"https://login.maker.test/", "登录地址不受信任"},
      {"http://login.maker.test/oidc/auth", "登录地址不受信任"},
      {"https://evil.login.maker.test/oidc/auth", "登录地址不受信任"},
      {"https://login.maker.test.evil/oidc/auth", "登录地址不受信任"},
      {"https://api.maker.test/oidc/auth", "登录地址不受信任"},
      {"https://open.weixin.qq.com/oidc/auth", "登录地址不受信任"},
      {"not a url", "登录地址无效"},
      {"", "登录地址无效"},
      {"https://login.maker.test\\@evil/oidc/auth", "登录地址无效"},
  };
  // A null `error` means the URL must be accepted; otherwise the exact message is checked.
  for (const auto& c : cases) {
    auto r = product_auth::is_trusted_authorization_url(c.url, kHosts);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.url;
    } else {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
    }
  }
}

// Three outcomes. "allow" covers https on the login host or either provider host, with any path,
// query or fragment. "callback" covers https on the backend host with the exact path
// /v1/auth/callback, with or without a query. Everything else is refused, including other backend
// paths, parent or child domains, http, user info, non-default ports, other schemes and the empty
// string.
TEST(LoginNavigation, TheFewHostsOfASignInAndTheCallbackOnly) {
  struct Case {
    const char* url;
    Navigation want;
  } cases[] = {
      {"https://login.maker.test/oidc/auth?x=1", Navigation::allow},
      {"https://login.maker.test/any/path#f", Navigation::allow},
      {"https://open.weixin.qq.com/connect/qrconnect?appid=1", Navigation::allow},
      {"https://mp.weixin.qq.com/", Navigation::allow},
      {"https://open.weixin.qq.com:443/x", Navigation::allow},
      {"https://sub.open.weixin.qq.com/x", Navigation::refuse},
      {"https://weixin.qq.com/", Navigation::refuse},
      {"https://open.weixin.qq.com:8443/x", Navigation::refuse},
      {"https://u@open.weixin.qq.com/x", Navigation::refuse},
      {"https://u:p@login.maker.test/x", Navigation::refuse},
      {"http://open.weixin.qq.com/x", Navigation::refuse},
      {"https://api.maker.test/v1/auth/callback", Navigation::callback},
      {"https://api.maker.test/v1/auth/callback?code=c&state=s", Navigation::callback},
      {"https://api.maker.test:443/v1/auth/callback?code=c", Navigation::callback},
      {"https://api.maker.test/v1/auth/callback/", Navigation::refuse},
      {"https://api.maker.test/v1/auth/callbackx", Navigation::refuse},
      {"https://api.maker.test/v1/me", Navigation::refuse},
      {"https://api.maker.test/", Navigation::refuse},
      {"https://api.maker.test:8443/v1/auth/callback", Navigation::refuse},
      {"http://api.maker.test/v1/auth/callback", Navigation::refuse},
      {"https://x.api.maker.test/v1/auth/callback", Navigation::refuse},
      {"https://example.com/", Navigation::refuse},
      {"about:blank", Navigation::refuse},
      {"app://localhost/index.html", Navigation::refuse},
      {"javascript:alert(1)", Navigation::refuse},
      {"", Navigation::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(product_auth::judge_login_navigation(c.url, kHosts), c.want) << c.url;
  }
}

// Builds a main window first, at the app index URL, with the bridge on and a filter that allows
// everything. The login window then becomes the second window, and tests can see focus return to
// "main".
class LoginWindow : public ::testing::Test {
 protected:
  LoginWindow() {
    platform::WindowSpec main;
    main.label = "main";
    main.url = std::string(app::kIndexUrl);
    main.bridge = true;
    main.navigation_filter = [](std::string_view) { return true; };
    (void)shell.build_window(main);
  }
  // Builds the window from login_window_spec and reports only whether the shell accepted it.
  bool open(const std::string& url = "https://login.maker.test/oidc/auth?s=1") {
    return shell.build_window(product_auth::login_window_spec(shell, kHosts, url)).ok();
  }
  // Keeps just the product-login-returned events from the shell's event log.
  std::vector<fakes::Shell::Event> returned() {
    std::vector<fakes::Shell::Event> out;
    for (auto& e : shell.events())
      if (e.name == "product-login-returned") out.push_back(e);
    return out;
  }
  fakes::Shell shell;
};

// The spec labels the window product-login and opens the given URL. It is fixed at 460 by 650, not
// resizable, uses private data, has no bridge and is shown. The page may not open new windows, and
// no extra windows are created.
TEST_F(LoginWindow, IsBuiltSmallFixedPrivateAndWithoutBridge) {
  ASSERT_TRUE(open());
  auto w = shell.window("product-login");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, "https://login.maker.test/oidc/auth?s=1");
  EXPECT_EQ(w->window_spec.title, "微信扫码登录 · 栗舍");
  EXPECT_EQ(w->window_spec.width, 460);
  EXPECT_EQ(w->window_spec.height, 650);
  EXPECT_FALSE(w->window_spec.resizable);
  EXPECT_TRUE(w->window_spec.private_data);
  EXPECT_FALSE(w->bridge);
  EXPECT_TRUE(w->visible);
  EXPECT_FALSE(shell.page_requests_new_window("product-login", "https://login.maker.test/x"));
  // Main plus the login window.
  EXPECT_EQ(shell.labels().size(), 2u);
}

// A refused navigation leaves the window as it was, and a provider page loads silently. A callback
// navigation goes ahead, hides the window and focuses main. Only when that page finishes loading
// is the "{}" event sent, and only to main.
TEST_F(LoginWindow, CallbackHidesItFocusesMainAndItsLoadTellsTheInterface) {
  ASSERT_TRUE(open());
  // A refused navigation changes nothing.
  EXPECT_FALSE(shell.user_navigates("product-login", "https://api.maker.test/v1/auth/callback/"));
  EXPECT_FALSE(shell.user_navigates("product-login", "https://api.maker.test/v1/me"));
  EXPECT_TRUE(shell.window("product-login")->visible);
  EXPECT_TRUE(shell.focused().empty());

  // The provider's own pages load without telling anyone.
  EXPECT_TRUE(shell.user_navigates("product-login", "https://open.weixin.qq.com/connect/qrconnect"));
  EXPECT_TRUE(shell.page_finishes_loading("product-login"));
  EXPECT_TRUE(returned().empty());

  EXPECT_TRUE(shell.user_navigates("product-login", "https://api.maker.test/v1/auth/callback?code=1"));
  EXPECT_FALSE(shell.window("product-login")->visible);
  EXPECT_EQ(shell.focused(), std::vector<std::string>{"main"});
  // Hiding and focusing happen at navigation time; the event waits for the load.
  EXPECT_TRUE(returned().empty());  // not before the page has loaded

  EXPECT_TRUE(shell.page_finishes_loading("product-login"));
  auto events = returned();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "{}");
  EXPECT_EQ(events[0].reached, std::vector<std::string>{"main"});  // never the sign-in page itself
}

// emit_login_returned sends the event only when the loaded URL's host is exactly the backend host,
// whatever the path. Other hosts, subdomains, unparsable text and the empty string send nothing.
TEST_F(LoginWindow, LoadFinishedOnlyOnTheBackendHost) {
  struct Case {
    const char* url;
    bool emits;
  } cases[] = {
      {"https://api.maker.test/v1/auth/callback?code=1", true},
      {"https://api.maker.test/anything", true},
      {"https://login.maker.test/oidc/auth", false},
      {"https://open.weixin.qq.com/", false},
      {"https://x.api.maker.test/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Measure the growth per case, since events accumulate across cases.
    const std::size_t before = returned().size();
    product_auth::emit_login_returned(shell, kHosts, c.url);
    EXPECT_EQ(returned().size() - before, c.emits ? 1u : 0u) << c.url;
  }
  // A failing emit is ignored.
  shell.fail("emit product-login-returned");
  // The emit failure must not surface; the call returns nothing, and the test only requires it to
  // complete.
  product_auth::emit_login_returned(shell, kHosts, "https://api.maker.test/v1/auth/callback");
}

// Shell failures never block the callback. A focus failure, with no login window yet, and a hide
// failure both still return true. Closing removes the window, and closing again when none exists
// does nothing.
TEST_F(LoginWindow, CallbackWithoutWindowsAndFailingShellStillNavigates) {
  shell.fail("focus main");
  // Called directly, before any login window has been built.
  EXPECT_TRUE(product_auth::login_navigation_filter(shell, kHosts, "https://api.maker.test/v1/auth/callback"));
  ASSERT_TRUE(open());
  shell.fail("hide product-login");
  EXPECT_TRUE(shell.user_navigates("product-login", "https://api.maker.test/v1/auth/callback"));
  product_auth::close_login_window(shell);
  EXPECT_FALSE(shell.exists("product-login"));
  product_auth::close_login_window(shell);  // none: nothing happens
}

}  // namespace
