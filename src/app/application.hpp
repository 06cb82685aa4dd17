#pragma once
// The application as the router and the setup hook see it: the shell, the shared runtime, the
// system keyring, the registered states, the action table and what the router's own arms use of
// other modules.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/windows.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "core/action.hpp"
#include "core/state.hpp"
#include "maker/client/backend.hpp"
#include "maker/cloud/backup.hpp"
#include "maker/product_auth/session.hpp"
#include "maker/product_auth/sign_in.hpp"
#include "maker/telemetry/operations.hpp"
#include "market/login/status.hpp"
#include "market/mtop/mtop.hpp"
#include "platform/opener.hpp"
#include "platform/screen_capture.hpp"
#include "platform/secret_store.hpp"
#include "platform/shell.hpp"

namespace app {

// The shared states, registered by the setup hook in this order, each created once and kept
// until the process ends: cloud::Backup, product_auth::Auth, login::Monitor, windows::Windows and
// service::State.
struct States {
  std::shared_ptr<cloud::Backup> backup;
  std::shared_ptr<product_auth::Auth> product_auth;
  std::shared_ptr<login::Monitor> login;
  std::shared_ptr<windows::Windows> windows;
  std::shared_ptr<service::State> service;
};

// One operation for the maker's telemetry queue.
using OperationEvent = telemetry::Operation;

// What the router's checks, its after-action steps and its own arms use of other modules; the
// actions those modules answer by themselves are rows of the action table instead. A member left
// empty is a module this build does not have: the arm that needs it answers as an unknown action
// and nothing pretends to carry it out (start-up fills in the modules that exist).
struct Services {
  // product_auth::load_session: the usable product session, none, or an error text.
  std::function<base::Result<std::optional<product_auth::Session>>()> load_session;
  // product_auth::reload_unknown_token: asks the keyring again for a session token it could not
  // be asked for at start-up; the router calls it for every `app_auth_status` and `app_auth_start`.
  std::function<void()> reload_session_token;
  // product_auth::run_action: every action beginning "app_auth_".
  std::function<base::Result<base::json>(std::string_view action, const base::json& payload)>
      product_auth;
  // community::run_action with the session read for the request.
  std::function<base::Result<base::json>(const std::optional<product_auth::Session>& session,
                                         std::string_view action, const base::json& payload)>
      community;
  // login::begin with the shop's name, login::snapshot and login::cancel; each as the serialised
  // login status.
  std::function<base::Result<base::json>(const std::string& name)> login_begin;
  std::function<base::Result<base::json>()> login_status;
  std::function<base::Result<base::json>()> login_cancel;
  // cloud::status_json of the registered backup, one awaited cycle (cloud::run_cycle), and a
  // cycle started in the background without waiting (cloud::spawn_cycle_now).
  std::function<base::json()> backup_status;
  std::function<base::Result<base::json>()> run_backup_cycle;
  std::function<void()> spawn_backup_cycle;
  // telemetry::record_operation_event; its errors are ignored by the router.
  std::function<base::Status(const OperationEvent&)> record_operation_event;
  // The embedded device-import workbook, written whole by `rental_device_template`.
  std::function<std::string_view()> device_template;
  // The interactive screen capture (portal, then the region tool).
  std::shared_ptr<platform::ScreenCapturer> capturer;
  // The monotonic clock the router times actions with, in milliseconds.
  std::function<std::int64_t()> steady_ms;
};

// Where requests wait while the setup hook runs beside the event loop. Open unless a setup is
// under way: a task handed to it then runs on the worker pool at once. While closed, tasks are
// kept and started in arrival order once it opens; a setup that fails ends the process, so what
// waited is never started against states that do not exist.
class SetupGate {
 public:
  void spawn(base::Runtime& runtime, std::function<void()> task);
  void close();
  void open(base::Runtime& runtime);

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::vector<std::function<void()>> waiting_;
};

class Application {
 public:
  // Registers the router's own arms and the rows kept for modules this build does not have; the
  // modules that exist add theirs (and their services) before the shell delivers any request.
  Application(platform::Shell& shell, base::Runtime& runtime,
              std::shared_ptr<platform::SecretStore> keyring);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  platform::Shell& shell;
  base::Runtime& runtime;
  std::shared_ptr<platform::SecretStore> keyring;
  States states;
  Services services;
  action::Table actions;
  SetupGate setup_gate;
  // The built-in settings of the maker's service (tests point them at a fake backend).
  maker::Config maker = {};
  // The marketplace's sites and gateway, as the login window, the official windows and the live
  // executor reach them (tests point them at loopback).
  mtop::Config marketplace = {};
  // The system opener (the user's default browser) for the update page and banner links.
  std::shared_ptr<platform::Opener> opener;
};

}  // namespace app
