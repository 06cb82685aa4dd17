#include "app/request.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "app/chat_windows.hpp"
#include "app/config.hpp"
#include "app/policies.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "market/accounts.hpp"
#include "market/mtop.hpp"
#include "store/records.hpp"

namespace app {
namespace {

using base::json;
using Session = std::optional<product_auth::Session>;

constexpr std::string_view kProductLoginLabel = "product-login";

// Without a product session only these pass the gate.
constexpr std::array<std::string_view, 8> kOpenWithoutSession = {
    "window_close",    "app_auth_poll",   "app_auth_start",  "window_context",
    "app_auth_status", "app_auth_logout", "app_update_open", "app_update_check"};

// Live marketplace actions handed to the executor besides every "sync_" action.
constexpr std::array<std::string_view, 8> kExecutorActions = {
    "send_text", "send_image", "upload_image", "clear_unread",
    "query_order", "polish", "remind", "delay"};

// Successful actions that change nothing another window shows: no `workspace-changed`.
constexpr std::array<std::string_view, 9> kQuietActions = {
    "rental_device_template", "rental_devices_import_preview", "snapshot",
    "window_context", "window_open", "window_return", "login_status", "capture_image",
    "official_open"};
constexpr std::array<std::string_view, 3> kQuietPrefixes = {"app_update_", "app_auth_",
                                                            "community_"};

// Successful actions that leave nothing new to back up (or back up on their own).
constexpr std::array<std::string_view, 13> kNoBackupActions = {
    "snapshot", "cloud_backup", "window_context", "login_status",
    "rental_devices_import_preview", "rental_device_template", "official_open",
    "capture_image", "app_sync_info", "app_event", "marketing_banner", "marketing_admin_get",
    "marketing_open"};
constexpr std::array<std::string_view, 2> kNoBackupPrefixes = {"app_update_", "app_auth_"};

// The actions recorded as operation events under their own name.
constexpr std::array<std::string_view, 34> kRecordedActions = {
    "delay", "polish", "remind", "rule_run", "send_text", "rule_save", "sync_items",
    "sync_staff", "send_image", "quick_save", "login_begin", "sync_orders", "query_order",
    "rule_remove", "rental_save", "sync_profile", "upload_image", "clear_unread",
    "quick_remove", "sync_sessions", "sync_messages", "sync_customer", "customer_save",
    "account_import", "account_remove", "account_rename", "sync_chat_orders",
    "session_meta_save", "sync_sessions_more", "sync_messages_more", "chat_settings_save",
    "rental_device_save", "rental_settings_save", "rental_devices_import"};

// ...and those recorded under another name.
struct Renamed {
  std::string_view action;
  std::string_view event;
};
constexpr std::array<Renamed, 5> kRenamedEvents = {{
    {"marketing_open", "banner_click"},
    {"marketing_admin_save", "banner_save"},
    {"app_auth_survey", "survey_submit"},
    {"app_auth_profile", "profile_save"},
    {"app_auth_logout", "app_logout"},
}};

template <std::size_t N>
bool is_one_of(std::string_view action, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), action) != list.end();
}

bool is_executor_action(std::string_view action) {
  return action.starts_with("sync_") || is_one_of(action, kExecutorActions);
}

template <std::size_t N>
bool has_prefix_of(std::string_view action, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return action.starts_with(p); });
}

std::optional<std::string_view> telemetry_name(std::string_view action) {
  if (is_one_of(action, kRecordedActions)) return action;
  for (const auto& r : kRenamedEvents) {
    if (r.action == action) return r.event;
  }
  return std::nullopt;
}

// What an arm gives back: its result, and whether it ended the request itself (one of the
// router's own refusals inside the arm), which skips every after-action step.
struct ArmResult {
  base::Result<json> result;
  bool ended = false;
};

ArmResult handled(base::Result<json> result) { return {std::move(result), false}; }
ArmResult ended(base::Result<json> result) { return {std::move(result), true}; }

base::Result<json> unknown_local() { return base::fail(kUnknownLocalAction); }

json ok_object() { return json{{"ok", true}}; }

// One request as the arms see it.
struct Call {
  Application& app;
  const Caller& caller;
  std::string_view action;
  const json& payload;
  std::optional<windows::WindowContext> context;

  const Handlers& handlers() const { return app.handlers; }
  platform::Shell& shell() const { return app.shell; }
  service::State& state() const { return *app.states.service; }
};

// The product session; none when this build has no product sign-in at all.
base::Result<Session> read_session(const Handlers& handlers) {
  if (!handlers.load_session) return Session{};
  return handlers.load_session();
}

