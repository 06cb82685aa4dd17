#pragma once
// The marketplace login as the application runs it: the login window, the actions that start and
// read a detection, and the watcher's ports over the real shell, runtime and store.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "market/login/status.hpp"
#include "market/login/watcher.hpp"
#include "market/mtop/mtop.hpp"
#include "platform/shell.hpp"

namespace service {
struct State;
}

namespace login {

inline constexpr std::string_view kLoginTitle = "登录闲鱼 · 扫码后自动识别，无需返回点击";

// The pages the login window may show: the marketplace group's https sites.
bool login_window_navigation_filter(std::string_view url);

// The login window: label `login`, 1120 × 800 (at least 640 × 560, narrowed to a smaller screen's
// work area as the main window is), on the marketplace's web chat page, with a private
// data store of its own (discarded with the window, so every login starts without cookies), kept
// on the marketplace's sites and opening no windows of its own. `on_destroyed` runs on the main
// thread once the window is gone.
platform::WindowSpec login_window_spec(const mtop::Config& site,
                                       std::function<bool(std::string_view)> new_window_handler,
                                       std::function<void()> on_destroyed);

// The login window's destroyed handler: a detection still waiting for the user is cancelled;
// one that is saving or checking the shop goes on.
void on_login_window_event(Monitor& monitor);

// Sends the record to the main window (only there), as `login-status` in declared field order.
Monitor::Notify notify_main_window(platform::Shell& shell);

// The profile check of a new account, through the live executor.
using Verify = std::function<void(std::string account_id, std::function<void(base::Result<base::json>)> then)>;

// The watcher's ports over the application: cookie reads and the save on the blocking pool, the
// passes on the worker pool, the operation lock of `state`.
std::shared_ptr<const WatcherPorts> application_ports(platform::Shell& shell, base::Runtime& runtime,
                                                      std::shared_ptr<service::State> state,
                                                      mtop::Config site, Verify verify);

// What `login::begin` works with.
struct Context {
  platform::Shell* shell = nullptr;
  std::shared_ptr<Monitor> monitor;
  std::shared_ptr<const WatcherPorts> ports;
  mtop::Config site;
  std::function<bool(std::string_view)> new_window_handler;
};

// `login_begin`: opens the login window and starts a detection, or, while one is active in the
// open window or another `login_begin` is under way, only brings the window forward. Returns the
// record as it then stands.
base::Result<LoginStatus> begin(const Context& context, const std::string& name);

// `login_cancel`: the seller gives the login up. The login window goes, so a detection still
// waiting for the user ends "cancelled" as when the seller closes the window; one that is saving
// or checking the shop goes on, and its window stays. Returns the record as it then stands.
base::Result<LoginStatus> cancel(const Context& context);

}  // namespace login
