// The login watcher and `login::begin` headless: scripted cookie reads, a fake clock and loop,
// and the recording shell. Each pass, save and check goes through the same ports the application
// fills with the real shell, runtime and store.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <utility>

#include "core/state.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "market/accounts.hpp"
#include "market/login/login.hpp"
#include "market/login/status.hpp"
#include "market/login/watcher.hpp"
#include "store/database.hpp"
#include "store/records.hpp"
#include "support/state.hpp"

using base::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kScan = "等待扫码并在手机上确认登录，每秒自动检测…";
constexpr const char* kSeen = "已检测到登录凭据，正在确认状态…";
constexpr const char* kToken = "已检测到账号，等待闲鱼网页初始化接口令牌…";
constexpr const char* kReadFailed = "暂时无法读取登录窗口，正在自动重试…";
constexpr const char* kSavingText = "正在保存本机登录态并验证账号";
constexpr const char* kClosed = "登录窗口已关闭，自动检测已停止";
constexpr const char* kDone = "登录成功，账号已自动添加";

mtop::CookieJar jar(std::string unb = "2200", std::string tk = "tk1_100", std::string c2 = "c2") {
  mtop::CookieJar j{{"unb", unb}, {"cookie2", c2}, {"_m_h5_tk", tk}, {"cna", "x"}};
  if (tk.empty()) j.erase("_m_h5_tk");
  return j;
}

// The worker pool and timer of the runtime, as a queue ordered by due time on a fake clock.
struct Loop {
  std::int64_t now = 5'000'000;
  std::multimap<std::int64_t, std::function<void()>> due;
  void post(std::int64_t delay, std::function<void()> fn) { due.emplace(now + delay, std::move(fn)); }
  void run_ready() {
    while (!due.empty() && due.begin()->first <= now) {
      auto fn = std::move(due.begin()->second);
      due.erase(due.begin());
      fn();
    }
  }
  void advance(std::chrono::milliseconds by) {
    const std::int64_t end = now + by.count();
    while (!due.empty() && due.begin()->first <= end) {
      now = std::max(now, due.begin()->first);
      run_ready();
    }
    now = end;
  }
};

class Watch : public ::testing::Test {
 protected:
  Watch() {
    monitor = std::make_shared<login::Monitor>([this](const login::LoginStatus& s) { events.push_back(s); });
    auto p = std::make_shared<login::WatcherPorts>();
    p->spawn = [this](std::function<void()> fn) { ++watchers_spawned, loop.post(0, std::move(fn)); };
    p->sleep = [this](std::chrono::milliseconds d, std::function<void()> fn) { loop.post(d.count(), std::move(fn)); };
    p->steady_ms = [this] { return loop.now; };
    p->window_present = [this] { return window; };
    p->read_cookies = [this](std::function<void(base::Result<mtop::CookieJar>)> then) {
      ++reads;
      base::Result<mtop::CookieJar> next = base::fail("无法读取登录窗口 Cookie");
      if (!script.empty()) {
        next = script.front();
        if (script.size() > 1) script.pop_front();
      }
      loop.post(0, [then, next] { then(next); });
    };
    p->read_owner = [this] { return owner; };
    p->lock_operation = [this](std::function<void(base::AsyncMutex::Guard)> then) { operation.async_lock(std::move(then)); };
    p->save = [this](mtop::CookieJar j, std::string name, std::function<void(std::optional<base::Result<json>>)> then) {
      saves.push_back(name);
      lock_held_in_save = !operation.try_lock().has_value();
      auto answer = save_answer ? *save_answer
                                : std::optional<base::Result<json>>(json{{"id", "live-" + j.at("unb")}});
      if (hold_save) {
        pending_save = [then, answer] { then(answer); };
      } else {
        loop.post(0, [then, answer] { then(answer); });
      }
    };
    p->verify = [this](std::string id, std::function<void(base::Result<json>)> then) {
      checks.push_back(id);
      lock_free_in_check = operation.try_lock().has_value();
      loop.post(0, [then, answer = check_answer] { then(answer); });
    };
    p->finish = [this] { ++finished; };
    ports = p;
  }

