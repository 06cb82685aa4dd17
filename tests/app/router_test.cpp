// The request router as a plain function: caller checks, the sign-in gate, the detached-window
// guard, the routing table, the after-action steps and the arms the router carries out itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/chat_windows.hpp"
#include "base/codec.hpp"
#include "base/json_written.hpp"
#include "router_harness.hpp"
#include "support/temp_dir.hpp"
#include "store/records.hpp"

using base::json;
using routertest::Harness;
using routertest::kAppUrl;

namespace {

std::string error_of(const base::Result<json>& r) { return r.ok() ? "<ok " + r->dump() + ">" : r.error(); }

// ---- who is calling ---------------------------------------------------------------------------

TEST(RouterCallerChecks, RefuseBeforeAnythingIsRead) {
  Harness h;
  h.detached("A");
  struct Case {
    std::string label, url, action, error;
  } cases[] = {
      // The sign-in window is refused whatever it asks, even the poll of its own sign-in.
      {"product-login", kAppUrl, "app_auth_poll", "登录窗口不能访问工作台数据"},
      {"product-login", "https://login.example.com/", "snapshot", "登录窗口不能访问工作台数据"},
      {"main", "", "snapshot", "无法确认窗口来源"},
      {"main", "app://localhost/a b", "snapshot", "无法确认窗口来源"},
      {"main", "https://www.goofish.com/im", "snapshot", "当前窗口无权访问本地数据"},
      {"main", "http://localhost/index.html", "window_context", "当前窗口无权访问本地数据"},
      {"chat-A-", "https://www.goofish.com/", "window_context", "当前窗口无权访问本地数据"},
      // Our own page in a window the core did not open as a detached chat window.
      {"chat-unknown", kAppUrl, "window_context", "当前窗口无权访问本地数据"},
      {"official-A", kAppUrl, "window_context", "当前窗口无权访问本地数据"},
      {"login", kAppUrl, "window_close", "当前窗口无权访问本地数据"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.url + " " + c.action);
    EXPECT_EQ(error_of(h.call(c.action, json::object(), c.label, c.url)), c.error);
  }
  EXPECT_EQ(h.session_reads(), 0);
  EXPECT_TRUE(h.calls().empty());
  EXPECT_TRUE(h.changes().empty());
}

TEST(RouterCallerChecks, ThePageUrlIsTheOneThatCameWithTheMessage) {
  Harness h;
  // The web view has moved on since the message was sent: the router judges the URL it was
  // given and never asks the shell again.
  ASSERT_TRUE(h.shell.user_navigates("main", "https://elsewhere.example/"));
  ASSERT_TRUE(h.call("window_context").ok());
  for (const auto& op : h.shell.log()) EXPECT_NE(op.rfind("page_url", 0), 0u) << op;
}

// ---- the sign-in gate -------------------------------------------------------------------------

TEST(RouterGate, AFailedSessionReadIsTheAnswer) {
  Harness h;
  h.sessions({base::fail("数据库暂时不可用")});
  EXPECT_EQ(error_of(h.call("window_context")), "数据库暂时不可用");
  // The second read (the one the operation event relies on) fails the same way.
  h.sessions({std::optional(routertest::session_of("u1")), base::fail("无法读取登录状态")});
  EXPECT_EQ(error_of(h.call("rule_save")), "无法读取登录状态");
  EXPECT_TRUE(h.calls().empty());
}

TEST(RouterGate, WindowCloseFromADetachedWindowWorksSignedOut) {
  Harness h;
  h.signed_out();
  std::string label = h.detached("A");
  EXPECT_EQ(h.call("snapshot", json::object(), label).error(), app::kAuthRequired);
  ASSERT_TRUE(h.call("window_close", json::object(), label).ok());
  EXPECT_FALSE(h.shell.exists(label));
  EXPECT_FALSE(h.windows->find(label));
  // Gone from the map: its next request (had the page survived) would be refused.
  EXPECT_EQ(error_of(h.call("window_context", json::object(), label)), "当前窗口无权访问本地数据");
}

TEST(RouterGate, RequireProductSession) {
  Harness h;
  auto gate = [&](std::string_view action, bool session) {
    return app::require_product_session(app::route(h.application, action)->row, session);
  };
  EXPECT_TRUE(gate("anything", true).ok());
  EXPECT_TRUE(gate("app_update_check", false).ok());
  EXPECT_EQ(gate("app_update_checks", false).error(), app::kAuthRequired);
  EXPECT_EQ(gate("app_auth_pollx", false).error(), app::kAuthRequired);
}

// ---- the detached-window guard ----------------------------------------------------------------

TEST(RouterGuard, ADetachedWindowActsOnlyOnItsOwnShop) {
  Harness h;
  std::string label = h.detached("A", "s1");
  struct Case {
    std::string action;
    json payload;
    bool allowed;
  } cases[] = {
      {"snapshot", nullptr, true},
      {"window_context", json::object(), true},
      {"capture_image", json::object(), true},
      {"app_auth_status", json::object(), true},
      {"send_text", {{"accountId", "A"}, {"sessionId", "other"}}, true},
      {"send_text", {{"accountId", "B"}}, false},
      {"send_text", json::object(), false},
      {"rule_save", {{"accountId", "a"}}, false},
      {"account_rename", {{"accountId", "A"}}, false},
      {"login_begin", {{"accountId", "A"}}, false},
      {"app_auth_logout", {{"accountId", "A"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " " + c.payload.dump());
    auto r = h.call(c.action, c.payload, label);
    if (c.allowed) {
      EXPECT_NE(error_of(r), "独立窗口只能操作当前账号");
    } else {
      EXPECT_EQ(error_of(r), "独立窗口只能操作当前账号");
    }
  }
  // Refused actions reached no handler.
  for (const auto& call : h.calls()) {
    EXPECT_EQ(call.find("account_rename"), std::string::npos);
    EXPECT_EQ(call.find("app_auth_logout"), std::string::npos);
  }
}

// ---- the action table ---------------------------------------------------------------------

// Every row of the table, and the names that only a prefix or the local dispatcher's default
// catches, as the router must treat them: the handler reached, whether the sign-in gate lets the
// action through without a product session, whether a success announces `workspace-changed`,
// how many backup nudges follow (an arm's own included) and the operation event recorded.
struct RowCase {
  std::string action;
  std::vector<std::string> calls;
  bool open;
  bool changes;
  int nudges;
  std::string event;  // empty: none
  bool detached = false;  // asked from a detached window of the shop (the window actions)
};

const RowCase kRowCases[] = {
    // Telemetry, updates and banners.
    {"app_event", {"telemetry app_event"}, false, false, 0, ""},
    {"app_update_open", {"updates app_update_open"}, true, false, 0, ""},
    {"app_update_check", {"updates app_update_check"}, true, false, 0, ""},
    {"app_update_other", {"local app_update_other"}, false, false, 0, ""},
    {"marketing_banner", {"marketing marketing_banner"}, false, false, 0, ""},
    {"marketing_admin_get", {"marketing marketing_admin_get"}, false, false, 0, ""},
    {"marketing_open", {"marketing marketing_open"}, false, false, 0, "banner_click"},
    {"marketing_admin_save", {"marketing marketing_admin_save"}, false, false, 1, "banner_save"},
    {"marketing_", {"marketing marketing_"}, false, false, 1, ""},
    {"marketing", {"local marketing"}, false, true, 1, ""},
    // Cloud backup.
    {"app_sync_resolve", {"cloud app_sync_resolve"}, false, true, 1, ""},
    {"app_sync_info", {"cloud app_sync_info"}, false, true, 0, ""},
    {"cloud_backup", {"cloud cloud_backup"}, false, true, 0, ""},
    // Product sign-in: quiet, and backing up on its own except when a sign-in starts.
    {"app_auth_poll", {"auth app_auth_poll"}, true, false, 1, ""},
    {"app_auth_start", {"auth app_auth_start"}, true, false, 0, ""},
    {"app_auth_status", {"auth app_auth_status"}, true, false, 1, ""},
    {"app_auth_logout", {"cycle", "auth app_auth_logout"}, true, false, 1, "app_logout"},
    {"app_auth_survey", {"auth app_auth_survey"}, false, false, 1, "survey_submit"},
    {"app_auth_profile", {"auth app_auth_profile"}, false, false, 1, "profile_save"},
    {"app_auth_whatever", {"auth app_auth_whatever"}, false, false, 1, ""},
    // The router's own arms.
    {"snapshot", {"local snapshot", "backup_status"}, false, false, 0, ""},
    {"window_open", {}, false, false, 1, ""},
    {"window_close", {}, true, true, 1, "", true},
    {"window_return", {}, false, false, 1, "", true},
    {"window_context", {}, true, false, 0, ""},
    {"community_posts", {"community community_posts as user-7"}, false, false, 1, ""},
    {"login_begin", {"login_begin 店铺一"}, false, true, 1, "login_begin"},
    {"login_status", {"login_status"}, false, false, 0, ""},
    {"login_cancel", {"login_cancel"}, false, false, 0, ""},
    {"capture_image", {}, false, false, 0, ""},
    {"account_remove", {"local account_remove"}, false, true, 1, "account_remove"},
    {"rental_device_template", {}, false, false, 0, ""},
    // The live executor: every "sync_" action and eight live actions.
    {"sync_", {"service sync_"}, false, true, 1, ""},
    {"sync_unknown", {"service sync_unknown"}, false, true, 1, ""},
    {"send_text", {"service send_text"}, false, true, 1, "send_text"},
    {"send_image", {"service send_image"}, false, true, 1, "send_image"},
    {"upload_image", {"service upload_image"}, false, true, 1, "upload_image"},
    {"clear_unread", {"service clear_unread"}, false, true, 1, "clear_unread"},
    {"query_order", {"service query_order"}, false, true, 1, "query_order"},
    {"polish", {"service polish"}, false, true, 1, "polish"},
    {"remind", {"service remind"}, false, true, 1, "remind"},
    {"delay", {"service delay"}, false, true, 1, "delay"},
    {"sync_items", {"service sync_items"}, false, true, 1, "sync_items"},
    {"sync_staff", {"service sync_staff"}, false, true, 1, "sync_staff"},
    {"sync_orders", {"service sync_orders"}, false, true, 1, "sync_orders"},
    {"sync_profile", {"service sync_profile"}, false, true, 1, "sync_profile"},
    {"sync_sessions", {"service sync_sessions"}, false, true, 1, "sync_sessions"},
    {"sync_messages", {"service sync_messages"}, false, true, 1, "sync_messages"},
    {"sync_customer", {"service sync_customer"}, false, true, 1, "sync_customer"},
    {"sync_chat_orders", {"service sync_chat_orders"}, false, true, 1, "sync_chat_orders"},
    {"sync_sessions_more", {"service sync_sessions_more"}, false, true, 1, "sync_sessions_more"},
    {"sync_messages_more", {"service sync_messages_more"}, false, true, 1, "sync_messages_more"},
    // The local dispatcher: everything else.
    {"syncx", {"local syncx"}, false, true, 1, ""},
    {"Snapshot", {"local Snapshot"}, false, true, 1, ""},
    {"draft_save", {"local draft_save"}, false, true, 1, ""},
    {"", {"local "}, false, true, 1, ""},
    {"rental_devices_import_preview", {"local rental_devices_import_preview"}, false, false, 0, ""},
    {"rule_run", {"local rule_run"}, false, true, 1, "rule_run"},
    {"rule_save", {"local rule_save"}, false, true, 1, "rule_save"},
    {"rule_remove", {"local rule_remove"}, false, true, 1, "rule_remove"},
    {"quick_save", {"local quick_save"}, false, true, 1, "quick_save"},
    {"quick_remove", {"local quick_remove"}, false, true, 1, "quick_remove"},
    {"customer_save", {"local customer_save"}, false, true, 1, "customer_save"},
    {"account_import", {"local account_import"}, false, true, 1, "account_import"},
    {"account_rename", {"local account_rename"}, false, true, 1, "account_rename"},
    {"session_meta_save", {"local session_meta_save"}, false, true, 1, "session_meta_save"},
    {"chat_settings_save", {"local chat_settings_save"}, false, true, 1, "chat_settings_save"},
    {"rental_save", {"local rental_save"}, false, true, 1, "rental_save"},
    {"rental_device_save", {"local rental_device_save"}, false, true, 1, "rental_device_save"},
    {"rental_settings_save", {"local rental_settings_save"}, false, true, 1, "rental_settings_save"},
    {"rental_devices_import", {"local rental_devices_import"}, false, true, 1, "rental_devices_import"},
};

class FakeCapturer : public platform::ScreenCapturer {
 public:
  explicit FakeCapturer(platform::CaptureOutcome outcome, bool throws = false)
      : outcome_(std::move(outcome)), throws_(throws) {}
  platform::CaptureOutcome capture_region(std::size_t) override {
    if (throws_) throw std::runtime_error("tool crashed");
    return outcome_;
  }

 private:
  platform::CaptureOutcome outcome_;
  bool throws_;
};

// A signed-in harness in which every arm can succeed: shop A in the store, a Downloads folder,
// a capturer that is cancelled.
struct RowHarness : Harness {
  explicit RowHarness(const std::filesystem::path& downloads) : Harness(downloads) {
    auto guard = state->db->lock();
    EXPECT_TRUE(store::put_record(guard->conn(), "accounts", "A", "A", {{"id", "A"}}).ok());
    application.services.capturer =
        std::make_shared<FakeCapturer>(platform::CaptureOutcome{platform::CaptureOutcome::Status::cancelled, ""});
  }
};

TEST(RouterTable, EveryRow) {
  support::TempDir temp("downloads");
  const auto& downloads = temp.path();
  const json payload = {{"accountId", "A"}, {"name", "店铺一"}};
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.action);
    {
      RowHarness h(downloads);
      h.signed_in("user-7");
      const std::string label = c.detached ? h.detached("A") : "main";
      auto r = h.call(c.action, payload, label);
      ASSERT_TRUE(r.ok()) << error_of(r);
      EXPECT_EQ(h.calls(), c.calls);
      EXPECT_EQ(h.changes(), c.changes ? std::vector<std::string>{R"({"source":")" + label + R"("})"}
                                       : std::vector<std::string>{});
      EXPECT_EQ(h.nudges(), c.nudges);
      const auto events = h.recorded();
      if (c.event.empty()) {
        EXPECT_TRUE(events.empty());
      } else {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, c.event);
        EXPECT_EQ(events[0].user_id, "user-7");
        EXPECT_TRUE(events[0].success);
        EXPECT_EQ(events[0].account_id, "A");
        EXPECT_EQ(events[0].duration_ms, c.calls.empty() ? 0 : 42);
        EXPECT_FALSE(events[0].target_id);
      }
    }
    {
      // Without a product session only the open rows pass, and nothing else is reached.
      RowHarness h(downloads);
      h.signed_out();
      const std::string label = c.detached ? h.detached("A") : "main";
      auto r = h.call(c.action, payload, label);
      EXPECT_EQ(error_of(r) != app::kAuthRequired, c.open);
      if (!c.open) {
        EXPECT_TRUE(h.calls().empty());
        EXPECT_TRUE(h.changes().empty());
      }
    }
  }
}

