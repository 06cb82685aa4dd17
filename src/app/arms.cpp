// The arms the router carries out itself: they need the calling window, the application (windows,
// registered states, the file system) or several modules at once. Each is registered as the
// handler of its rows; the work that belongs to one module is that module's (the official
// window's cookies are the marketplace login's, the template file is the rental area's).
#include "app/arms.hpp"

#include <algorithm>
#include <exception>
#include <initializer_list>

#include "app/capture.hpp"
#include "app/chat_windows.hpp"
#include "app/config.hpp"
#include "app/policies.hpp"
#include "base/json_written.hpp"
#include "base/text.hpp"
#include "maker/product_auth/login_window.hpp"
#include "maker/product_auth/sign_in.hpp"
#include "market/accounts.hpp"
#include "market/login/sites.hpp"
#include "market/mtop/mtop.hpp"
#include "shop/rental/template.hpp"
#include "store/records.hpp"

namespace app {
namespace {

using action::Call;
using action::Outcome;
using base::json;
using Session = std::optional<product_auth::Session>;

constexpr std::string_view kProductLoginLabel = product_auth::kLoginWindowLabel;

base::Result<json> unknown_local() { return base::fail(action::kUnknownLocal); }

json ok_object() { return json{{"ok", true}}; }

// An answer whose error ends the request (the arm's own, or one its module passes on).
Outcome error_ends(base::Result<json> result) {
  const bool failed = !result.ok();
  return Outcome(std::move(result), failed);
}

// The product session; none when this build has no product sign-in at all.
base::Result<Session> read_session(const Services& services) {
  if (!services.load_session) return Session{};
  return services.load_session();
}

// The local dispatcher as a plain action handler, or nothing while it is not registered.
windows::LocalAction local_action(const Application& app, const Call& c) {
  const action::Entry* local = app.actions.local();
  if (local == nullptr || !local->handler) return {};
  return [handler = local->handler, &c](std::string_view action, const json& payload) {
    return handler(Call{action, payload, c.caller, c.context}).result;
  };
}

// Closes every window but `main` and the ones in `keep`; failures are ignored.
void destroy_windows_except(platform::Shell& shell, std::initializer_list<std::string_view> keep) {
  for (const std::string& label : shell.labels()) {
    if (label == kMainLabel) continue;
    if (std::find(keep.begin(), keep.end(), label) != keep.end()) continue;
    (void)shell.destroy(label);
  }
}

Outcome snapshot_arm(Application& app, const Call& c) {
  windows::LocalAction local = local_action(app, c);
  if (!local) return action::ended(unknown_local());
  base::Result<json> snapshot = local("snapshot", c.payload);
  if (!snapshot.ok()) return action::ended(std::move(snapshot));
  // Written from the stored text, and already narrowed to a detached window's shop by the
  // dispatcher (it is handed the window's context): only the backup status is spliced in.
  if (app.services.backup_status) {
    if (base::Status added = base::add_written_member(*snapshot, "cloudBackup", app.services.backup_status());
        !added.ok()) {
      return action::ended(added.take_error());
    }
  }
  return snapshot;
}

Outcome product_auth_arm(Application& app, const Call& c) {
  const Services& s = app.services;
  if (!s.product_auth) return unknown_local();
  if (c.action == "app_auth_logout" && s.run_backup_cycle) {
    // Last chance to upload the user's records while the session still exists.
    (void)s.run_backup_cycle();
  }
  base::Result<json> result = s.product_auth(c.action, c.payload);
  if (!result.ok()) return result;
  if (c.action == "app_auth_logout") {
    destroy_windows_except(app.shell, {});
  } else if (c.action == "app_auth_status") {
    if (product_auth::status_is_disconnected(*result)) {
      destroy_windows_except(app.shell, {kProductLoginLabel});
    }
  }
  if (c.action != "app_auth_start" && s.spawn_backup_cycle) s.spawn_backup_cycle();
  return result;
}

Outcome window_open_arm(Application& app, const Call& c) {
  return windows::open_chat_window(app.shell, app.states.windows, *app.states.service,
                                   local_action(app, c), c.payload);
}

Outcome window_close_arm(Application& app, const Call& c) {
  if (!c.context) return action::ended(base::fail("请使用主窗口关闭按钮"));
  // Destroyed at once: a close request would go back to the page's own close hook, which is
  // what sent this action. The destroyed handler forgets the window's entry.
  if (!app.shell.destroy(std::string(c.caller)).ok()) {
    return action::ended(base::fail("无法关闭独立窗口"));
  }
  return ok_object();
}

Outcome window_return_arm(Application& app, const Call& c) {
  if (!c.context) return action::ended(base::fail("已在主工作台"));
  return windows::return_to_main_window(app.shell, *c.context);
}

Outcome window_context_arm(Application&, const Call& c) {
  json context = windows::serialize_window_context(c.context);
  if (!base::dump(context).ok()) return action::ended(base::fail("窗口信息不可用"));
  return context;
}

Outcome community_arm(Application& app, const Call& c) {
  if (c.context) return action::ended(base::fail("请在主工作台使用veve"));
  if (!app.services.community) return unknown_local();
  base::Result<Session> session = read_session(app.services);
  if (!session.ok()) return action::ended(session.take_error());
  return app.services.community(*session, c.action, c.payload);
}

// login::begin, login::snapshot and login::cancel: an error of any ends the request.
Outcome login_begin_arm(Application& app, const Call& c) {
  if (!app.services.login_begin) return action::ended(unknown_local());
  return error_ends(app.services.login_begin(std::string(base::json_text(c.payload, "name"))));
}

Outcome login_status_arm(Application& app, const Call&) {
  if (!app.services.login_status) return action::ended(unknown_local());
  return error_ends(app.services.login_status());
}

Outcome login_cancel_arm(Application& app, const Call&) {
  if (!app.services.login_cancel) return action::ended(unknown_local());
  return error_ends(app.services.login_cancel());
}

Outcome capture_arm(Application& app, const Call&) {
  std::shared_ptr<platform::ScreenCapturer> capturer = app.services.capturer;
  if (!capturer) return action::ended(base::fail(platform::kCaptureCannotStart));
  // The user may take minutes to pick a region: that wait belongs on the blocking pool.
  base::Result<json> result = base::fail("截图未完成");
  try {
    result = app.runtime
                 .run_blocking([capturer] { return platform::capture_screen_region(*capturer); })
                 .get();
  } catch (const std::exception&) {
    // The job threw or was dropped by a stopping pool: it did not complete.
    return action::ended(base::fail("截图未完成"));
  }
  return error_ends(std::move(result));
}

Outcome official_open_arm(Application& app, const Call& c) {
  base::Result<std::string> account_id = base::required_text(c.payload, "accountId", 100);
  if (!account_id.ok()) return action::ended(account_id.take_error());
  const service::State& state = *app.states.service;
  base::Result<json> account = service::load_account(state, *account_id);
  if (!account.ok()) return action::ended(account.take_error());
  if (base::json_text(*account, "mode") == "demo") {
    return action::ended(base::fail("演示账号没有真实闲鱼登录状态，请先添加账号"));
  }
  const std::string label = "official-" + *account_id;
  if (app.shell.exists(label)) {
    (void)app.shell.focus(label);
    return action::ended(ok_object());
  }
  base::Result<mtop::CookieJar> jar = service::load_cookies(state, *account_id);
  if (!jar.ok()) return action::ended(jar.take_error());

  const mtop::Config& site = app.marketplace;
  platform::WindowSpec window_spec;
  window_spec.label = label;
  window_spec.url = "about:blank";
  window_spec.title = std::string(base::json_text(*account, "name")) + " · 闲鱼官方窗口";
  window_spec.width = 1180;
  window_spec.height = 850;
  // Its own store, discarded with the window: the shop's cookies never outlive it.
  window_spec.private_data = true;
  window_spec.navigation_filter = official_window_navigation_filter;
  window_spec.new_window_handler = windows::deny_new_window;
  if (!app.shell.build_window(std::move(window_spec)).ok()) {
    return action::ended(base::fail("无法打开官方窗口"));
  }
  for (const platform::Cookie& cookie : login::official_window_cookies(*jar, site)) {
    if (!app.shell.set_cookie(label, cookie).ok()) {
      return action::ended(base::fail("无法恢复账号登录状态"));
    }
  }
  if (!app.shell.navigate(label, login::official_chat_url(site)).ok()) {
    return action::ended(base::fail("无法加载闲鱼官方聊天"));
  }
  return ok_object();
}

// A removed shop's detached chat windows name an account that no longer exists: they go with it.
void destroy_chat_windows_of(Application& app, const std::string& account_id) {
  if (!app.states.windows) return;
  for (const std::string& label : app.shell.labels()) {
    if (!label.starts_with(windows::kChatLabelPrefix)) continue;
    std::optional<windows::WindowContext> context = app.states.windows->find(label);
    if (context && context->accountId == account_id) (void)app.shell.destroy(label);
  }
}

// Runs with the operation lock held: no live action of the shop is under way meanwhile.
Outcome remove_account(Application& app, const Call& c, const windows::LocalAction& local) {
  base::Result<std::string> account_id = base::required_text(c.payload, "accountId", 100);
  if (!account_id.ok()) return action::ended(account_id.take_error());
  const std::string official = "official-" + *account_id;
  if (app.shell.exists(official) && !app.shell.close(official).ok()) {
    return action::ended(base::fail("请先关闭该账号的官方窗口"));
  }
  base::Result<json> removed = local("account_remove", c.payload);
  if (removed.ok()) destroy_chat_windows_of(app, *account_id);
  return removed;
}

// The removal waits for the live action in progress without holding a worker meanwhile. The
// call's own object is gone once this returns; what it refers to lives until `done`.
void account_remove_arm(Application& app, const Call& c, action::Done done) {
  // Nothing is locked or closed for a removal that this build cannot carry out.
  if (!local_action(app, c)) return done(action::ended(unknown_local()));
  app.states.service->operation_lock.async_lock(
      [&app, call = c, done = std::move(done)](base::AsyncMutex::Guard operation) {
        Outcome outcome = action::ended(base::fail("请求处理失败"));
        try {
          outcome = remove_account(app, call, local_action(app, call));
        } catch (const std::exception&) {
          // The page is answered whatever happened.
        }
        operation.release();
        done(std::move(outcome));
      });
}

Outcome device_template_arm(Application& app, const Call&) {
  if (!app.services.device_template) return action::ended(unknown_local());
  base::Result<std::filesystem::path> downloads = app.shell.downloads_dir();
  if (!downloads.ok()) return action::ended(base::fail("无法找到下载文件夹"));
  return error_ends(rental::save_device_template(*downloads, app.services.device_template()));
}

using Arm = Outcome (*)(Application&, const Call&);

struct ArmRow {
  action::Row row;
  Arm arm;
};

// The router's own rows, each with the arm that carries it out.
constexpr ArmRow kArmRows[] = {
    {{.name = "snapshot", .quiet = true, .no_backup = true}, snapshot_arm},
    {{.name = "window_open", .quiet = true}, window_open_arm},
    {{.name = "window_close", .open = true}, window_close_arm},
    {{.name = "window_return", .quiet = true}, window_return_arm},
    {{.name = "window_context", .open = true, .quiet = true, .no_backup = true}, window_context_arm},
    {{.name = "capture_image", .quiet = true, .no_backup = true}, capture_arm},
    {{.name = "official_open", .quiet = true, .no_backup = true}, official_open_arm},
    {{.name = "rental_device_template", .quiet = true, .no_backup = true}, device_template_arm},
    {{.name = "login_begin", .event = "login_begin"}, login_begin_arm},
    {{.name = "login_status", .quiet = true, .no_backup = true}, login_status_arm},
    {{.name = "login_cancel", .quiet = true, .no_backup = true}, login_cancel_arm},
    {{.name = "community_", .prefix = true, .quiet = true}, community_arm},
    // Product sign-in: the family is quiet and backs up on its own; five of its actions pass the
    // gate, three are operations of their own.
    {{.name = "app_auth_", .prefix = true, .quiet = true, .no_backup = true}, product_auth_arm},
    {{.name = "app_auth_poll", .open = true, .quiet = true, .no_backup = true}, product_auth_arm},
    {{.name = "app_auth_start", .open = true, .quiet = true, .no_backup = true}, product_auth_arm},
    {{.name = "app_auth_status", .open = true, .quiet = true, .no_backup = true}, product_auth_arm},
    {{.name = "app_auth_logout", .open = true, .quiet = true, .no_backup = true, .event = "app_logout"},
     product_auth_arm},
    {{.name = "app_auth_survey", .quiet = true, .no_backup = true, .event = "survey_submit"},
     product_auth_arm},
    {{.name = "app_auth_profile", .quiet = true, .no_backup = true, .event = "profile_save"},
     product_auth_arm},
};

constexpr action::Row kAccountRemoveRows[] = {{.name = "account_remove", .event = "account_remove"}};

}  // namespace

void register_arms(Application& app) {
  for (const ArmRow& a : kArmRows) {
    app.actions.add({&a.row, 1}, [&app, arm = a.arm](const Call& c) { return arm(app, c); });
  }
  app.actions.add(kAccountRemoveRows, [&app](const Call& c, action::Done done) {
    account_remove_arm(app, c, std::move(done));
  });
}

}  // namespace app