std::int64_t steady_now(const Handlers& handlers) {
  if (handlers.steady_ms) return handlers.steady_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string display_text(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    n = std::min(n, bytes.size());
    if (lead < 0x80 || base::valid_utf8(bytes.substr(0, n))) {
      out.append(bytes.substr(0, n));
    } else {
      out.append("\xEF\xBF\xBD");
      n = 1;
    }
    bytes.remove_prefix(n);
  }
  return out;
}

// Closes every window but `main` and the ones in `keep`; failures are ignored.
void destroy_windows_except(platform::Shell& shell, std::initializer_list<std::string_view> keep) {
  for (const std::string& label : shell.labels()) {
    if (label == kMainLabel) continue;
    if (std::find(keep.begin(), keep.end(), label) != keep.end()) continue;
    (void)shell.destroy(label);
  }
}

// ---- the arms the router carries out itself ---------------------------------------------------

ArmResult snapshot_arm(const Call& c) {
  if (!c.handlers().local_action) return ended(unknown_local());
  base::Result<json> snapshot = c.handlers().local_action("snapshot", c.payload);
  if (!snapshot.ok()) return ended(std::move(snapshot));
  if (c.handlers().backup_status && snapshot->is_object()) {
    (*snapshot)["cloudBackup"] = c.handlers().backup_status();
  }
  if (c.context) windows::filter_snapshot_for_account(*snapshot, c.context->accountId);
  return handled(std::move(snapshot));
}

ArmResult sync_info_arm(const Call& c) {
  if (!c.handlers().backup_status || !c.handlers().sync_info) return handled(unknown_local());
  json status = c.handlers().backup_status();
  base::Result<json> conflicts = c.handlers().sync_info();
  if (!conflicts.ok()) return ended(std::move(conflicts));
  return handled(json{{"status", std::move(status)}, {"conflicts", std::move(*conflicts)}});
}

ArmResult product_auth_arm(const Call& c) {
  const Handlers& h = c.handlers();
  if (!h.product_auth) return handled(unknown_local());
  if (c.action == "app_auth_logout" && h.run_backup_cycle) {
    // Last chance to upload the user's records while the session still exists.
    (void)h.run_backup_cycle();
  }
  base::Result<json> result = h.product_auth(c.action, c.payload);
  if (!result.ok()) return handled(std::move(result));
  if (c.action == "app_auth_logout") {
    destroy_windows_except(c.shell(), {});
  } else if (c.action == "app_auth_status") {
    const json* connected = result->is_object() ? base::member(*result, "connected") : nullptr;
    if (connected != nullptr && *connected == json(false)) {
      destroy_windows_except(c.shell(), {kProductLoginLabel});
    }
  }
  if (c.action != "app_auth_start" && h.spawn_backup_cycle) h.spawn_backup_cycle();
  return handled(std::move(result));
}

ArmResult window_close_arm(const Call& c) {
  if (!c.context) return ended(base::fail("请使用主窗口关闭按钮"));
  // Destroyed at once: a close request would go back to the page's own close hook, which is
  // what sent this action. The destroyed handler forgets the window's entry.
  if (!c.shell().destroy(c.caller.label).ok()) return ended(base::fail("无法关闭独立窗口"));
  return handled(ok_object());
}

ArmResult window_return_arm(const Call& c) {
  if (!c.context) return ended(base::fail("已在主工作台"));
  return handled(windows::return_to_main_window(c.shell(), *c.context));
}

ArmResult window_context_arm(const Call& c) {
  json context = windows::serialize_window_context(c.context);
  if (!base::dump(context).ok()) return ended(base::fail("窗口信息不可用"));
  return handled(std::move(context));
}

ArmResult community_arm(const Call& c) {
  if (c.context) return ended(base::fail("请在主工作台使用veve"));
  if (!c.handlers().community) return handled(unknown_local());
  base::Result<Session> session = read_session(c.handlers());
  if (!session.ok()) return ended(session.take_error());
  return handled(c.handlers().community(*session, c.action, c.payload));
}

ArmResult login_begin_arm(const Call& c) {
  if (!c.handlers().login_begin) return ended(unknown_local());
  base::Result<json> status =
      c.handlers().login_begin(std::string(base::json_text(c.payload, "name")));
  if (!status.ok()) return ended(std::move(status));
  return handled(std::move(status));
}

ArmResult login_status_arm(const Call& c) {
  if (!c.handlers().login_status) return ended(unknown_local());
  base::Result<json> status = c.handlers().login_status();
  if (!status.ok()) return ended(std::move(status));
  return handled(std::move(status));
}