TEST(RouterTable, EveryRowOfTheTableIsACase) {
  Harness h;
  for (const action::Entry* e : h.application.actions.entries()) {
    const bool listed = std::any_of(std::begin(kRowCases), std::end(kRowCases), [&](const RowCase& c) {
      return e->row.prefix ? c.action.starts_with(e->row.name) && app::route(h.application, c.action) == e
                           : c.action == e->row.name;
    });
    // official_open has a test of its own (it needs a shop with a stored login).
    if (e->row.name != "official_open") {
      EXPECT_TRUE(listed) << e->row.name;
    }
  }
}

TEST(RouterTable, ModulesThatAreNotRegisteredAnswerUnknown) {
  Harness h({}, /*modules=*/false);
  struct Case {
    std::string action, error;
  } cases[] = {
      {"sync_sessions", "未知操作"},     {"send_text", "未知操作"},
      {"polish", "未知操作"},            {"snapshot", "未知本地操作"},
      {"rule_save", "未知本地操作"},     {"app_event", "未知本地操作"},
      {"app_update_check", "未知本地操作"}, {"marketing_banner", "未知本地操作"},
      {"app_sync_info", "未知本地操作"}, {"app_sync_resolve", "未知本地操作"},
      {"app_auth_status", "未知本地操作"}, {"cloud_backup", "未知本地操作"},
      {"community_posts", "未知本地操作"}, {"login_begin", "未知本地操作"},
      {"login_status", "未知本地操作"},  {"login_cancel", "未知本地操作"},
      {"account_remove", "未知本地操作"},
      {"rental_device_template", "未知本地操作"},
      {"capture_image", "无法启动系统截图，请使用系统截图后粘贴"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(h.call(c.action, {{"accountId", "A"}})), c.error) << c.action;
  }
  // A window with a draft needs the draft saved first, which nothing here can do.
  {
    auto guard = h.state->db->lock();
    ASSERT_TRUE(store::put_record(guard->conn(), "accounts", "A", "A", {{"id", "A"}}).ok());
    ASSERT_TRUE(store::put_record(guard->conn(), "sessions", "A", "s", {{"id", "s"}}).ok());
  }
  EXPECT_EQ(error_of(h.call("window_open", {{"accountId", "A"}, {"sessionId", "s"}, {"draft", "x"}})),
            "未知本地操作");
  EXPECT_EQ(h.shell.labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(h.windows->size(), 0u);
  // Nothing pretended to record or back up what did not happen.
  EXPECT_TRUE(h.changes().empty());
}

TEST(RouterTable, AModuleThatLandsTakesOverItsRows) {
  Harness h({}, /*modules=*/false);
  EXPECT_EQ(error_of(h.call("send_text", {{"accountId", "A"}})), "未知操作");
  h.application.actions.add(service::kExecutorRows,
                            [](const action::Call& c) -> action::Outcome { return json{{"sent", c.action}}; });
  EXPECT_EQ(*h.call("send_text", {{"accountId", "A"}}), (json{{"sent", "send_text"}}));
  EXPECT_EQ(*h.call("sync_whatever", {{"accountId", "A"}}), (json{{"sent", "sync_whatever"}}));
  // Its flags came with it: a live action announces the change.
  EXPECT_EQ(h.changes().size(), 2u);
}

// ---- after the action -------------------------------------------------------------------------

TEST(RouterAfterAction, AFailedActionNeitherAnnouncesNorNudges) {
  Harness h;
  h.answer(base::fail("AUTH: 登录已过期，请重新登录账号"));
  for (const char* action : {"send_text", "rule_save", "app_sync_resolve", "app_auth_logout"}) {
    EXPECT_EQ(error_of(h.call(action, {{"accountId", "A"}})), "AUTH: 登录已过期，请重新登录账号");
  }
  EXPECT_TRUE(h.changes().empty());
  EXPECT_EQ(h.nudges(), 0);
  // ...but the failures are operations all the same.
  ASSERT_EQ(h.recorded().size(), 3u);
  EXPECT_FALSE(h.recorded()[0].success);
}

TEST(RouterAfterAction, TheSourceIsTheCallingWindow) {
  Harness h;
  std::string label = h.detached("A");
  ASSERT_TRUE(h.call("rule_save", {{"accountId", "A"}}, label).ok());
  ASSERT_TRUE(h.call("window_close", json::object(), label).ok());
  EXPECT_EQ(h.changes(), (std::vector<std::string>{R"({"source":")" + label + R"("})",
                                                   R"({"source":")" + label + R"("})"}));
  EXPECT_EQ(h.nudges(), 2);
}

TEST(RouterAfterAction, BannerClicksCarryTheBannerAsTarget) {
  Harness h;
  ASSERT_TRUE(h.call("marketing_open", {{"bannerId", "b-9"}}).ok());
  ASSERT_TRUE(h.call("marketing_open", {{"bannerId", 9}}).ok());
  ASSERT_TRUE(h.call("marketing_admin_save", {{"bannerId", "b-9"}}).ok());
  auto events = h.recorded();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].target_id, std::optional<std::string>("b-9"));
  EXPECT_EQ(events[0].account_id, "");
  EXPECT_FALSE(events[1].target_id);
  EXPECT_FALSE(events[2].target_id);
}

