#include "app/request.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "app/config.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "maker/product_auth/login_window.hpp"

namespace app {
namespace {

using base::json;
using Session = std::optional<product_auth::Session>;

constexpr std::string_view kProductLoginLabel = product_auth::kLoginWindowLabel;

// The product session; none when this build has no product sign-in at all.
base::Result<Session> read_session(const Services& services) {
  if (!services.load_session) return Session{};
  return services.load_session();
}

std::int64_t steady_now(const Services& services) {
  if (services.steady_ms) return services.steady_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void record_event(const Services& s, OperationEvent event) {
  if (s.record_operation_event) (void)s.record_operation_event(event);  // never changes the answer
}

base::Result<json> after_action(Application& app, const action::Row& row, const Caller& caller,
                                std::string_view action, const json& payload,
                                base::Result<json> result, std::int64_t started,
                                const std::optional<std::string>& user_id) {
  const Services& s = app.services;
  const std::int64_t duration = steady_now(s) - started;

  // The operation event, for a request that began with a product session.
  if (user_id && !row.event.empty()) {
    OperationEvent event;
    event.user_id = *user_id;
    event.name = std::string(row.event);
    event.success = result.ok();
    event.duration_ms = duration;
    event.account_id = std::string(base::json_text(payload, "accountId"));
    const json* banner = action == "marketing_open" && payload.is_object()
                             ? base::member(payload, "bannerId")
                             : nullptr;
    if (banner != nullptr && banner->is_string()) event.target_id = banner->get<std::string>();
    record_event(s, std::move(event));
  }

  // The sign-in event, once, for the poll that completed a sign-in.
  if (action == "app_auth_poll" && result.ok() && !user_id && result->is_object()) {
    const json* connected = base::member(*result, "connected");
    if (connected != nullptr && *connected == json(true)) {
      base::Result<Session> session = read_session(s);
      if (!session.ok()) {
        result = session.take_error();
      } else if (*session) {
        record_event(s, OperationEvent{(*session)->user_id, "app_login", true, duration, "", {}});
      }
    }
  }

  if (!result.ok()) return result;

  // Every other window reloads what changed.
  if (!row.quiet) (void)app.shell.emit("workspace-changed", json{{"source", caller.label}});
  // The change reaches the maker's backup soon, without the caller waiting for it.
  if (!row.no_backup && s.spawn_backup_cycle) s.spawn_backup_cycle();
  return result;
}

// What the checks before the handler establish about a request.
struct Checked {
  std::optional<windows::WindowContext> context;
  std::int64_t started = 0;
  std::optional<std::string> user_id;
};

base::Result<Checked> check_request(Application& app, const Caller& caller, std::string_view action,
                                    const action::Row& row, const json& payload) {
  // The product sign-in window shows the identity provider's pages: never the workspace.
  if (caller.label == kProductLoginLabel) return base::fail("登录窗口不能访问工作台数据");
  // The page's own origin, as the shell read it when the message arrived.
  if (caller.url.empty() || !base::parse_url(caller.url)) return base::fail("无法确认窗口来源");
  if (!windows::is_app_origin(caller.url)) return base::fail("当前窗口无权访问本地数据");
  if (!app.states.service) return base::fail("应用尚未就绪");

  // A window other than `main` must be a detached window the core opened.
  Checked checked;
  if (caller.label != kMainLabel) {
    if (!app.states.windows) return base::fail("窗口状态不可用");
    checked.context = app.states.windows->find(caller.label);
    if (!checked.context) return base::fail("当前窗口无权访问本地数据");
  }

  // The sign-in gate. A keyring that was out of reach at start-up is asked again by every status
  // request and sign-in start, so that the session it holds becomes usable once it answers.
  if ((action == "app_auth_status" || action == "app_auth_start") && app.services.reload_session_token) {
    app.services.reload_session_token();
  }
  BASE_ASSIGN_OR_RETURN(Session session, read_session(app.services));
  BASE_TRY(require_product_session(row, session.has_value()));
  // A detached window acts only on its own shop.
  if (checked.context) {
    BASE_TRY(windows::guard_detached_window_action(checked.context->accountId, action, payload));
  }

  // The session may have ended since the gate; only a session that still exists now makes the
  // action one of its user's operations.
  checked.started = steady_now(app.services);
  BASE_ASSIGN_OR_RETURN(Session current, read_session(app.services));
  if (current) checked.user_id = current->user_id;
  return checked;
}

base::Result<json> finish(Application& app, const action::Row& row, const Caller& caller,
                          std::string_view action, const json& payload, action::Outcome outcome,
                          const Checked& checked) {
  if (outcome.ended) return std::move(outcome.result);
  return after_action(app, row, caller, action, payload, std::move(outcome.result), checked.started,
                      checked.user_id);
}

// A request whose handler answers later, on whichever thread finishes it: it owns what the
// handler's call refers to until then.
struct Pending {
  action::Row row;
  Caller caller;
  std::string action;
  json payload;
  Checked checked;
  platform::Reply reply;
};

void request_invoke_task(Application& app, const platform::Invocation& invocation, platform::Reply reply) {
  const json* action = invocation.args.is_object() ? base::member(invocation.args, "action") : nullptr;
  if (action == nullptr || !action->is_string()) {
    return reply(base::fail("命令 request 的参数 action 无效"));
  }
  const json* payload = invocation.args.is_object() ? base::member(invocation.args, "payload") : nullptr;
  if (payload == nullptr) return reply(base::fail("命令 request 缺少参数 payload"));
  if (!app.states.service) return reply(base::fail("应用尚未就绪"));
  const std::string name = action->get<std::string>();
  request_async(app, Caller{invocation.label, invocation.url}, name, route(app, name), *payload,
                std::move(reply));
}

}  // namespace

base::Status require_product_session(const action::Row& row, bool session_exists) {
  if (session_exists || row.open) return base::ok();
  return base::fail(kAuthRequired);
}

const action::Entry* route(const Application& app, std::string_view action) {
  return app.actions.find(action);
}

base::Result<json> request(Application& app, const Caller& caller, std::string_view action,
                           const json& payload) {
  return request(app, caller, action, route(app, action), payload);
}

base::Result<json> request(Application& app, const Caller& caller, std::string_view action,
                           const action::Entry* entry, const json& payload) {
  std::promise<base::Result<json>> answered;
  std::future<base::Result<json>> answer = answered.get_future();
  request_async(app, caller, action, entry, payload,
                [&answered](base::Result<json> result) { answered.set_value(std::move(result)); });
  return answer.get();
}

void request_async(Application& app, const Caller& caller, std::string_view action,
                   const action::Entry* entry, const json& payload, platform::Reply reply) {
  // No row at all only in a table without the local dispatcher's: the action is unknown.
  static const action::Entry kNoRow{};
  const action::Entry& e = entry != nullptr ? *entry : kNoRow;

  base::Result<Checked> checked = check_request(app, caller, action, e.row, payload);
  if (!checked.ok()) return reply(checked.take_error());

  if (e.async) {
    // Nothing of this request holds a worker until the handler answers.
    auto pending = std::make_shared<Pending>(
        Pending{e.row, caller, std::string(action), payload, std::move(*checked), std::move(reply)});
    e.async(action::Call{pending->action, pending->payload, pending->caller.label, pending->checked.context},
            [&app, pending](action::Outcome outcome) {
              base::Result<json> answer = base::fail("请求处理失败");
              try {
                answer = finish(app, pending->row, pending->caller, pending->action, pending->payload,
                                std::move(outcome), pending->checked);
              } catch (const std::exception&) {
                // The page is answered whatever happened.
              }
              pending->reply(std::move(answer));
            });
    return;
  }

  action::Outcome outcome =
      e.handler ? e.handler(action::Call{action, payload, caller.label, checked->context})
                : action::Outcome(base::fail(e.unknown()));
  reply(finish(app, e.row, caller, action, payload, std::move(outcome), *checked));
}

bool invoke_handler(Application& app, platform::Invocation invocation, platform::Reply reply) {
  if (invocation.command != "request") return false;
  // A request that arrives while setup is still running waits for it in the gate.
  app.setup_gate.spawn(app.runtime, [&app, invocation = std::move(invocation), reply = std::move(reply)] {
    // Answered at most once: by the request, or here when a library exception escaped it before
    // it answered (a handler's exception must never hang the page).
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto answer = [once, reply](base::Result<json> result) {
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