ArmResult capture_arm(const Call& c) {
  std::shared_ptr<platform::ScreenCapturer> capturer = c.handlers().capturer;
  if (!capturer) return ended(base::fail(platform::kCaptureCannotStart));
  // The user may take minutes to pick a region: that wait belongs on the blocking pool.
  base::Result<json> result = base::fail("截图未完成");
  try {
    result = c.app.runtime
                 .run_blocking([capturer] { return platform::capture_screen_region(*capturer); })
                 .get();
  } catch (const std::exception&) {
    // The job threw or was dropped by a stopping pool: it did not complete.
    return ended(base::fail("截图未完成"));
  }
  if (!result.ok()) return ended(std::move(result));
  return handled(std::move(result));
}

ArmResult official_open_arm(const Call& c) {
  base::Result<std::string> account_id = base::required_text(c.payload, "accountId", 100);
  if (!account_id.ok()) return ended(account_id.take_error());
  base::Result<json> account = service::load_account(c.state(), *account_id);
  if (!account.ok()) return ended(account.take_error());
  if (base::json_text(*account, "mode") == "demo") {
    return ended(base::fail("演示账号没有真实闲鱼登录状态，请先添加账号"));
  }
  const std::string label = "official-" + *account_id;
  if (c.shell().exists(label)) {
    (void)c.shell().focus(label);
    return ended(ok_object());
  }
  base::Result<mtop::CookieJar> jar = service::load_cookies(c.state(), *account_id);
  if (!jar.ok()) return ended(jar.take_error());

  const mtop::Config site;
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
  if (!c.shell().build_window(std::move(window_spec)).ok()) return ended(base::fail("无法打开官方窗口"));
  for (const auto& [name, value] : *jar) {
    platform::Cookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = "." + site.web_domain;
    cookie.path = "/";
    cookie.secure = true;
    cookie.http_only = name == "cookie2" || name == "_tb_token_";
    if (!c.shell().set_cookie(label, cookie).ok()) return ended(base::fail("无法恢复账号登录状态"));
  }
  if (!c.shell().navigate(label, site.web_origin + "/im").ok()) {
    return ended(base::fail("无法加载闲鱼官方聊天"));
  }
  return handled(ok_object());
}

// Runs with the operation lock held by the router (request_async takes it for this action).
ArmResult account_remove_arm(const Call& c) {
  // Nothing is closed for a removal that this build cannot carry out.
  if (!c.handlers().local_action) return ended(unknown_local());
  base::Result<std::string> account_id = base::required_text(c.payload, "accountId", 100);
  if (!account_id.ok()) return ended(account_id.take_error());
  const std::string official = "official-" + *account_id;
  if (c.shell().exists(official) && !c.shell().close(official).ok()) {
    return ended(base::fail("请先关闭该账号的官方窗口"));
  }
  return handled(c.handlers().local_action("account_remove", c.payload));
}

ArmResult device_template_arm(const Call& c) {
  if (!c.handlers().device_template) return ended(unknown_local());
  base::Result<std::filesystem::path> downloads = c.shell().downloads_dir();
  if (!downloads.ok()) return ended(base::fail("无法找到下载文件夹"));
  const std::filesystem::path path = *downloads / ("设备导入模板-" + base::uuid_v4() + ".xlsx");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return ended(base::fail("无法保存模板到下载文件夹"));
  std::string_view bytes = c.handlers().device_template();
  bool written = true;
  while (written && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) written = false;
  if (!written) return ended(base::fail("模板保存失败"));
  return handled(json{{"path", display_text(path.string())}});
}

// ---- routing ----------------------------------------------------------------------------------

ArmResult route(const Call& c) {
  const Handlers& h = c.handlers();
  const std::string_view a = c.action;
  if (a == "app_event") {
    return handled(h.record_app_event ? h.record_app_event(c.payload) : unknown_local());
  }
  if (a == "app_update_open" || a == "app_update_check") {
    return handled(h.updates ? h.updates(a, c.payload) : unknown_local());
  }
  if (a.starts_with("marketing_")) {
    return handled(h.marketing ? h.marketing(a, c.payload) : unknown_local());
  }
  if (a == "rental_device_template") return device_template_arm(c);
  if (a == "app_sync_resolve") {
    return handled(h.resolve_conflict ? h.resolve_conflict(c.payload) : unknown_local());
  }
  if (a == "app_sync_info") return sync_info_arm(c);
  if (a.starts_with("app_auth_")) return product_auth_arm(c);
  if (a == "snapshot") return snapshot_arm(c);
  if (a == "window_open") {
    return handled(windows::open_chat_window(c.shell(), c.app.states.windows, c.state(),
                                             h.local_action, c.payload));
  }
  if (a == "cloud_backup") {
    return handled(h.run_backup_cycle ? h.run_backup_cycle() : unknown_local());
  }
  if (a == "window_close") return window_close_arm(c);
  if (a == "window_return") return window_return_arm(c);
  if (a == "window_context") return window_context_arm(c);
  if (a.starts_with("community_")) return community_arm(c);
  if (a == "login_begin") return login_begin_arm(c);
  if (a == "login_status") return login_status_arm(c);
  if (a == "capture_image") return capture_arm(c);
  if (a == "official_open") return official_open_arm(c);
  if (a == "account_remove") return account_remove_arm(c);
  // With an executor the request never gets here (request_async hands it over).
  if (is_executor_action(a)) return handled(base::fail(kUnknownServiceAction));
  return handled(h.local_action ? h.local_action(a, c.payload) : unknown_local());
}