TEST(RouterAfterAction, ASessionThatLapsesAfterTheGateRecordsNothing) {
  Harness h;
  // Signed in at the gate, gone by the time the action starts.
  h.sessions({std::optional(routertest::session_of("u1")), std::optional<product_auth::Session>()});
  auto r = h.call("send_text", {{"accountId", "A"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(h.calls(), std::vector<std::string>{"service send_text"});
  EXPECT_TRUE(h.recorded().empty());
  EXPECT_EQ(h.changes().size(), 1u);
}

TEST(RouterAfterAction, TheSignInPollRecordsOneLogin) {
  {
    Harness h;
    // No session at the gate nor at the start; the poll completed the sign-in.
    h.sessions({std::optional<product_auth::Session>(), std::optional<product_auth::Session>(),
                std::optional(routertest::session_of("new-user"))});
    h.answer(json{{"connected", true}});
    ASSERT_TRUE(h.call("app_auth_poll").ok());
    ASSERT_EQ(h.recorded().size(), 1u);
    EXPECT_EQ(h.recorded()[0].name, "app_login");
    EXPECT_EQ(h.recorded()[0].user_id, "new-user");
    EXPECT_TRUE(h.recorded()[0].success);
    EXPECT_EQ(h.recorded()[0].account_id, "");
    EXPECT_EQ(h.recorded()[0].duration_ms, 42);
  }
  {
    Harness h;  // already signed in: no login event
    h.answer(json{{"connected", true}});
    ASSERT_TRUE(h.call("app_auth_poll").ok());
    EXPECT_TRUE(h.recorded().empty());
  }
  {
    Harness h;  // still waiting for the scan
    h.signed_out();
    h.answer(json{{"connected", false}});
    ASSERT_TRUE(h.call("app_auth_poll").ok());
    EXPECT_TRUE(h.recorded().empty());
    EXPECT_EQ(h.session_reads(), 2);
  }
  {
    Harness h;  // the read after the sign-in fails: the request fails with it
    h.sessions({std::optional<product_auth::Session>(), std::optional<product_auth::Session>(),
                base::fail("无法读取登录状态")});
    h.answer(json{{"connected", true}});
    EXPECT_EQ(error_of(h.call("app_auth_poll")), "无法读取登录状态");
    EXPECT_TRUE(h.recorded().empty());
    EXPECT_EQ(h.nudges(), 1);  // the arm's own nudge had already gone
  }
}

// ---- the arms the router carries out itself ---------------------------------------------------

TEST(RouterArms, SignOutAndLostSessionCloseTheOtherWindows) {
  Harness h;
  h.detached("A");
  for (const char* label : {"login", "official-A", "product-login"}) {
    ASSERT_TRUE(h.shell.build_window(Harness::app_window(label)).ok());
  }
  h.answer(json{{"connected", true}});
  ASSERT_TRUE(h.call("app_auth_status").ok());
  EXPECT_EQ(h.shell.labels().size(), 5u);

  h.answer(json{{"connected", false}});
  ASSERT_TRUE(h.call("app_auth_status").ok());
  EXPECT_EQ(h.shell.labels(), (std::vector<std::string>{"main", "product-login"}));
  EXPECT_EQ(h.windows->size(), 0u);

  h.answer(json{{"ok", true}});
  ASSERT_TRUE(h.call("app_auth_logout").ok());
  EXPECT_EQ(h.shell.labels(), std::vector<std::string>{"main"});
  // One last backup cycle runs before the sign-out.
  auto calls = h.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "cycle");
  EXPECT_EQ(calls.back(), "auth app_auth_logout");
}

TEST(RouterArms, WindowActionsFromTheMainWindow) {
  Harness h;
  EXPECT_EQ(error_of(h.call("window_close")), "请使用主窗口关闭按钮");
  EXPECT_EQ(error_of(h.call("window_return")), "已在主工作台");
  EXPECT_EQ(*h.call("window_context"), json(nullptr));
  EXPECT_TRUE(h.shell.exists("main"));
  EXPECT_TRUE(h.changes().empty());
}

TEST(RouterArms, WindowActionsFromADetachedWindow) {
  Harness h;
  std::string label = h.detached("A", "s1");
  EXPECT_EQ(*h.call("window_context", json::object(), label),
            (json{{"accountId", "A"}, {"sessionId", "s1"}}));
  ASSERT_TRUE(h.call("window_return", json::object(), label).ok());
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "chat-return");
  EXPECT_EQ(events[0].payload, R"({"accountId":"A","sessionId":"s1"})");
  EXPECT_EQ(h.shell.focused(), std::vector<std::string>{"main"});
  EXPECT_TRUE(h.shell.exists(label));  // the detached window stays

  h.shell.fail("destroy " + label);
  EXPECT_EQ(error_of(h.call("window_close", json::object(), label)), "无法关闭独立窗口");
  EXPECT_TRUE(h.windows->find(label));
}

TEST(RouterArms, CommunityOnlyFromTheMainWindow) {
  Harness h;
  std::string label = h.detached("A");
  EXPECT_EQ(error_of(h.call("community_posts", {{"accountId", "A"}}, label)), "请在主工作台使用veve");
  EXPECT_TRUE(h.calls().empty());
  EXPECT_TRUE(h.recorded().empty());
}

// The dispatcher writes the snapshot, narrowed to a detached window's shop by the context the
// router hands it; the router splices in the backup status.
TEST(RouterArms, SnapshotCarriesTheBackupStatusAndADetachedWindowsShop) {
  Harness h;
  h.application.actions.add(service::kDispatcherRows, [](const action::Call& call) -> action::Outcome {
    const std::string shop = call.context ? call.context->accountId : "";
    const std::string text = R"({"accounts":[{"id":")" + shop + R"("}],"version":3})";
    return base::written_json(std::vector<std::uint8_t>(text.begin(), text.end()));
  });
  auto whole = h.call("snapshot");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(base::dump(*whole).value(), R"({"accounts":[{"id":""}],"cloudBackup":{"running":false},"version":3})");

  std::string label = h.detached("A");
  auto narrowed = h.call("snapshot", json::object(), label);
  ASSERT_TRUE(narrowed.ok());
  EXPECT_EQ(base::dump(*narrowed).value(), R"({"accounts":[{"id":"A"}],"cloudBackup":{"running":false},"version":3})");

  h.application.actions.add(service::kDispatcherRows, [](const action::Call&) -> action::Outcome {
    return base::fail("数据库暂时不可用");
  });
  EXPECT_EQ(error_of(h.call("snapshot")), "数据库暂时不可用");
}

// A snapshot written from the stored text gets the backup status spliced in at its place in key
// order (or in place of a member of that name), and stays text the router does not read.
TEST(RouterArms, AWrittenSnapshotGetsTheBackupStatusInKeyOrder) {
  struct Case {
    std::string written, expected;
  };
  const Case cases[] = {
      {R"({"accounts":[{"id":"A,}]"}],"chatSettings":[],"customers":[1]})",
       R"({"accounts":[{"id":"A,}]"}],"chatSettings":[],"cloudBackup":{"running":false},"customers":[1]})"},
      {R"({"a":{"b":"}"}})", R"({"a":{"b":"}"},"cloudBackup":{"running":false}})"},
      {R"({"cloudBackup":[1,{"x":2}],"d":3})", R"({"cloudBackup":{"running":false},"d":3})"},
      {R"({"d":"\"}"})", R"({"cloudBackup":{"running":false},"d":"\"}"})"},
      {"{}", R"({"cloudBackup":{"running":false}})"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.application.actions.add(service::kDispatcherRows, [&c](const action::Call&) -> action::Outcome {
      return base::written_json(std::vector<std::uint8_t>(c.written.begin(), c.written.end()));
    });
    auto answer = h.call("snapshot");
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_NE(base::written_text(*answer), nullptr);
    EXPECT_EQ(base::dump(*answer).value(), c.expected) << c.written;
  }
}