  // A detection started as login::begin starts it, with its watcher.
  std::string start(std::string name = "") {
    std::string attempt = login::start_detection(*monitor).value();
    login::spawn_watcher(monitor, ports, attempt, std::move(name));
    loop.run_ready();
    return attempt;
  }
  login::LoginStatus now() { return login::snapshot(*monitor).value(); }
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.phase + " " + e.message);
    return out;
  }

  Loop loop;
  std::shared_ptr<login::Monitor> monitor;
  std::shared_ptr<const login::WatcherPorts> ports;
  std::vector<login::LoginStatus> events;
  std::deque<base::Result<mtop::CookieJar>> script;
  bool window = true;
  std::optional<std::string> owner = "u1";
  base::AsyncMutex operation;
  std::optional<std::optional<base::Result<json>>> save_answer;
  bool hold_save = false;
  std::function<void()> pending_save;
  base::Result<json> check_answer = json{{"ok", true}};
  std::vector<std::string> saves, checks;
  int reads = 0, finished = 0, watchers_spawned = 0;
  bool lock_held_in_save = false, lock_free_in_check = false;
};

TEST_F(Watch, SavesAfterTheSameLoginInTwoReadsAndEndsComplete) {
  script = {jar(), jar()};
  std::string attempt = start("二号店");
  EXPECT_EQ(now().message, kSeen);
  EXPECT_TRUE(saves.empty());
  loop.advance(1s);
  EXPECT_EQ(saves, std::vector<std::string>{"二号店"});
  EXPECT_EQ(checks, std::vector<std::string>{"live-2200"});
  EXPECT_TRUE(lock_held_in_save);
  EXPECT_TRUE(lock_free_in_check);
  EXPECT_EQ(finished, 1);
  login::LoginStatus s = now();
  EXPECT_EQ(s.attempt, attempt);
  EXPECT_EQ(s.phase, "complete");
  EXPECT_EQ(s.message, kDone);
  EXPECT_EQ(s.accountId, "live-2200");
  // One event per change, none for the start of the detection, each with its revision.
  EXPECT_EQ(phases(), (std::vector<std::string>{"waiting " + std::string(kSeen), "saving " + std::string(kSavingText),
                                                "verifying 账号凭据已保存，正在自动校验登录…", "complete " + std::string(kDone)}));
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].revision, 2 + i);
  EXPECT_FALSE(events[1].accountId);
  EXPECT_EQ(events[2].accountId, "live-2200");
  // The jar's values never reach what the user is shown.
  for (const auto& e : events) EXPECT_EQ(e.message.find("tk1_100"), std::string::npos) << e.message;
  EXPECT_EQ(reads, 2);
  loop.advance(5s);
  EXPECT_EQ(reads, 2);  // the watcher has ended

  // The window closing after completion is no change.
  login::on_login_window_event(*monitor);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(Watch, AChangedTokenOrAFailedReadRestartsTheWait) {
  script = {jar("2200", "tk1"), jar("2200", "tk2"), base::fail("x"), jar("2200", "tk2"), jar("2200", "tk2")};
  start();
  loop.advance(1s);  // tk2 differs from tk1
  EXPECT_TRUE(saves.empty());
  loop.advance(1s);  // a failed read forgets tk2
  EXPECT_EQ(now().message, kReadFailed);
  loop.advance(1s);
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(now().message, kSeen);
  loop.advance(1s);
  EXPECT_EQ(saves.size(), 1u);
  // The same message twice in a row is one change.
  EXPECT_EQ(phases()[0], "waiting " + std::string(kSeen));
  EXPECT_EQ(phases()[1], "waiting " + std::string(kReadFailed));
  EXPECT_EQ(phases()[2], "waiting " + std::string(kSeen));
  EXPECT_EQ(phases()[3], "saving " + std::string(kSavingText));
}