// ---- after the action -------------------------------------------------------------------------

void record_event(const Handlers& h, OperationEvent event) {
  if (h.record_operation_event) (void)h.record_operation_event(event);  // never changes the answer
}

base::Result<json> after_action(const Call& c, base::Result<json> result, std::int64_t started,
                                const std::optional<std::string>& user_id) {
  const Handlers& h = c.handlers();
  const std::int64_t duration = steady_now(h) - started;

  // 1. The operation event, for a request that began with a product session.
  if (user_id) {
    if (auto name = telemetry_name(c.action)) {
      OperationEvent event;
      event.user_id = *user_id;
      event.name = std::string(*name);
      event.success = result.ok();
      event.duration_ms = duration;
      event.account_id = std::string(base::json_text(c.payload, "accountId"));
      const json* banner =
          c.action == "marketing_open" && c.payload.is_object() ? base::member(c.payload, "bannerId")
                                                                : nullptr;
      if (banner != nullptr && banner->is_string()) event.target_id = banner->get<std::string>();
      record_event(h, std::move(event));
    }
  }

  // 2. The sign-in event, once, for the poll that completed a sign-in.
  if (c.action == "app_auth_poll" && result.ok() && !user_id && result->is_object()) {
    const json* connected = base::member(*result, "connected");
    if (connected != nullptr && *connected == json(true)) {
      base::Result<Session> session = read_session(h);
      if (!session.ok()) {
        result = session.take_error();
      } else if (*session) {
        record_event(h, OperationEvent{(*session)->user_id, "app_login", true, duration, "", {}});
      }
    }
  }

  if (!result.ok()) return result;

  // 3. Every other window reloads what changed.
  if (!is_one_of(c.action, kQuietActions) && !has_prefix_of(c.action, kQuietPrefixes)) {
    (void)c.shell().emit("workspace-changed", json{{"source", c.caller.label}});
  }
  // 4. The change reaches the maker's backup soon, without the caller waiting for it.
  if (!is_one_of(c.action, kNoBackupActions) && !has_prefix_of(c.action, kNoBackupPrefixes) &&
      h.spawn_backup_cycle) {
    h.spawn_backup_cycle();
  }
  return result;
}

// What the checks before routing establish about a request.
struct Checked {
  std::optional<windows::WindowContext> context;
  std::int64_t started = 0;
  std::optional<std::string> user_id;
};

base::Result<Checked> check_request(Application& app, const Caller& caller, std::string_view action,
                                    const json& payload) {
  // 1. The product sign-in window shows the identity provider's pages: never the workspace.
  if (caller.label == kProductLoginLabel) return base::fail("登录窗口不能访问工作台数据");
  // 2-3. The page's own origin, as the shell read it when the message arrived.
  if (caller.url.empty() || !base::parse_url(caller.url)) return base::fail("无法确认窗口来源");
  if (!windows::is_app_origin(caller.url)) return base::fail("当前窗口无权访问本地数据");
  if (!app.states.service) return base::fail("应用尚未就绪");

  // 4. A window other than `main` must be a detached window the core opened.
  Checked checked;
  if (caller.label != kMainLabel) {
    if (!app.states.windows) return base::fail("窗口状态不可用");
    checked.context = app.states.windows->find(caller.label);
    if (!checked.context) return base::fail("当前窗口无权访问本地数据");
  }

  // 5-6. The sign-in gate.
  BASE_ASSIGN_OR_RETURN(Session session, read_session(app.handlers));
  BASE_TRY(require_product_session(action, session.has_value()));
  // 7. A detached window acts only on its own shop.
  if (checked.context) {
    BASE_TRY(windows::guard_detached_window_action(checked.context->accountId, action, payload));
  }

  // 8-9. The session may have ended since the gate; only a session that still exists now makes
  // the action one of its user's operations.
  checked.started = steady_now(app.handlers);
  BASE_ASSIGN_OR_RETURN(Session current, read_session(app.handlers));
  if (current) checked.user_id = current->user_id;
  return checked;
}