TEST(RouterArms, CaptureImage) {
  using S = platform::CaptureOutcome::Status;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDRdata";
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "JFIF....data";
  struct Case {
    platform::CaptureOutcome outcome;
    bool throws;
    std::string expect;  // result JSON text or error
  } cases[] = {
      {{S::captured, png}, false,
       json{{"base64", base::base64_encode(png)}, {"mime", "image/png"}}.dump()},
      // The type the bytes show, not the file name's.
      {{S::captured, jpeg}, false,
       json{{"base64", base::base64_encode(jpeg)}, {"mime", "image/jpeg"}}.dump()},
      {{S::cancelled, ""}, false, R"({"cancelled":true})"},
      {{S::captured, "not a picture at all"}, false, "图片格式不支持"},
      {{S::captured, "tiny"}, false, "请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片"},
      {{S::unavailable, ""}, false, "无法启动系统截图，请使用系统截图后粘贴"},
      {{S::captured, png}, true, "截图未完成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    Harness h;
    h.application.services.capturer = std::make_shared<FakeCapturer>(c.outcome, c.throws);
    auto r = h.call("capture_image");
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.expect);
    EXPECT_TRUE(h.changes().empty());
    EXPECT_EQ(h.nudges(), 0);
  }
}

TEST(RouterArms, AccountRemovalClosesTheOfficialWindowUnderTheOperationLock) {
  Harness h;
  ASSERT_TRUE(h.shell.build_window(Harness::app_window("official-A")).ok());
  bool lock_was_held = false;
  h.application.actions.add(service::kDispatcherRows, [&](const action::Call& c) -> action::Outcome {
    h.note("local " + std::string(c.action));
    lock_was_held = !h.state->operation_lock.try_lock().has_value();
    return json{{"ok", true}};
  });
  ASSERT_TRUE(h.call("account_remove", {{"accountId", " A "}}).ok());
  EXPECT_FALSE(h.shell.exists("official-A"));
  EXPECT_TRUE(lock_was_held);
  EXPECT_TRUE(h.state->operation_lock.try_lock().has_value());
  EXPECT_EQ(h.recorded().size(), 1u);

  // A window that cannot be asked to close stops the removal before it starts.
  ASSERT_TRUE(h.shell.build_window(Harness::app_window("official-B")).ok());
  h.shell.fail("close official-B");
  EXPECT_EQ(error_of(h.call("account_remove", {{"accountId", "B"}})), "请先关闭该账号的官方窗口");
  EXPECT_EQ(error_of(h.call("account_remove", {{"accountId", "  "}})),
            "accountId 不能为空且不能超过 100 字节");
  EXPECT_EQ(h.calls(), std::vector<std::string>{"local account_remove"});
  EXPECT_EQ(h.recorded().size(), 1u);  // refusals are no operations
}

