#pragma once
// The one IPC command, `request`, as the core receives it from the page bridge, and the router
// that checks who is calling, hands the action to the handler of its row in the action table and
// keeps the rest of the system informed afterwards.
#include <string>
#include <string_view>

#include "app/application.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/shell.hpp"

namespace app {

// Who called: the window's label and the URL of its page, both taken by the shell from the web
// view when the message arrived (never asked for again later, never taken from the message).
struct Caller {
  std::string label;
  std::string url;
};

inline constexpr const char* kAuthRequired = "AUTH_REQUIRED: 请先登录栗舍账号";

// The sign-in gate: without a product session only the rows marked open pass (window_close,
// window_context, app_auth_poll, app_auth_start, app_auth_status, app_auth_logout,
// app_update_open, app_update_check); every other fails with "AUTH_REQUIRED: 请先登录栗舍账号".
base::Status require_product_session(const action::Row& row, bool session_exists);

// The action's row: a lookup in the application's action table (see core/action.hpp).
const action::Entry* route(const Application& app, std::string_view action);

// The router. Checks, in order: not the product sign-in window; a page of the application's own
// origin; for a window other than `main`, a known detached window; the sign-in gate; for a
// detached window, its guard. Then hands the action to its row's handler and, unless the handler
// ended the request, runs the after-action steps: the operation event for telemetry, the sign-in
// event, `workspace-changed` {source: caller's label} and the backup nudge. Runs on a worker
// thread and blocks until the action has been answered (see request_async).
base::Result<base::json> request(Application& app, const Caller& caller, std::string_view action,
                                 const base::json& payload);

// The same for an action whose row the caller has looked up already (`request` is route() and
// this); `entry` may be nullptr for an action no row matches.
base::Result<base::json> request(Application& app, const Caller& caller, std::string_view action,
                                 const action::Entry* entry, const base::json& payload);

// The router with its answer given through `reply`, possibly later and on another thread: a row
// with an asynchronous handler (a live marketplace action waiting for the operation lock, a shop
// removal waiting behind it) answers once the handler has, and no thread waits for it meanwhile.
void request_async(Application& app, const Caller& caller, std::string_view action,
                   const action::Entry* entry, const base::json& payload, platform::Reply reply);

// The invoke handler registered on the shell. Takes exactly the command "request": decodes its
// arguments `action` (text) and `payload` (any JSON), runs `request_async` as a task on the shared
// runtime (once setup has finished: app.setup_gate) and answers through `reply`. Any other
// command is left to the shell.
bool invoke_handler(Application& app, platform::Invocation invocation, platform::Reply reply);

}  // namespace app