base::Result<json> finish(const Call& call, ArmResult arm, const Checked& checked) {
  if (arm.ended) return std::move(arm.result);
  return after_action(call, std::move(arm.result), checked.started, checked.user_id);
}

// A request whose arm runs later, on whichever thread the lock or the executor resumes it.
struct Pending {
  Caller caller;
  std::string action;
  json payload;
  Checked checked;
  platform::Reply reply;
};

template <class Arm>
void answer_pending(Application& app, Pending& pending, Arm arm) {
  base::Result<json> answer = base::fail("请求处理失败");
  try {
    const Call call{app, pending.caller, pending.action, pending.payload, pending.checked.context};
    answer = finish(call, arm(call), pending.checked);
  } catch (const std::exception&) {
    // The page is answered whatever happened.
  }
  pending.reply(std::move(answer));
}

void request_invoke_task(Application& app, const platform::Invocation& invocation, platform::Reply reply) {
  const json* action = invocation.args.is_object() ? base::member(invocation.args, "action") : nullptr;
  if (action == nullptr || !action->is_string()) {
    return reply(base::fail("命令 request 的参数 action 无效"));
  }
  const json* payload = invocation.args.is_object() ? base::member(invocation.args, "payload") : nullptr;
  if (payload == nullptr) return reply(base::fail("命令 request 缺少参数 payload"));
  if (!app.states.service) return reply(base::fail("应用尚未就绪"));
  request_async(app, Caller{invocation.label, invocation.url}, action->get<std::string>(), *payload,
                std::move(reply));
}

}  // namespace

base::Status require_product_session(std::string_view action, bool session_exists) {
  if (session_exists || is_one_of(action, kOpenWithoutSession)) return base::ok();
  return base::fail(kAuthRequired);
}

void request_async(Application& app, const Caller& caller, std::string_view action, const json& payload,
                   platform::Reply reply) {
  base::Result<Checked> checked = check_request(app, caller, action, payload);
  if (!checked.ok()) return reply(checked.take_error());

  if (is_executor_action(action) && app.handlers.service_action) {
    // The executor answers once the operation lock has come round to this request; until then
    // nothing of this request holds a worker.
    auto pending = std::make_shared<Pending>(Pending{caller, std::string(action), payload, std::move(*checked),
                                                     std::move(reply)});
    app.handlers.service_action(pending->action, pending->payload, [&app, pending](base::Result<json> result) {
      answer_pending(app, *pending, [&](const Call&) { return handled(std::move(result)); });
    });
    return;
  }
  if (action == "account_remove" && app.handlers.local_action) {
    // The removal waits for the live action in progress the same way, without a worker.
    auto pending = std::make_shared<Pending>(Pending{caller, std::string(action), payload, std::move(*checked),
                                                     std::move(reply)});
    app.states.service->operation_lock.async_lock([&app, pending](base::AsyncMutex::Guard operation) {
      answer_pending(app, *pending, [&](const Call& call) {
        ArmResult arm = account_remove_arm(call);
        operation.release();
        return arm;
      });
    });
    return;
  }

  const Call call{app, caller, action, payload, checked->context};
  ArmResult arm = route(call);
  reply(finish(call, std::move(arm), *checked));
}

base::Result<json> request(Application& app, const Caller& caller, std::string_view action,
                           const json& payload) {
  std::promise<base::Result<json>> answered;
  std::future<base::Result<json>> answer = answered.get_future();
  request_async(app, caller, action, payload,
                [&answered](base::Result<json> result) { answered.set_value(std::move(result)); });
  return answer.get();
}

bool invoke_handler(Application& app, platform::Invocation invocation, platform::Reply reply) {
  if (invocation.command != "request") return false;
  app.runtime.spawn([&app, invocation = std::move(invocation), reply = std::move(reply)] {
    // Answered at most once: by the request, or here when a library exception escaped it before
    // it answered (a handler's exception must never hang the page).
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto answer = [once, reply = std::move(reply)](base::Result<json> result) {
      if (!once->exchange(true)) reply(std::move(result));
    };
    try {
      request_invoke_task(app, invocation, answer);
    } catch (const std::exception&) {
      answer(base::fail("请求处理失败"));
    }
  });
  return true;
}

}  // namespace app