TEST(RouterArms, OfficialWindow) {
  Harness h;
  {
    auto guard = h.state->db->lock();
    auto& conn = guard->conn();
    ASSERT_TRUE(store::put_record(conn, "accounts", "live-1", "live-1",
                                  {{"id", "live-1"}, {"name", "小店"}, {"mode", "live"}}).ok());
    ASSERT_TRUE(store::put_record(conn, "accounts", "demo-1", "demo-1",
                                  {{"id", "demo-1"}, {"name", "演示"}, {"mode", "demo"}}).ok());
    // A jar as an older release stored it (plain), which is read unchanged.
    ASSERT_TRUE(store::write_credential_row(conn, "live-1",
                                            R"({"_m_h5_tk":"tk_1","cookie2":"c2","unb":"1"})").ok());
  }
  EXPECT_EQ(error_of(h.call("official_open", {{"accountId", "demo-1"}})),
            "演示账号没有真实闲鱼登录状态，请先添加账号");
  EXPECT_EQ(error_of(h.call("official_open", {{"accountId", "nobody"}})), "记录不存在");
  EXPECT_EQ(h.shell.labels().size(), 1u);

  ASSERT_TRUE(h.call("official_open", {{"accountId", "live-1"}}).ok());
  auto w = h.shell.window("official-live-1");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->window_spec.title, "小店 · 闲鱼官方窗口");
  EXPECT_EQ(w->window_spec.width, 1180);
  EXPECT_EQ(w->window_spec.height, 850);
  EXPECT_TRUE(w->window_spec.private_data);
  EXPECT_FALSE(w->bridge);
  EXPECT_EQ(w->url, "https://www.goofish.com/im");
  ASSERT_EQ(w->cookies.size(), 3u);
  for (const auto& c : w->cookies) {
    EXPECT_EQ(c.domain, ".goofish.com");
    EXPECT_EQ(c.path, "/");
    EXPECT_TRUE(c.secure);
    EXPECT_EQ(c.http_only, c.name == "cookie2") << c.name;
    EXPECT_FALSE(c.expires_ms);
  }
  // A second call only brings it forward.
  ASSERT_TRUE(h.call("official_open", {{"accountId", "live-1"}}).ok());
  EXPECT_EQ(h.shell.focused(), std::vector<std::string>{"official-live-1"});
  EXPECT_TRUE(h.changes().empty());
  EXPECT_EQ(h.nudges(), 0);
  EXPECT_TRUE(h.recorded().empty());

  ASSERT_TRUE(h.shell.destroy("official-live-1").ok());
  h.shell.fail("set_cookie official-live-1");
  EXPECT_EQ(error_of(h.call("official_open", {{"accountId", "live-1"}})), "无法恢复账号登录状态");
  EXPECT_TRUE(h.shell.exists("official-live-1"));  // left on its blank page
}

