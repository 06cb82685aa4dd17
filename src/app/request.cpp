#include "app/request.hpp"

#include <exception>

namespace app {
namespace {

base::Result<base::json> request_invoke_task(Application& app,
                                             const platform::Invocation& invocation) {
  const base::json* action =
      invocation.args.is_object() ? base::member(invocation.args, "action") : nullptr;
  if (action == nullptr || !action->is_string()) {
    return base::fail("命令 request 的参数 action 无效");
  }
  const base::json* payload =
      invocation.args.is_object() ? base::member(invocation.args, "payload") : nullptr;
  if (payload == nullptr) return base::fail("命令 request 缺少参数 payload");
  if (!app.states.service) return base::fail("应用尚未就绪");
  return request(app, Caller{invocation.label, invocation.url}, action->get<std::string>(),
                 *payload);
}

}  // namespace

base::Result<base::json> request(Application&, const Caller&, std::string_view,
                                 const base::json&) {
  // The router (caller checks, the product sign-in gate, the hand-off to the handlers and the
  // after-action steps) answers here. Until its handlers are wired, every action is one the
  // local dispatcher does not know.
  return base::fail("未知本地操作");
}

bool invoke_handler(Application& app, platform::Invocation invocation, platform::Reply reply) {
  if (invocation.command != "request") return false;
  app.runtime.spawn([&app, invocation = std::move(invocation), reply = std::move(reply)] {
    base::Result<base::json> result = base::fail("请求处理失败");
    try {
      result = request_invoke_task(app, invocation);
    } catch (const std::exception&) {
      // A library exception escaping a handler must still answer the page, never hang it.
    }
    reply(std::move(result));
  });
  return true;
}

}  // namespace app
