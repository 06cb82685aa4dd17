// The path a new user walks through the real application, driven through WebKitGTK's WebDriver:
// the sign-in gate, the welcome dialog, the demo workspace, the chat desk, the rental board,
// checks only the real web view can answer, a detached chat window, and signing out. Every step saves a screenshot under
// the build tree (screenshots/), and the test stops at the first step that breaks.
//
// Everything runs in a temporary home: a private session bus without service activation, a
// keyring daemon unlocked with a throwaway password, the maker's backend faked on loopback, a
// loopback proxy that serves the sign-in window's two pages and refuses every other host, and
// WebKitWebDriver on a free loopback port, which starts the test program (the application built
// with its automation hooks). Every process started here is ended by its id, also on failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/codec.hpp"
#include "base/json.hpp"
#include "base/url.hpp"
#include "fakes/connect_proxy.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/test_pki.hpp"
#include "net/http.hpp"
#include "shell/libsecret.store.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json;

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
// Generous: on a machine loaded far past its cores (a load of 55 on 8), a window takes up to two
// minutes to load and start the whole interface. A passing run never waits for it.
constexpr auto kStepLimit = 180s;

int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The children of a process (the driver's browser), read from /proc.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) out.push_back(child);
  }
  return out;
}

bool alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// W3C WebDriver over the project's own HTTP client.
class WebDriver {
 public:
  explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {
    client_ = net::Client::create({.timeout_ms = 120000}).value();
  }

  // The answer's `value`, or the driver's error as text.
  base::Result<json> call(const std::string& method, const std::string& path, const json& body = nullptr,
                          std::int64_t timeout_ms = 60000) {
    net::Request request;
    request.method = method;
    request.url = base_ + path;
    request.timeout_ms = timeout_ms;
    if (!body.is_null()) request.set_json(body.dump());
    net::Response response = client_->perform(request);
    if (!response.ok()) return base::fail("WebDriver " + method + " " + path + ": " + response.error);
    json answer = json::parse(response.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
      return base::fail("WebDriver " + method + " " + path + ": not JSON: " + response.body.substr(0, 200));
    }
    if (response.status != 200) {
      return base::fail("WebDriver " + method + " " + path + " " + std::to_string(response.status) + ": " +
                        answer.value("value", json::object()).dump().substr(0, 400));
    }
    return answer.value("value", json());
  }

  bool ready() {
    auto status = call("GET", "/status", nullptr, 2000);
    return status.ok() && status->value("ready", false);
  }

  base::Status start(const json& capabilities) {
    BASE_ASSIGN_OR_RETURN(json value, call("POST", "/session", {{"capabilities", capabilities}}, 90000));
    session_ = value.value("sessionId", "");
    if (session_.empty()) return base::fail("no session id");
    return base::ok();
  }

  void end() {
    if (session_.empty()) return;
    (void)call("DELETE", "/session/" + session_, nullptr, 20000);
    session_.clear();
  }

  base::Result<json> in_session(const std::string& method, const std::string& path, const json& body = nullptr) {
    return call(method, "/session/" + session_ + path, body);
  }

  base::Result<json> run(const std::string& script, const json& args = json::array()) {
    return in_session("POST", "/execute/sync", {{"script", script}, {"args", args}});
  }

  base::Result<std::string> find(const std::string& css) {
    BASE_ASSIGN_OR_RETURN(json found, in_session("POST", "/element", {{"using", "css selector"}, {"value", css}}));
    return found.value(kElementKey, "");
  }