TEST(RouterArms, DeviceTemplateWritesANewFileEachTime) {
  support::TempDir temp("downloads");
  const auto& downloads = temp.path();
  Harness h(downloads);
  auto first = h.call("rental_device_template");
  auto second = h.call("rental_device_template");
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string a = (*first)["path"], b = (*second)["path"];
  EXPECT_NE(a, b);
  EXPECT_EQ(std::filesystem::path(a).parent_path(), downloads);
  EXPECT_EQ(std::filesystem::path(a).filename(), "设备导入模板.xlsx");
  EXPECT_EQ(std::filesystem::path(b).filename(), "设备导入模板 (1).xlsx");
  std::ifstream in(a, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "PK\x03\x04template");

  Harness nowhere;
  EXPECT_EQ(error_of(nowhere.call("rental_device_template")), "无法找到下载文件夹");
}

}  // namespace

namespace {

// Sends one request through the bridge's entry point; its answer comes when it comes.
std::future<base::Result<json>> invoke_later(Harness& h, std::string action) {
  auto answer = std::make_shared<std::promise<base::Result<json>>>();
  auto future = answer->get_future();
  EXPECT_TRUE(app::invoke_handler(h.application,
                                  {"main", kAppUrl, "request", {{"action", action}, {"payload", {{"accountId", "A"}}}}},
                                  [answer](base::Result<json> r) { answer->set_value(std::move(r)); }));
  return future;
}

// Live actions whose executor has not answered yet hold no worker of the router: with more of
// them pending than the pool has workers, a local request is still answered, and each live one
// gets its after-action steps once the executor answers.
TEST(RouterExecutor, PendingLiveActionsHoldNoWorker) {
  Harness h;
  std::mutex mu;
  std::vector<action::Done> pending;
  h.application.actions.add(service::kExecutorRows, [&](const action::Call&, action::Done done) {
    std::lock_guard l(mu);
    pending.push_back(std::move(done));
  });
  auto invoke = [&](std::string action) { return invoke_later(h, std::move(action)); };
  std::vector<std::future<base::Result<json>>> live;
  for (int i = 0; i < 5; ++i) live.push_back(invoke("sync_items"));
  auto snapshot = invoke("snapshot");
  ASSERT_EQ(snapshot.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(snapshot.get().ok());
  for (auto& f : live) EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  std::vector<action::Done> dones;
  for (int i = 0; i < 50 && dones.size() < 5; ++i) {
    {
      std::lock_guard l(mu);
      dones = pending;
    }
    if (dones.size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(dones.size(), 5u);
  for (auto& done : dones) done(json{{"ok", true}});
  for (auto& f : live) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(f.get().ok());
  }
  EXPECT_EQ(h.changes().size(), 5u);
  EXPECT_EQ(h.nudges(), 5);
}

}  // namespace

namespace {

// Account removals waiting behind a live action hold no worker either.
TEST(RouterExecutor, RemovalsWaitingForTheOperationLockHoldNoWorker) {
  Harness h;
  auto held = h.state->operation_lock.try_lock();
  ASSERT_TRUE(held.has_value());
  auto invoke = [&](std::string action) { return invoke_later(h, std::move(action)); };
  std::vector<std::future<base::Result<json>>> removals;
  for (int i = 0; i < 4; ++i) removals.push_back(invoke("account_remove"));
  auto snapshot = invoke("snapshot");
  ASSERT_EQ(snapshot.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  for (auto& f : removals) EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  held->release();
  for (auto& f : removals) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(f.get().ok());
  }
  EXPECT_TRUE(h.state->operation_lock.try_lock().has_value());
}

}  // namespace