TEST_F(Watch, TheWaitingMessageSaysWhatTheJarLacks) {
  struct Case {
    const char* what;
    mtop::CookieJar jar;
    const char* message;
  } cases[] = {
      {"nothing yet", {{"cna", "x"}}, kScan},
      {"unb with a letter", jar("22a0"), kScan},
      {"empty cookie2", jar("2200", "tk", ""), kScan},
      {"no token", jar("2200", ""), kToken},
      {"all three", jar(), kSeen},
      // Not a valid jar (a name with a dot), so never saved, yet its login cookies are there.
      {"an odd cookie beside", [] { auto j = jar(); j["a.b"] = "1"; return j; }(), kSeen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script = {c.jar};
    start();
    EXPECT_EQ(now().phase, "waiting");
    EXPECT_EQ(now().message, c.message);
    EXPECT_TRUE(saves.empty());
  }
}

TEST_F(Watch, GivesUpAfterTenMinutesOfTheMonotonicClock) {
  script = {jar("x")};
  start();
  loop.advance(598s);
  EXPECT_EQ(now().phase, "waiting");
  const int reads_before = reads;
  loop.advance(2s);
  EXPECT_EQ(now().phase, "timeout");
  EXPECT_EQ(now().message, "等待登录已超过 10 分钟，检测已暂停；点击登录按钮可继续");
  EXPECT_LE(reads - reads_before, 1);
  const int reads_at_end = reads;
  loop.advance(10s);
  EXPECT_EQ(reads, reads_at_end);
  EXPECT_EQ(events.back().phase, "timeout");
}

TEST_F(Watch, ClosingTheWindowCancelsOnlyAWaitingDetection) {
  script = {jar("x")};
  start();
  login::on_login_window_event(*monitor);
  EXPECT_EQ(now().phase, "cancelled");
  EXPECT_EQ(now().message, kClosed);
  const int r = reads;
  loop.advance(3s);
  EXPECT_EQ(reads, r);

  // A window found missing by the watcher ends the same way.
  events.clear();
  start();
  window = false;
  loop.advance(1s);
  EXPECT_EQ(now().phase, "cancelled");
  EXPECT_EQ(events.size(), 2u);

  // While saving, the close changes nothing: the save goes on and the check runs.
  window = true;
  events.clear();
  script = {jar()};
  hold_save = true;
  start();
  loop.advance(1s);
  ASSERT_EQ(now().phase, "saving");
  window = false;
  login::on_login_window_event(*monitor);
  EXPECT_EQ(now().phase, "saving");
  pending_save();
  loop.run_ready();
  EXPECT_EQ(now().phase, "complete");
  EXPECT_EQ(finished, 1);
}

TEST_F(Watch, AnOwnerChangeBeforeTheSaveEndsTheAttemptWithoutWriting) {
  script = {jar()};
  // The product user holds the operation lock while switching.
  std::optional<base::AsyncMutex::Guard> switching = operation.try_lock();
  start();
  loop.advance(1s);
  ASSERT_EQ(now().phase, "saving");
  owner = "u2";
  switching->release();
  loop.run_ready();
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(now().phase, "error");
  EXPECT_EQ(now().message, "栗舍账号已切换，本次登录未保存，请重新扫码登录");
  EXPECT_TRUE(operation.try_lock().has_value());

  // Signed out (no owner) against an owner counts as a change too.
  owner = std::nullopt;
  start();
  owner = "";
  loop.advance(1s);
  EXPECT_EQ(now().phase, "error");
  EXPECT_TRUE(saves.empty());
}

TEST_F(Watch, FailuresOfTheSaveAndOfTheCheck) {
  struct Case {
    const char* what;
    std::optional<base::Result<json>> save;
    base::Result<json> check;
    const char* phase;
    std::string message;
    bool checked;
  } cases[] = {
      {"the add fails", base::Result<json>(base::fail("登录凭据与账号不匹配")), json{}, "error", "登录凭据与账号不匹配", false},
      {"the job did not run", std::nullopt, json{}, "error", "保存账号失败，登录窗口已保留，请重新尝试", false},
      {"the check fails", base::Result<json>(json{{"id", "live-2200"}}), base::fail("AUTH: 登录已过期，请重新登录账号"),
       "complete", "账号已保存，但接口校验未通过：AUTH: 登录已过期，请重新登录账号。登录窗口已保留。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script = {jar()};
    save_answer = c.save;
    check_answer = c.check;
    checks.clear();
    start();
    loop.advance(1s);
    EXPECT_EQ(now().phase, c.phase);
    EXPECT_EQ(now().message, c.message);
    EXPECT_EQ(!checks.empty(), c.checked);
    EXPECT_EQ(finished, 0);  // the login window stays open
    EXPECT_TRUE(operation.try_lock().has_value());
  }
  EXPECT_EQ(now().accountId, "live-2200");
}

TEST_F(Watch, ANewAttemptRetiresTheOldWatcher) {
  script = {jar("x")};
  std::string first = start();
  std::string second = start();
  EXPECT_NE(first, second);
  const int before = reads;
  loop.advance(1s);
  EXPECT_EQ(reads - before, 1);  // one watcher left
  EXPECT_FALSE(login::update_status(*monitor, first, "error", "x"));
}

// ---- login::begin over the recording shell --------------------------------------------------

// The recording shell, with a hook run once right after `login::begin` first asks whether the
// login window exists: where a second begin arriving at that moment lands.
class HookedShell : public fakes::Shell {
 public:
  bool exists(const std::string& label) override {
    const bool there = fakes::Shell::exists(label);
    if (label == "login" && after_exists) std::exchange(after_exists, nullptr)();
    return there;
  }
  std::function<void()> after_exists;
};

class Begin : public Watch {
 protected:
  Begin() {
    monitor = std::make_shared<login::Monitor>(login::notify_main_window(shell));
    (void)shell.build_window(main_window());
    auto p = std::make_shared<login::WatcherPorts>(*ports);
    p->window_present = [this] { return shell.exists("login"); };
    ports = p;
    context = {.shell = &shell, .monitor = monitor, .ports = ports, .site = site,
               .new_window_handler = [](std::string_view) { return false; }};
  }
  static platform::WindowSpec main_window() {
    platform::WindowSpec w;
    w.label = "main";
    w.url = "app://localhost/index.html";
    w.bridge = true;
    w.navigation_filter = [](std::string_view) { return true; };
    return w;
  }
  login::LoginStatus begin(std::string name = "") {
    auto r = login::begin(context, name);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    loop.run_ready();
    return r.ok() ? *r : login::LoginStatus{};
  }

  HookedShell shell;
  mtop::Config site{.web_origin = "https://127.0.0.1:9"};
  login::Context context;
};

TEST_F(Begin, OpensThePrivateLoginWindowAndStartsOneWatcher) {
  script = {jar("x")};
  login::LoginStatus s = begin("店");
  EXPECT_EQ(s.phase, "waiting");
  EXPECT_EQ(s.message, "正在等待扫码登录，每秒自动检测…");
  EXPECT_EQ(s.revision, 1u);
  EXPECT_EQ(s.attempt.size(), 36u);
  auto w = shell.window("login");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->window_spec.title, "登录闲鱼 · 扫码后自动识别，无需返回点击");
  EXPECT_EQ(w->window_spec.width, 1120);
  EXPECT_EQ(w->window_spec.height, 800);
  EXPECT_EQ(w->window_spec.url, "https://127.0.0.1:9/im");
  EXPECT_TRUE(w->window_spec.private_data);
  EXPECT_FALSE(w->bridge);
  EXPECT_FALSE(shell.page_requests_new_window("login", "https://www.goofish.com/"));
  EXPECT_TRUE(shell.user_navigates("login", "https://passport.goofish.com/x"));
  EXPECT_FALSE(shell.user_navigates("login", "http://www.goofish.com/"));

  // Again while waiting: the same attempt and revision, the window brought forward, no watcher.
  const int spawned = watchers_spawned;
  login::LoginStatus again = begin("另一个名字");
  EXPECT_EQ(again.attempt, s.attempt);
  EXPECT_EQ(again.revision, now().revision);
  EXPECT_EQ(watchers_spawned, spawned);
  EXPECT_EQ(shell.focused(), std::vector<std::string>{"login"});

  // The events go to the main window only.
  loop.advance(1s);
  ASSERT_FALSE(shell.events().empty());
  for (const auto& e : shell.events()) {
    EXPECT_EQ(e.name, "login-status");
    EXPECT_EQ(e.to, "main");
    EXPECT_EQ(e.reached, std::vector<std::string>{"main"});
  }

  // The user closes the window: cancelled.
  ASSERT_TRUE(shell.destroy("login").ok());
  EXPECT_EQ(now().phase, "cancelled");
}

// The seller gives the login up from the main window: its window goes whenever the core waits
// for the seller, and a detection still waiting ends as a closed window ends it; an attempt that
// timed out keeps its end; a shop being saved is saved all the same.
TEST_F(Begin, GivingTheLoginUpClosesItsWindowUnlessAShopIsBeingSaved) {
  struct Case {
    const char* name;
    std::function<void()> reach;  // after login::begin
    std::string phase, message;
    bool window_stays;
  } cases[] = {
      {"waiting", [] {}, "cancelled", kClosed, false},
      {"timed out", [this] { loop.advance(600s); }, "timeout", "等待登录已超过 10 分钟，检测已暂停；点击登录按钮可继续", false},
      {"saving", [this] {
         script = {jar()};
         hold_save = true;
         loop.advance(2s);
       }, "saving", kSavingText, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = {jar("x")};
    begin();
    c.reach();
    const login::LoginStatus before = now();
    const std::size_t events_before = shell.events().size();
    auto r = login::cancel(context);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, now());
    EXPECT_EQ(now().phase, c.phase);
    EXPECT_EQ(now().message, c.message);
    EXPECT_EQ(shell.exists("login"), c.window_stays);
    // Only a change is announced, to the main window.
    const bool changed = now().revision != before.revision;
    EXPECT_EQ(changed, before.phase == "waiting");
    EXPECT_EQ(shell.events().size(), events_before + (changed ? 1 : 0));
  }
}

// The seller gives the login up just as the watcher finds it stable: the cancel has read the
// record while it was still waiting, and the watcher moves on to saving the shop before the cancel
// acts. The shop is saved into the store and checked all the same, and the seller is told so, not
// that the detection stopped.
TEST_F(Begin, ALoginGivenUpAsItsShopIsBeingSavedEndsWithTheShopSavedAndChecked) {
  std::shared_ptr<service::State> state = support::make_state({.keyring = std::make_shared<fakes::MemorySecretStore>()});
  auto p = std::make_shared<login::WatcherPorts>(*ports);
  // The save writes the store once the test lets it finish.
  p->save = [this, state](mtop::CookieJar j, std::string name,
                          std::function<void(std::optional<base::Result<json>>)> then) {
    saves.push_back(name);
    pending_save = [state, j, name, then] { then(service::add_account(*state, j, name)); };
  };
  ports = context.ports = p;

  script = {jar()};
  begin("扫码店");
  ASSERT_EQ(now().message, kSeen);
  // The second read, the same login, comes in while the cancel asks after the login window.
  shell.after_exists = [this] { loop.advance(1s); };
  auto given_up = login::cancel(context);
  ASSERT_TRUE(given_up.ok()) << given_up.error();
  ASSERT_EQ(saves.size(), 1u);
  pending_save();
  loop.run_ready();

  std::vector<std::string> shown;
  for (const auto& e : shell.events()) {
    json status = json::parse(e.payload);
    shown.push_back(status["phase"].get<std::string>() + " " + status["message"].get<std::string>());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"waiting " + std::string(kSeen), "saving " + std::string(kSavingText),
                                             "verifying 账号凭据已保存，正在自动校验登录…",
                                             "complete " + std::string(kDone)}));
  EXPECT_EQ(checks, std::vector<std::string>{"live-2200"});
  EXPECT_EQ(now().accountId, "live-2200");
  auto guard = state->db->lock();
  ASSERT_TRUE(guard.ok());
  auto account = store::get_record(guard->conn(), "accounts", "live-2200", "live-2200");
  ASSERT_TRUE(account.ok()) << account.error();
  EXPECT_EQ((*account)["name"], "扫码店");
}