 private:
  std::string base_;
  std::shared_ptr<net::Client> client_;
  std::string session_;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {kDriver, kKeyringDaemon, E2E_PROGRAM}) {
      if (access(program, X_OK) != 0) GTEST_SKIP() << program << " is missing";
    }
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run it under xvfb-run)";
    home_ = dir_.path() / "home";
    for (const char* sub : {"data", "config", "cache", "run", "Downloads"}) fs::create_directories(home_ / sub);
    fs::permissions(home_ / "run", fs::perms::owner_all);
    std::ofstream(home_ / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    std::error_code ignored;
    fs::remove_all(E2E_SCREENSHOTS, ignored);
    fs::create_directories(E2E_SCREENSHOTS);

    bus_ = std::make_unique<support::PrivateBus>(dir_.path());
    ASSERT_FALSE(bus_->address().empty()) << "the private session bus did not start";
    env_ = {"HOME=" + home_.string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
            "DISPLAY=" + std::string(std::getenv("DISPLAY")),
            "NO_AT_BRIDGE=1",
            "LANG=C.UTF-8",
            "PATH=/usr/bin:/bin"};
    if (const char* auth = std::getenv("XAUTHORITY")) env_.push_back("XAUTHORITY=" + std::string(auth));

    keyring_ = support::spawn({kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"}, env_,
                              {.input = "throwaway-password"});
    ASSERT_GT(keyring_, 0);
    // Ready once a read answers at all ("missing" is the answer of an empty keyring).
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    shell::LibsecretStore probe;
    ASSERT_TRUE(until(kStepLimit, [&] { return probe.read("probe").ok(); })) << "the keyring daemon did not come up";

    // The sign-in window's pages come through the proxy, over TLS with a certificate made here.
    backend_host_ = base::parse_url(fake_.base_url())->host;
    const fakes::TestPki pki = fakes::make_test_pki({fake_.config().tenant_host}, {backend_host_});
    const fs::path certificate = dir_.path() / "proxy-certificate.pem";
    std::ofstream(certificate) << pki.cert_pem;
    proxy_ = std::make_unique<fakes::ConnectProxy>(
        std::set<std::string>{fake_.config().tenant_host, backend_host_}, pki.cert_pem, pki.key_pem,
        [this](const std::string& host, const fakes::RecordedRequest& request) { return sign_in_page(host, request); });

    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    driver_pid_ = support::spawn({kDriver, "--host=127.0.0.1", "--port=" + std::to_string(port)}, env_);
    ASSERT_GT(driver_pid_, 0);
    driver_ = std::make_unique<WebDriver>(port);
    ASSERT_TRUE(until(kStepLimit, [&] { return driver_->ready(); })) << "WebKitWebDriver did not come up";

    json options = {{"binary", E2E_PROGRAM},
                    {"args", {"--maker-base-url=" + fake_.base_url(), "--tenant-host=" + fake_.config().tenant_host,
                              "--wechat-mp-host=mp.weixin.test", "--wechat-open-host=open.weixin.test",
                              "--proxy=" + proxy_->url(), "--trusted-certificate=" + certificate.string()}}};
    auto started = driver_->start({{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}});
    ASSERT_TRUE(started.ok()) << started.error();
  }

  void TearDown() override {
    if (driver_) driver_->end();
    // The driver's browser, should ending the session have left it.
    if (driver_pid_ > 0) {
      for (pid_t child : children_of(driver_pid_)) {
        ::kill(child, SIGTERM);
        until(10s, [&] { return !alive(child); });
        if (alive(child)) ::kill(child, SIGKILL);
      }
    }
    support::stop(driver_pid_);
    support::stop(keyring_);
    bus_.reset();
  }

  // The tenant's authorization page sends the window on to the backend's callback page with the
  // attempt's state; the callback approves the attempt before its page is answered, as a real
  // backend has done by the time it shows that page.
  fakes::Reply sign_in_page(const std::string& host, const fakes::RecordedRequest& request) {
    std::string state;
    for (const auto& [name, value] : fakes::RecordedRequest::parse_params(request.query)) {
      if (name == "state") state = value;
    }
    // Written into the page below, so only the characters of an attempt id pass.
    const bool plain = !state.empty() && state.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
    fakes::Reply page;
    page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    std::lock_guard lock(pages_mutex_);
    pages_.push_back(host + request.path);
    if (host == fake_.config().tenant_host && request.path == "/oidc/auth" && plain) {
      auth_state_ = state;
      page.body = "<!doctype html><meta http-equiv=\"refresh\" content=\"0;url=https://" + backend_host_ +
                  "/v1/auth/callback?state=" + state + "\"><title>scan</title>";
    } else if (host == backend_host_ && request.path == "/v1/auth/callback" && state == auth_state_) {
      fake_.approve("e2e-user");
      page.body = "<!doctype html><title>signed in</title>";
    } else {
      page.status = 404;
    }
    return page;
  }

  // The policy allows no inline style, so a style= attribute in markup is a violation too. The
  // window's record spans all its pages since it opened.
  void expect_no_violations(const std::string& where) {
    auto violations = driver_->run("return window.__e2eViolations;");
    ASSERT_TRUE(violations.ok()) << where << ": " << violations.error();
    EXPECT_EQ(*violations, json::array()) << where;
  }

  std::vector<std::string> served_pages() {
    std::lock_guard lock(pages_mutex_);
    return pages_;
  }

  static bool until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);  // the poll's pace, not a wait for anything
    }
  }

  void shot(const std::string& name) {
    auto picture = driver_->in_session("GET", "/screenshot");
    if (!picture.ok() || !picture->is_string()) return;
    auto bytes = base::base64_decode(picture->get<std::string>());
    if (bytes) std::ofstream(fs::path(E2E_SCREENSHOTS) / (name + ".png"), std::ios::binary) << *bytes;
  }

  // Waits until the function body `condition` (run in the page, `arguments` as given) answers
  // true; fails the step with a screenshot of where it stopped.
  ::testing::AssertionResult wait_for(const std::string& step, const std::string& condition,
                                      const json& args = json::array()) {
    std::string last;
    bool held = until(kStepLimit, [&] {
      auto answer = driver_->run(condition, args);
      if (!answer.ok()) {
        last = answer.error();
        return false;
      }
      return answer->is_boolean() && answer->get<bool>();
    });
    if (held) return ::testing::AssertionSuccess();
    shot("failed-" + step);
    return ::testing::AssertionFailure() << step << ": the page never showed it (" << condition << ") " << last;
  }

  ::testing::AssertionResult click(const std::string& step, const std::string& css) {
    auto element = driver_->find(css);
    if (!element.ok()) return ::testing::AssertionFailure() << step << ": " << element.error();
    auto clicked = driver_->in_session("POST", "/element/" + *element + "/click", json::object());
    if (!clicked.ok()) return ::testing::AssertionFailure() << step << ": " << clicked.error();
    return ::testing::AssertionSuccess();
  }

  // Real key events into the element (WebDriver's "send keys").
  ::testing::AssertionResult type(const std::string& step, const std::string& css, const std::string& text) {
    auto element = driver_->find(css);
    if (!element.ok()) return ::testing::AssertionFailure() << step << ": " << element.error();
    auto typed = driver_->in_session("POST", "/element/" + *element + "/value", {{"text", text}});
    if (!typed.ok()) return ::testing::AssertionFailure() << step << ": " << typed.error();
    return ::testing::AssertionSuccess();
  }

  support::TempDir dir_{"stallhand-e2e"};
  fs::path home_;
  std::unique_ptr<support::PrivateBus> bus_;
  std::vector<std::string> env_;
  pid_t keyring_ = -1;
  pid_t driver_pid_ = -1;
  fakes::FakeMaker fake_;
  std::string backend_host_;
  std::mutex pages_mutex_;
  std::vector<std::string> pages_;  // host and path of every page the proxy served
  std::string auth_state_;
  std::unique_ptr<fakes::ConnectProxy> proxy_;  // after the fake: it approves there
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(EndToEnd, NewUserWalksThroughTheDemoWorkspace) {
  // The sign-in gate.
  ASSERT_TRUE(wait_for("gate", "const gate = document.querySelector('.auth-gate');"
                               "return !!gate && gate.querySelector('h1').textContent === '栗舍' &&"
                               " gate.textContent.includes('微信扫码登录');"));
  shot("01-gate");

  // Signing in: the sign-in window shows the tenant's page, which goes on to the backend's
  // callback; the window hides, and once the callback page has loaded, product-login-returned
  // makes the interface poll at once. The interface's 2-second poll is held back meanwhile, so
  // that only that event can bring the welcome dialog.
  ASSERT_TRUE(driver_->run("const tick = window.setInterval; window.__e2eSetInterval = tick;"
                           "window.setInterval = (fn, ms, ...rest) =>"
                           "  tick(ms === 2000 ? () => { if (!window.__e2eHoldPoll) fn(); } : fn, ms, ...rest);"
                           "window.__e2eHoldPoll = true;").ok());
  ASSERT_TRUE(click("sign-in", "[data-action=\"product-login\"]"));
  ASSERT_TRUE(wait_for("welcome", "return !!document.querySelector('#modal #profile-name');"));
  EXPECT_EQ(served_pages(), (std::vector<std::string>{fake_.config().tenant_host + "/oidc/auth",
                                                      backend_host_ + "/v1/auth/callback"}));
  ASSERT_TRUE(driver_->run("window.setInterval = window.__e2eSetInterval; window.__e2eHoldPoll = false;").ok());
  shot("02-welcome");
  ASSERT_TRUE(type("nickname", "#profile-name", "Lin"));
  ASSERT_TRUE(type("phone", "#profile-phone", "13800138000"));
  ASSERT_TRUE(wait_for("typed", "return document.getElementById('profile-name').value === 'Lin' &&"
                                " document.getElementById('profile-phone').value === '13800138000';"));
  ASSERT_TRUE(click("save profile", "[data-action=\"product-profile-save\"]"));
  ASSERT_TRUE(wait_for("survey", "return !!document.querySelector('[data-action=\"product-survey-later\"]');"));
  shot("03-survey");
  ASSERT_TRUE(click("survey later", "[data-action=\"product-survey-later\"]"));

  // The demo workspace: a new user starts in their own (empty) one and switches over.
  ASSERT_TRUE(wait_for("own workspace", "return !!document.querySelector('.mode-switch [data-mode=\"live\"].selected') &&"
                                        " !document.querySelector('#modal #profile-name');"));
  ASSERT_TRUE(click("demo workspace", ".mode-switch [data-mode=\"demo\"]"));
  ASSERT_TRUE(wait_for("workspace", "const demo = document.querySelector('.mode-switch [data-mode=\"demo\"]');"
                                    "return !!demo && demo.classList.contains('selected') &&"
                                    " demo.textContent === '演示空间' && !!document.querySelector('.demo-banner') &&"
                                    " !document.querySelector('#modal #profile-name');"));
  ASSERT_TRUE(wait_for("home figures", "return document.querySelectorAll('.stat-grid > *').length === 4;"));
  shot("04-workspace");

  // The chat desk: a demo conversation, a reply sent with Enter, kept over a reload.
  const std::string reply = "Reply from the end-to-end test";
  ASSERT_TRUE(click("chat page", ".nav [data-page=\"chat\"]"));
  ASSERT_TRUE(wait_for("conversations", "return !!document.querySelector('#desk-sessions .session-row');"));
  ASSERT_TRUE(click("conversation", "#desk-sessions .session-row"));
  ASSERT_TRUE(wait_for("composer", "return !!document.querySelector('#desk-sessions .session-row.selected') &&"
                                   " !!document.getElementById('message-input');"));
  auto key = driver_->run("return document.querySelector('#desk-sessions .session-row.selected').dataset.session;");
  ASSERT_TRUE(key.ok() && key->is_string()) << (key.ok() ? key->dump() : key.error());
  ASSERT_TRUE(type("reply", "#message-input", reply));
  ASSERT_TRUE(type("enter", "#message-input", "\uE007"));
  const std::string sent = "const list = document.getElementById('desk-messages');"
                           "return !!list && list.textContent.includes(arguments[0]) &&"
                           " list.textContent.includes('本地演示');";
  ASSERT_TRUE(wait_for("sent", sent, json::array({reply})));
  shot("05-chat-sent");
  ASSERT_TRUE(driver_->in_session("POST", "/refresh", json::object()).ok());
  // A reloaded page opens the user's own workspace again, and asks for the postponed survey.
  ASSERT_TRUE(wait_for("reloaded", "return !!document.querySelector('[data-action=\"product-survey-later\"]');"));
  ASSERT_TRUE(click("survey later again", "[data-action=\"product-survey-later\"]"));
  ASSERT_TRUE(click("demo workspace again", ".mode-switch [data-mode=\"demo\"]"));
  ASSERT_TRUE(wait_for("demo again", "return !!document.querySelector('.demo-banner');"));
  ASSERT_TRUE(click("chat page again", ".nav [data-page=\"chat\"]"));
  const std::string row = "#desk-sessions .session-row[data-session=\"" + key->get<std::string>() + "\"]";
  ASSERT_TRUE(wait_for("conversation again", "return !!document.querySelector(arguments[0]);", json::array({row})));
  ASSERT_TRUE(click("conversation again", row));
  ASSERT_TRUE(wait_for("kept", sent, json::array({reply})));
  shot("06-chat-reloaded");

  // The rental board: the demo's 25 devices, bars and the today line; a bar opens the drawer.
  ASSERT_TRUE(click("rental page", ".nav [data-page=\"rental\"]"));
  ASSERT_TRUE(wait_for("board", "const grid = document.querySelector('.rental-grid');"
                                "return !!grid && grid.querySelectorAll('.rental-row:not(.rental-head)').length === 25 &&"
                                " !!grid.querySelector('.rental-bar') && !!grid.querySelector('.rental-today-line');"));
  shot("07-rental");
  ASSERT_TRUE(click("bar", ".rental-grid .rental-bar"));
  // The drawer's title is drawn inside the component's own tree.
  ASSERT_TRUE(wait_for("drawer", "const drawer = document.querySelector('#drawer wa-drawer');"
                                 "return !!drawer && drawer.open === true && (drawer.getAttribute('label') === arguments[0] ||"
                                 " (!!drawer.shadowRoot && drawer.shadowRoot.textContent.includes(arguments[0])) ||"
                                 " drawer.textContent.includes(arguments[0]));",
                       json::array({"订单与租赁排期"})));
  shot("08-rental-drawer");

  // What only the real web view can answer.
  auto uuid = driver_->run("return typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : null;");
  ASSERT_TRUE(uuid.ok()) << uuid.error();
  ASSERT_TRUE(uuid->is_string() && uuid->get<std::string>().size() == 36) << uuid->dump();
  std::ifstream in(E2E_TEMPLATE, std::ios::binary);
  std::string workbook((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(workbook.empty());
  auto sheets = driver_->in_session(
      "POST", "/execute/async",
      {{"script",
        "const [text, done] = arguments;"
        "const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));"
        "const worker = new Worker(new URL('vendor/excel-worker.js', location.href), { type: 'module' });"
        "worker.onmessage = (event) => { worker.terminate(); done(event.data); };"
        "worker.onerror = (event) => done({ error: String(event.message) });"
        "worker.postMessage({ buffer: bytes.buffer }, [bytes.buffer]);"},
       {"args", json::array({base::base64_encode(workbook)})}});
  ASSERT_TRUE(sheets.ok()) << sheets.error();
  EXPECT_EQ(*sheets, json::parse(R"({"result": {"sheets": ["设备导入", "填写示例", "填写说明"]}})"));

  ASSERT_TRUE(click("close drawer", "[data-action=\"rental-drawer-close\"]"));
  ASSERT_TRUE(wait_for("drawer closed", "const drawer = document.querySelector('#drawer wa-drawer');"
                                        "return !drawer || drawer.open !== true;"));

  // A detached window: the shop of the open conversation on its own, then back to the main window.
  ASSERT_TRUE(click("chat page for the window", ".nav [data-page=\"chat\"]"));
  ASSERT_TRUE(wait_for("conversation for the window", "return !!document.querySelector(arguments[0]);", json::array({row})));
  ASSERT_TRUE(click("conversation for the window", row));
  ASSERT_TRUE(wait_for("selected for the window", "return !!document.querySelector(arguments[0] + '.selected');",
                       json::array({row})));
  auto shop = driver_->run("return document.querySelector('#desk-sessions .session-row.selected').dataset.account;");
  ASSERT_TRUE(shop.ok() && shop->is_string()) << (shop.ok() ? shop->dump() : shop.error());
  auto main_handle = driver_->in_session("GET", "/window");
  ASSERT_TRUE(main_handle.ok()) << main_handle.error();
  auto handles = [&] {
    auto all = driver_->in_session("GET", "/window/handles");
    return all.ok() ? *all : json::array();
  };
  ASSERT_TRUE(click("detach", "[data-action=\"window-account\"]"));
  ASSERT_TRUE(until(kStepLimit, [&] { return handles().size() == 2; })) << "no second window: " << handles().dump();
  json detached;
  for (const auto& handle : handles()) {
    if (handle != *main_handle) detached = handle;
  }
  ASSERT_TRUE(driver_->in_session("POST", "/window", {{"handle", detached}}).ok());
  ASSERT_TRUE(wait_for("detached desk", "const chips = [...document.querySelectorAll('.account-chip')];"
                                        "return !!document.querySelector('[data-action=\"window-return\"]') &&"
                                        " chips.length === 1 && chips[0].dataset.chatAccount === arguments[0];",
                       json::array({*shop})));
  shot("09-detached");
  expect_no_violations("the detached window");
  // The click closes the very window it is sent to: WebDriver may find that window gone before it
  // can answer the click, which is the step succeeding.
  if (auto returned = click("return", "[data-action=\"window-return\"]"); !returned) {
    ASSERT_NE(std::string(returned.message()).find("no such window"), std::string::npos) << returned.message();
  }
  ASSERT_TRUE(until(kStepLimit, [&] { return handles().size() == 1; })) << "the detached window stayed";
  ASSERT_TRUE(driver_->in_session("POST", "/window", {{"handle", *main_handle}}).ok());
  ASSERT_TRUE(wait_for("returned shop", "const chip = document.querySelector('.account-chip.selected');"
                                        "return !!chip && chip.dataset.chatAccount === arguments[0];",
                       json::array({*shop})));

  // Signing out returns to the gate.
  ASSERT_TRUE(click("account", "[data-action=\"product-account\"]"));
  ASSERT_TRUE(wait_for("account dialog", "return !!document.querySelector('#modal [data-action=\"product-logout\"]');"));
  ASSERT_TRUE(click("sign out", "#modal [data-action=\"product-logout\"]"));
  ASSERT_TRUE(wait_for("gate again", "return !!document.querySelector('.auth-gate');"));
  shot("10-signed-out");
  expect_no_violations("the main window");
}

}  // namespace
