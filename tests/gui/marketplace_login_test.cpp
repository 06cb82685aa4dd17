// The marketplace login window and the official window in the real shell. Nothing loads off
// loopback: the marketplace's web origin points at a closed loopback port, which the windows'
// navigation filters refuse anyway, the gateway is the fake of tests/fakes/, and every request of
// a private window goes to a closed loopback port (the test's web-view hooks, shell_test.cpp).
#include <gtest/gtest.h>

#include <future>

#include "gui_support.hpp"

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "core/state.hpp"
#include "fakes/connect_proxy.hpp"
#include "fakes/fake_gateway.hpp"
#include "fakes/secret_store.hpp"
#include "market/accounts.hpp"
#include "market/login/cookies.hpp"
#include "shell/gtk.shell.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

using namespace std::chrono_literals;
using base::json;

namespace {

platform::Cookie cookie(std::string name, std::string value) {
  platform::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = ".goofish.com";
  c.secure = true;
  return c;
}

using gui_test::from_worker;

std::vector<std::string> names(const std::vector<platform::Cookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name);
  std::sort(out.begin(), out.end());
  return out;
}

class GuiMarketplaceLogin : public ::testing::Test {
 protected:
  GuiMarketplaceLogin() : application{gui_shell(), runtime, std::make_shared<fakes::MemorySecretStore>()} {
    application.marketplace.gateway_url = gateway.base_url();
    application.marketplace.web_origin = "https://127.0.0.1:9";
    application.marketplace.app_key = fakes::FakeGateway::kAppKey;
  }
  void SetUp() override {
    ASSERT_TRUE(app::setup(application).ok());
    // A signed-in product user, so that the router lets the shop actions through.
    application.services.load_session = [] {
      product_auth::Session s;
      s.user_id = "u1";
      s.token = "t";
      s.expires_at = 1;
      return base::Result<std::optional<product_auth::Session>>(std::optional(s));
    };
    ASSERT_TRUE(gui_shell().build_window(app::main_window_spec()).ok());
  }
  void TearDown() override {
    // Workers may still wait for the main thread (a watcher's last step), so the loop turns
    // while the runtime stops.
    from_worker([&] {
      runtime.stop();
      return 0;
    });
    for (const auto& label : gui_shell().labels()) (void)gui_shell().destroy(label);
  }

  base::Result<json> call(std::string_view action, json payload = json::object()) {
    return from_worker([&] {
      return app::request(application, app::Caller{"main", std::string(app::kIndexUrl)}, action, payload);
    });
  }
  std::vector<platform::Cookie> cookies_of(const std::string& label) {
    auto r = from_worker([&] { return gui_shell().cookies(label, gui_test::kStep); });
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<platform::Cookie>{};
  }

  fakes::FakeGateway gateway;
  base::Runtime runtime{2, 2};
  app::Application application;
};