TEST_F(Begin, AfterATimeoutTheOpenWindowGetsANewAttempt) {
  script = {jar("x")};
  login::LoginStatus first = begin();
  loop.advance(600s);
  ASSERT_EQ(now().phase, "timeout");
  const std::uint64_t revision = now().revision;
  const int spawned = watchers_spawned;
  login::LoginStatus second = begin();
  EXPECT_NE(second.attempt, first.attempt);
  EXPECT_EQ(second.revision, revision + 1);
  EXPECT_EQ(second.phase, "waiting");
  EXPECT_EQ(watchers_spawned, spawned + 1);
  EXPECT_EQ(shell.focused(), std::vector<std::string>{"login"});
  EXPECT_TRUE(shell.exists("login"));
}

TEST_F(Begin, AWindowThatCannotBeBuiltEndsTheAttemptInError) {
  shell.fail("build login");
  auto r = login::begin(context, "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法打开登录窗口");
  EXPECT_EQ(now().phase, "error");
  EXPECT_EQ(now().message, "无法打开登录窗口，请重新尝试");
  EXPECT_EQ(watchers_spawned, 0);
}

TEST_F(Begin, TwoBeginsAtOnceLeaveOneWindowAndOneLiveWatcher) {
  script = {jar("x")};
  // The second begin arrives while the first is still opening the window: it joins the first.
  base::Result<login::LoginStatus> second = base::fail("not called");
  shell.after_exists = [&] { second = login::begin(context, "二"); };
  login::LoginStatus first = begin("一");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first.phase, "waiting");
  EXPECT_EQ(now().attempt, first.attempt);
  EXPECT_EQ(now().phase, "waiting");
  EXPECT_TRUE(shell.exists("login"));
  EXPECT_EQ(watchers_spawned, 1);
  // The one watcher is the current attempt's: it keeps reading.
  const int before = reads;
  loop.advance(2s);
  EXPECT_GT(reads, before);
  EXPECT_EQ(now().phase, "waiting");
  // Once the first has finished, a begin is its own again (here: only the focus of an active one).
  login::LoginStatus third = begin();
  EXPECT_EQ(third.attempt, first.attempt);
  EXPECT_EQ(watchers_spawned, 1);
}

}  // namespace
