#pragma once
// What the request router hands actions to. Each member is one handler of another module; the
// router never reaches past these. A member left empty is a handler whose module is not part of
// this build: the router answers its actions as an unknown action and nothing pretends to carry
// them out (start-up fills in the modules that exist).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/product_session.hpp"
#include "platform/screen_capture.hpp"

namespace app {

// The answers of the two dispatchers for an action they do not know.
inline constexpr const char* kUnknownLocalAction = "未知本地操作";
inline constexpr const char* kUnknownServiceAction = "未知操作";

// An action handler: (action, payload) -> JSON value or error text.
using ActionHandler =
    std::function<base::Result<base::json>(std::string_view action, const base::json& payload)>;

// An action handler that answers later through `done`, on whichever thread finishes the action:
// one that waits for a lock without holding a thread meanwhile.
using ActionDone = std::function<void(base::Result<base::json>)>;
using AsyncActionHandler =
    std::function<void(std::string_view action, const base::json& payload, ActionDone done)>;

// One operation event for the maker's telemetry queue.
struct OperationEvent {
  std::string user_id;
  std::string name;
  bool success = false;
  std::int64_t duration_ms = 0;
  std::string account_id;  // possibly empty
  std::optional<std::string> target_id;
};

struct Handlers {
  // ---- product sign-in and the maker's service --------------------------------------------
  // The usable product session, none, or an error text (product_auth::load_session).
  std::function<base::Result<std::optional<product_auth::Session>>()> load_session;
  // product_auth::run_action: every action beginning "app_auth_".
  ActionHandler product_auth;
  // telemetry::record_operation_event; its errors are ignored by the router.
  std::function<base::Status(const OperationEvent&)> record_operation_event;
  // telemetry::record_app_event: `app_event`.
  std::function<base::Result<base::json>(const base::json& payload)> record_app_event;
  // cloud::status_json, cloud::sync_info, one awaited cycle (cloud::run_cycle), and a cycle
  // started in the background without waiting (cloud::spawn_cycle_now).
  std::function<base::json()> backup_status;
  std::function<base::Result<base::json>()> sync_info;
  std::function<base::Result<base::json>()> run_backup_cycle;
  std::function<void()> spawn_backup_cycle;
  // The conflict resolution of `app_sync_resolve` (payload {kind, accountId, id, choice}).
  std::function<base::Result<base::json>(const base::json& payload)> resolve_conflict;
  // community::run_action with the session read for the request.
  std::function<base::Result<base::json>(const std::optional<product_auth::Session>& session,
                                         std::string_view action, const base::json& payload)>
      community;
  // The update check (`app_update_check`, `app_update_open`) and the home banners ("marketing_").
  ActionHandler updates;
  ActionHandler marketing;

  // ---- marketplace login --------------------------------------------------------------------
  // login::begin with the shop's name, and login::snapshot; both as the serialised login status.
  std::function<base::Result<base::json>(const std::string& name)> login_begin;
  std::function<base::Result<base::json>()> login_status;

  // ---- shop service ---------------------------------------------------------------------------
  // service::run_service_action: every "sync_" action and the live actions.
  AsyncActionHandler service_action;
  // service::run_local_action: everything else, `snapshot`, `draft_save` and `account_remove`.
  ActionHandler local_action;
  // The embedded device-import workbook, written whole by `rental_device_template`.
  std::function<std::string_view()> device_template;

  // ---- platform --------------------------------------------------------------------------------
  // The interactive screen capture (portal, then the region tool).
  std::shared_ptr<platform::ScreenCapturer> capturer;
  // The monotonic clock the router times actions with, in milliseconds.
  std::function<std::int64_t()> steady_ms;
};

}  // namespace app