TEST_F(GuiMarketplaceLogin, EveryLoginWindowStartsWithoutCookiesAndKeepsThemToItself) {
  shell::GtkShell& shell = gui_shell();
  auto begun = call("login_begin", {{"name", "店"}});
  ASSERT_TRUE(begun.ok()) << begun.error();
  ASSERT_TRUE(shell.exists("login"));
  EXPECT_TRUE(shell.ephemeral("login"));
  EXPECT_EQ(shell.title("login"), "登录闲鱼 · 扫码后自动识别，无需返回点击");
  ASSERT_TRUE(shell.run_until([&] { return shell.inner_size("login") == std::make_pair(1120, 800); }, gui_test::kStep));
  EXPECT_TRUE(cookies_of("login").empty());
  ASSERT_TRUE(from_worker([&] { return shell.set_cookie("login", cookie("probe", "p1")); }).ok());
  EXPECT_EQ(names(cookies_of("login")), std::vector<std::string>{"probe"});

  // A shop's official window sees its own jar only, with the attributes it is given.
  {
    const service::State& state = *application.states.service;
    mtop::CookieJar jar{{"unb", "2200"}, {"cookie2", "c2"}, {"_m_h5_tk", "tk_1"}, {"_tb_token_", "tb"}, {"cna", "n"}};
    ASSERT_TRUE(from_worker([&] { return service::add_account(state, jar, "小店"); }).ok());
  }
  auto opened = call("official_open", {{"accountId", "live-2200"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::vector<platform::Cookie> official = cookies_of("official-live-2200");
  EXPECT_EQ(names(official), (std::vector<std::string>{"_m_h5_tk", "_tb_token_", "cna", "cookie2", "unb"}));
  for (const auto& c : official) {
    EXPECT_EQ(c.domain, ".goofish.com") << c.name;
    EXPECT_EQ(c.path, "/") << c.name;
    EXPECT_TRUE(c.secure) << c.name;
    EXPECT_FALSE(c.expires_ms) << c.name;
    EXPECT_EQ(c.http_only, c.name == "cookie2" || c.name == "_tb_token_") << c.name;
  }

  // Closing the login window discards its store: the next one starts empty.
  ASSERT_TRUE(shell.destroy("login").ok());
  EXPECT_EQ(call("login_status")->at("phase"), "cancelled");
  ASSERT_TRUE(call("login_begin").ok());
  EXPECT_TRUE(cookies_of("login").empty());
}

TEST_F(GuiMarketplaceLogin, TheWatcherSavesAndChecksTheShopAndClosesTheWindow) {
  shell::GtkShell& shell = gui_shell();
  auto begun = call("login_begin", {{"name", "扫码店"}});
  ASSERT_TRUE(begun.ok()) << begun.error();
  // The marketplace's page would set these after the scan; a cookie of another site is ignored.
  for (const auto& c : {cookie("unb", "3300"), cookie("cookie2", "c2"), cookie("_m_h5_tk", "tk_9"), cookie("t", "x")}) {
    ASSERT_TRUE(from_worker([&] { return shell.set_cookie("login", c); }).ok());
  }
  platform::Cookie foreign = cookie("unb", "9999");
  foreign.domain = ".taobao.com";
  ASSERT_TRUE(from_worker([&] { return shell.set_cookie("login", foreign); }).ok());

  auto status = [&] { return application.services.login_status().value(); };
  ASSERT_TRUE(shell.run_until([&] { return status()["phase"] == "complete"; }, gui_test::kStep)) << status().dump();
  EXPECT_EQ(status()["message"], "登录成功，账号已自动添加");
  EXPECT_EQ(status()["accountId"], "live-3300");
  ASSERT_TRUE(shell.run_until([&] { return !shell.exists("login"); }, gui_test::kStep));
  ASSERT_EQ(gateway.calls().size(), 1u);
  EXPECT_EQ(gateway.calls()[0].cookies.at("unb"), "3300");

  auto guard = application.states.service->db->lock();
  ASSERT_TRUE(guard.ok());
  auto account = store::get_record(guard->conn(), "accounts", "live-3300", "live-3300");
  ASSERT_TRUE(account.ok());
  EXPECT_EQ((*account)["status"], "online");
}

// The marketplace's own address, out of reach: the window's requests find nothing listening.
class GuiMarketplaceOutOfReach : public GuiMarketplaceLogin {
 protected:
  GuiMarketplaceOutOfReach() { application.marketplace.web_origin = mtop::Config{}.web_origin; }
};

// The login window says why it shows no sign-in page instead of staying blank: a page of plain
// markup, with no bridge, in place of the marketplace's page its navigation filter allowed. The
// seller gives the login up from the main window: the window goes and the detection ends.
TEST_F(GuiMarketplaceOutOfReach, TheLoginWindowSaysWhyAndTheLoginCanBeGivenUp) {
  shell::GtkShell& shell = gui_shell();
  auto begun = call("login_begin");
  ASSERT_TRUE(begun.ok()) << begun.error();
  ASSERT_EQ(begun->at("phase"), "waiting");
  const std::string probe =
      "const part = (s) => { const e = document.querySelector(s); return e ? e.textContent : null; };"
      "return { heading: part('h1'), reason: part('.reason'), address: part('.address'),"
      "         bridge: typeof window.__STALLHAND__ };";
  json shown;
  ASSERT_TRUE(shell.run_until([&] {
    auto r = shell::call_function(shell, "login", probe);
    shown = r.ok() ? *r : json();
    return shown.is_object() && shown["heading"] == "无法打开页面";
  }, gui_test::kPageLoad)) << shown.dump();
  // Why, in Chinese first, then the engine's text.
  EXPECT_EQ(shown["reason"].get<std::string>().rfind("连接被拒绝，请检查网络和代理设置（", 0), 0u) << shown.dump();
  EXPECT_EQ(shown["address"], "https://www.goofish.com/im");
  EXPECT_EQ(shown["bridge"], "undefined");

  auto given_up = call("login_cancel");
  ASSERT_TRUE(given_up.ok()) << given_up.error();
  EXPECT_EQ(given_up->at("phase"), "cancelled");
  EXPECT_EQ(given_up->at("message"), "登录窗口已关闭，自动检测已停止");
  EXPECT_FALSE(shell.exists("login"));
}

// Behind a proxy that refuses the marketplace (a 403 to its CONNECT, as company and campus proxies
// answer) or one that takes the connection and never answers, the login window says why instead
// of staying blank; the never-answered page is given up after the window's wait (shortened here).
TEST_F(GuiMarketplaceOutOfReach, BehindAProxyThatRefusesOrNeverAnswersTheLoginWindowSaysWhy) {
  shell::GtkShell& shell = gui_shell();
  using Refusal = fakes::ConnectProxy::Refusal;
  struct Case {
    const char* what;
    Refusal refusal;
    std::string reason;
  } cases[] = {
      {"403 to CONNECT", Refusal::forbidden, "代理服务器拒绝了连接，请检查网络代理设置（HTTP 403）"},
      {"never answers", Refusal::silence,
       "连接超时，网络或代理服务器没有响应（" + std::to_string(gui_test::kPrivatePageWait.count()) + " 秒内没有收到页面）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::ConnectProxy proxy(c.refusal);
    gui_test::PrivateWindowsProxy routed(proxy.url());
    auto begun = call("login_begin");
    ASSERT_TRUE(begun.ok()) << begun.error();
    json shown;
    const bool said = shell.run_until([&] {
      shown = shell::call_function(shell, "login",
                                   "const part = (s) => { const e = document.querySelector(s); return e ? e.textContent : null; };"
                                   "return { heading: part('h1'), reason: part('.reason'), address: part('.address') };")
                  .value_or(json());
      return shown.is_object() && shown["heading"] == "无法打开页面";
    }, gui_test::kPageLoad);
    EXPECT_TRUE(said) << shown.dump();
    EXPECT_EQ(shown["reason"], c.reason);
    EXPECT_EQ(shown["address"], "https://www.goofish.com/im");
    ASSERT_FALSE(proxy.refused().empty());
    EXPECT_EQ(proxy.refused()[0], "CONNECT www.goofish.com:443");
    ASSERT_TRUE(call("login_cancel").ok());
    ASSERT_TRUE(shell.run_until([&] { return !shell.exists("login"); }, gui_test::kStep));
  }
}

TEST_F(GuiMarketplaceLogin, ABusyMainLoopFailsTheReadInsteadOfHangingIt) {
  shell::GtkShell& shell = gui_shell();
  ASSERT_TRUE(call("login_begin").ok());
  auto started = std::chrono::steady_clock::now();
  auto read = std::async(std::launch::async, [&] {
    return login::read_login_cookies(shell, application.marketplace, 300ms);
  });
  // The main thread is held up and turns no loop meanwhile: the read gives up on its own, within
  // a small multiple of its limit however loaded the machine.
  const bool gave_up = read.wait_for(gui_test::kStep) == std::future_status::ready;
  auto result = gui_test::take(read, gui_test::kStep);
  EXPECT_TRUE(gave_up);
  ASSERT_FALSE(result.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, gui_test::kStep);
  // The abandoned request is dropped and the next read answers.
  EXPECT_TRUE(from_worker([&] { return login::read_login_cookies(shell, application.marketplace, gui_test::kStep); }).ok());
}

}  // namespace
