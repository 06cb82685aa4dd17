#include "market/login/login.hpp"

#include <exception>

#include "core/state.hpp"
#include "market/accounts.hpp"
#include "market/login/cookies.hpp"
#include "market/login/sites.hpp"
#include "store/database.hpp"
#include "store/workspace.hpp"

namespace login {
namespace {

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kCannotOpen = "无法打开登录窗口，请重新尝试";
constexpr std::string_view kWindowClosed = "登录窗口已关闭，自动检测已停止";

}  // namespace

bool login_window_navigation_filter(std::string_view url) { return is_marketplace_url(url); }

platform::WindowSpec login_window_spec(const mtop::Config& site,
                                       std::function<bool(std::string_view)> new_window_handler,
                                       std::function<void()> on_destroyed) {
  platform::WindowSpec window_spec;
  window_spec.label = std::string(kLoginLabel);
  window_spec.url = official_chat_url(site);
  window_spec.title = std::string(kLoginTitle);
  window_spec.width = 1120;
  window_spec.height = 800;
  // Narrowed to a smaller screen's work area, as far as the marketplace's sign-in page still fits.
  window_spec.min_width = 640;
  window_spec.min_height = 560;
  window_spec.fit_work_area = true;
  window_spec.private_data = true;
  window_spec.navigation_filter = login_window_navigation_filter;
  window_spec.new_window_handler = std::move(new_window_handler);
  window_spec.on_destroyed = std::move(on_destroyed);
  return window_spec;
}

void on_login_window_event(Monitor& monitor) { (void)cancel_waiting(monitor, kWindowClosed); }

Monitor::Notify notify_main_window(platform::Shell& shell) {
  return [&shell](const LoginStatus& status) {
    // A page that misses one change reads the record with `login_status`.
    (void)shell.emit_to(std::string(kMainLabel), kStatusEvent, login_status_event(status));
  };
}

std::shared_ptr<const WatcherPorts> application_ports(platform::Shell& shell, base::Runtime& runtime,
                                                      std::shared_ptr<service::State> state,
                                                      mtop::Config site, Verify verify) {
  auto ports = std::make_shared<WatcherPorts>();
  base::Runtime* rt = &runtime;
  platform::Shell* sh = &shell;
  ports->spawn = [rt](std::function<void()> task) { rt->spawn(std::move(task)); };
  // The timer thread only hands the next pass to the pool.
  ports->sleep = [rt](std::chrono::milliseconds delay, std::function<void()> then) {
    rt->after(delay, [rt, then = std::move(then)] { rt->spawn(then); });
  };
  ports->steady_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  ports->window_present = [sh] { return sh->exists(std::string(kLoginLabel)); };
  ports->read_cookies = [rt, sh, site](std::function<void(base::Result<mtop::CookieJar>)> then) {
    rt->spawn_blocking([rt, sh, site, then = std::move(then)] {
      base::Result<mtop::CookieJar> jar = base::fail("无法读取登录窗口 Cookie");
      try {
        jar = read_login_cookies(*sh, site);
      } catch (const std::exception&) {
        // A read that did not finish is a failed read; the next pass tries again.
      }
      rt->spawn([then, jar = std::move(jar)]() mutable { then(std::move(jar)); });
    });
  };
  ports->read_owner = [state]() -> std::optional<std::string> {
    base::Result<store::DatabaseGuard> guard = service::lock_database(*state);
    if (!guard.ok()) return std::nullopt;
    base::Result<std::optional<std::string>> owner = workspace::load_owner(guard->conn());
    return owner.ok() ? *owner : std::nullopt;
  };
  ports->lock_operation = [state](std::function<void(base::AsyncMutex::Guard)> then) {
    state->operation_lock.async_lock(std::move(then));
  };
  ports->save = [rt, state](mtop::CookieJar jar, std::string name,
                            std::function<void(std::optional<base::Result<base::json>>)> then) {
    rt->spawn_blocking([rt, state, jar = std::move(jar), name = std::move(name), then = std::move(then)] {
      std::optional<base::Result<base::json>> account;
      try {
        account = service::add_account(*state, jar, name);
      } catch (const std::exception&) {
        // Reported as a save that did not finish.
      }
      rt->spawn([then, account = std::move(account)]() mutable { then(std::move(account)); });
    });
  };
  ports->verify = std::move(verify);
  ports->finish = [sh] {
    if (sh->exists(std::string(kLoginLabel))) (void)sh->close(std::string(kLoginLabel));
    if (sh->exists(std::string(kMainLabel))) (void)sh->focus(std::string(kMainLabel));
  };
  return ports;
}

base::Result<LoginStatus> begin(const Context& context, const std::string& name) {
  platform::Shell& shell = *context.shell;
  const std::string label(kLoginLabel);
  // A begin while another is still opening the window or starting its detection joins that one,
  // as a begin during an active phase does: two at once would each start a detection, and the
  // second window build would fail and end the current attempt while only a retired watcher ran.
  BASE_ASSIGN_OR_RETURN(bool first, claim_begin(*context.monitor));
  if (!first) {
    (void)shell.focus(label);
    return snapshot(*context.monitor);
  }
  struct Release {
    Monitor& monitor;
    ~Release() { release_begin(monitor); }
  } release{*context.monitor};

  if (!shell.exists(label)) {
    BASE_ASSIGN_OR_RETURN(std::string attempt, start_detection(*context.monitor));
    std::weak_ptr<Monitor> monitor = context.monitor;
    platform::WindowSpec window_spec = login_window_spec(context.site, context.new_window_handler, [monitor] {
      if (auto m = monitor.lock()) on_login_window_event(*m);
    });
    if (!shell.build_window(std::move(window_spec)).ok()) {
      (void)update_status(*context.monitor, attempt, kError, kCannotOpen);
      return base::fail("无法打开登录窗口");
    }
    spawn_watcher(context.monitor, context.ports, attempt, name);
    return snapshot(*context.monitor);
  }
  BASE_ASSIGN_OR_RETURN(LoginStatus now, snapshot(*context.monitor));
  if (is_active_phase(now.phase)) {
    (void)shell.focus(label);
    return now;
  }
  BASE_ASSIGN_OR_RETURN(std::string attempt, start_detection(*context.monitor));
  spawn_watcher(context.monitor, context.ports, attempt, name);
  (void)shell.focus(label);
  return snapshot(*context.monitor);
}

base::Result<LoginStatus> cancel(const Context& context) {
  BASE_ASSIGN_OR_RETURN(LoginStatus now, snapshot(*context.monitor));
  if (now.phase == kSaving || now.phase == kVerifying) return now;
  const std::string label(kLoginLabel);
  // The window's destroyed handler settles the record; a detection whose window was already gone
  // is settled here, without waiting for its watcher's next pass. The record read above may be
  // stale by now (the watcher may have found the login and begun saving the shop), so the attempt
  // is cancelled only if it is still waiting, in one step.
  if (context.shell->exists(label)) (void)context.shell->destroy(label);
  (void)cancel_waiting(*context.monitor, kWindowClosed, now.attempt);
  return snapshot(*context.monitor);
}

}  // namespace login
